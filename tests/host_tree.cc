// Entries on the real disk for tests.
#include "host_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

std::vector<std::string> readdir_order(const std::string& host_path) {
  std::vector<std::string> names;
  DIR* dir = opendir(host_path.c_str());
  // A directory that cannot be opened gives the same empty result as one without entries.
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.push_back(entry->d_name);
  }
  closedir(dir);
  return names;
}

void set_mtime(const std::string& host_path, std::time_t mtime) {
  // utimensat takes the access time first and the modification time second; both are set to mtime,
  // with no fraction of a second.
  const timespec times[2] = {{mtime, 0}, {mtime, 0}};
  if (utimensat(AT_FDCWD, host_path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
    ADD_FAILURE() << host_path << ": " << std::strerror(errno);
}
