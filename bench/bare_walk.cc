// The benchmark's reference walk: the least work any survey of a tree must do.
// Reads each directory once and takes one fstatat per entry, single-threaded,
// then prints how many entries it saw below the starting directory.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kOpenDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int kExitUsage = 2;
constexpr int kExitFailure = 1;

bool is_dot_or_dot_dot(const char* host_name) {
  return host_name[0] == '.' &&
         (host_name[1] == '\0' || (host_name[1] == '.' && host_name[2] == '\0'));
}

void report_failure(const char* call, const char* host_name) {
  std::fprintf(stderr, "bare_walk: %s %s: %s\n", call, host_name, std::strerror(errno));
}

// Counts every entry below the directory open on dir_fd, which it closes. An
// entry that vanished or cannot be opened is reported and the walk goes on.
std::uint64_t walk_directory(int dir_fd, const char* host_name) {
  DIR* dir = fdopendir(dir_fd);
  if (dir == nullptr) {
    report_failure("fdopendir", host_name);
    close(dir_fd);
    return 0;
  }
  std::uint64_t entry_count = 0;
  while (const dirent* entry = readdir(dir)) {
    if (is_dot_or_dot_dot(entry->d_name)) continue;
    struct stat info;
    if (fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
      report_failure("fstatat", entry->d_name);
      continue;
    }
    ++entry_count;
    if (!S_ISDIR(info.st_mode)) continue;
    int child_fd = openat(dirfd(dir), entry->d_name, kOpenDirFlags);
    if (child_fd < 0) {
      report_failure("openat", entry->d_name);
      continue;
    }
    entry_count += walk_directory(child_fd, entry->d_name);
  }
  closedir(dir);
  return entry_count;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bare_walk DIR\n");
    return kExitUsage;
  }
  int root_fd = open(argv[1], kOpenDirFlags);
  if (root_fd < 0) {
    report_failure("open", argv[1]);
    return kExitFailure;
  }
  std::printf("%llu\n", static_cast<unsigned long long>(walk_directory(root_fd, argv[1])));
  return 0;
}
