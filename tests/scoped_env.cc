// Environment variables set for one scope.
#include "scoped_env.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// Copies the value, since a later setenv or unsetenv may invalidate the pointer getenv gave;
// nullopt keeps unset apart from set but empty.
std::optional<std::string> get_env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

void put_env(const char* name, const std::optional<std::string>& value) {
  if (value)
    setenv(name, value->c_str(), 1);
  else
    unsetenv(name);
  // localtime_r need not reread TZ by itself; tzset makes it take effect.
  if (std::strcmp(name, "TZ") == 0) tzset();
}

}  // namespace

ScopedEnv::ScopedEnv(const char* name, const std::optional<std::string>& value)
    : name_(name), saved_(get_env(name)) {
  put_env(name, value);
}

ScopedEnv::~ScopedEnv() { put_env(name_.c_str(), saved_); }
