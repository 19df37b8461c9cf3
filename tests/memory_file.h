// A file in memory that the text reader can open by name, for the fuzz
// targets: their inputs are files, and the disk is too slow for them.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

class MemoryFile {
 public:
  explicit MemoryFile(const std::string& contents) : fd_(memfd_create("listing", MFD_CLOEXEC)) {
    if (fd_ < 0 || write(fd_, contents.data(), contents.size()) != static_cast<ssize_t>(contents.size())) {
      std::fprintf(stderr, "memory_file: the memory file cannot be made\n");
      std::abort();
    }
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  ~MemoryFile() { close(fd_); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  const char* path() const { return path_.c_str(); }

 private:
  int fd_;
  std::string path_;
};
