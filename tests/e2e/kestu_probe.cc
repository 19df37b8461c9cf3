// Stands in for kestu beside a copy of kestu-dir, for the tests of what
// kestu-dir itself promises: writes whether kestu would start at the root
// of a mount, and the names it would find there, sorted, one a line.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

int main() {
  struct statx here {};
  if (statx(AT_FDCWD, ".", 0, STATX_BASIC_STATS, &here) != 0) return 1;
  std::puts((here.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0 ? "mount root" : "no mount root");
  DIR* dir = opendir(".");
  if (dir == nullptr) return 1;
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) std::puts(name.c_str());
  return 0;
}
