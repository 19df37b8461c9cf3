// An environment variable set or unset for one scope, and put back as it was
// when the scope ends.
#pragma once

#include <optional>
#include <string>

class ScopedEnv {
 public:
  // Sets name to value, or unsets it when value is empty. A change of TZ
  // takes effect at once, here and when it is put back.
  ScopedEnv(const char* name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};
