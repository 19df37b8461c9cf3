// Entries on the real disk for tests.
#include "host_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

// A directory that cannot be opened gives an empty list, just as an empty one does.
std::vector<std::string> readdir_order(const std::string& host_path) {
  std::vector<std::string> names;
  DIR* dir = opendir(host_path.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.push_back(entry->d_name);
  }
  closedir(dir);
  return names;
}

void set_mtime(const std::string& host_path, std::time_t mtime) {
  const timespec times[2] = {{mtime, 0}, {mtime, 0}};
  if (utimensat(AT_FDCWD, host_path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
    ADD_FAILURE() << host_path << ": " << std::strerror(errno);
}

bool exists(const std::string& host_path) {
  struct stat info;
  return lstat(host_path.c_str(), &info) == 0;
}

// Sorted by byte value, so upper case comes before lower. Unlike readdir_order, this throws if the
// directory cannot be opened.
std::vector<std::string> names_in(const std::string& host_dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(host_dir))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

mode_t mode_of(const std::string& host_path) {
  // Zeroed first, so that a path stat fails on gives mode 0 rather than stray bits.
  struct stat info {};
  stat(host_path.c_str(), &info);
  return info.st_mode & 07777;
}

mode_t user_mode() {
  // The umask can only be read by setting it, so it is cleared and put back at once. A mask of 022
  // gives 0644.
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}
