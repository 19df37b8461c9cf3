// The benchmark's reference walk: the least work any survey of a tree must do.
// Reads each directory once and takes one fstatat per entry, then prints how
// many entries it saw below the starting directory. Single-threaded unless
// told otherwise; with threads, directories are shared out depth-first.
//
// usage: bare_walk [-t THREADS] DIR
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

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

// ---- The walk with threads ----

// Directories not yet read, open, shared by every thread. A thread shares a
// subdirectory only while few are waiting and reads it itself otherwise, so
// that the walk stays depth-first and holds few descriptors.
class SharedWalk {
 public:
  explicit SharedWalk(unsigned thread_count) : thread_count_(thread_count) {}

  std::uint64_t run(int root_fd) {
    waiting_.push_back(root_fd);
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < thread_count_; ++i) threads.emplace_back([this] { work(); });
    for (std::thread& thread : threads) thread.join();
    return entry_count_.load();
  }

 private:
  void work() {
    std::uint64_t entry_count = 0;
    for (int dir_fd; (dir_fd = take()) >= 0;) {
      entry_count += walk(dir_fd);
      finish();
    }
    entry_count_ += entry_count;
  }

  // The next directory to read, or -1 once every directory has been read.
  int take() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !waiting_.empty() || busy_count_ == 0; });
    if (waiting_.empty()) return -1;
    const int dir_fd = waiting_.back();
    waiting_.pop_back();
    ++busy_count_;
    return dir_fd;
  }

  void finish() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (--busy_count_ == 0 && waiting_.empty()) changed_.notify_all();
  }

  bool share(int dir_fd) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (waiting_.size() >= 2 * thread_count_) return false;
    waiting_.push_back(dir_fd);
    changed_.notify_one();
    return true;
  }

  std::uint64_t walk(int dir_fd) {
    DIR* dir = fdopendir(dir_fd);
    if (dir == nullptr) {
      report_failure("fdopendir", "a directory");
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
      const int child_fd = openat(dirfd(dir), entry->d_name, kOpenDirFlags);
      if (child_fd < 0) {
        report_failure("openat", entry->d_name);
        continue;
      }
      if (!share(child_fd)) entry_count += walk(child_fd);
    }
    closedir(dir);
    return entry_count;
  }

  const unsigned thread_count_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<int> waiting_;
  unsigned busy_count_ = 0;  // directories taken and not yet finished
  std::atomic<std::uint64_t> entry_count_{0};
};

}  // namespace

int main(int argc, char** argv) {
  unsigned thread_count = 1;
  int first = 1;
  if (argc == 4 && std::strcmp(argv[1], "-t") == 0) {
    thread_count = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
    first = 3;
  }
  if (argc != first + 1 || thread_count == 0) {
    std::fprintf(stderr, "usage: bare_walk [-t THREADS] DIR\n");
    return kExitUsage;
  }
  const char* root = argv[first];
  int root_fd = open(root, kOpenDirFlags);
  if (root_fd < 0) {
    report_failure("open", root);
    return kExitFailure;
  }
  const std::uint64_t entry_count =
      thread_count == 1 ? walk_directory(root_fd, root) : SharedWalk(thread_count).run(root_fd);
  std::printf("%llu\n", static_cast<unsigned long long>(entry_count));
  return 0;
}
