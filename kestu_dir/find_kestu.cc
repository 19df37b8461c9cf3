// Finding the kestu to run: beside this program's own file, else on PATH.
#include "kestu_dir/find_kestu.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string_view>

#include "kestu_dir/dir_exit.h"

namespace {

constexpr char kKestuName[] = "kestu";
// What execvp searches when PATH is unset.
constexpr char kDefaultSearchPath[] = "/bin:/usr/bin";

bool is_program(const std::string& host_path) {
  struct stat info;
  return stat(host_path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         access(host_path.c_str(), X_OK) == 0;
}

// The directory this program's file lies in; empty where /proc cannot tell.
std::string own_directory() {
  char host_path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", host_path, sizeof host_path - 1);
  if (length <= 0) return {};
  const std::string_view self(host_path, static_cast<std::size_t>(length));
  const std::size_t slash = self.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(self.substr(0, slash));
}

std::string absolute(const std::string& host_path) {
  if (host_path.starts_with('/')) return host_path;
  char work_dir[PATH_MAX];
  if (getcwd(work_dir, sizeof work_dir) == nullptr) return {};
  return std::string(work_dir) + "/" + host_path;
}

// The first kestu in the directories of PATH; an empty entry is the working
// directory, as the shell takes it.
std::string on_search_path() {
  const char* search_path = std::getenv("PATH");
  std::string_view entries = search_path != nullptr ? search_path : kDefaultSearchPath;
  for (;;) {
    const std::size_t colon = entries.find(':');
    const std::string_view entry = entries.substr(0, colon);
    const std::string candidate = (entry.empty() ? "." : std::string(entry)) + "/" + kKestuName;
    if (is_program(candidate)) return absolute(candidate);
    if (colon == std::string_view::npos) return {};
    entries.remove_prefix(colon + 1);
  }
}

}  // namespace

std::string find_kestu() {
  const std::string own_dir = own_directory();
  if (!own_dir.empty() && is_program(own_dir + "/" + kKestuName)) return own_dir + "/" + kKestuName;
  const std::string found = on_search_path();
  if (found.empty())
    fail_dir(kDirExitFailure, "cannot find kestu beside %s/kestu-dir or on PATH",
             own_dir.empty() ? "." : own_dir.c_str());
  return found;
}
