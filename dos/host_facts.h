// What an entry is on the host, beyond what DOS shows of it: what a names
// file beside a listing tells of every directory and file.
#pragma once

#include <cstdint>

struct HostFacts {
  std::uint64_t disk_usage = 0;  // bytes: st_blocks x 512
  std::uint64_t link_count = 0;  // st_nlink
  std::uint64_t device = 0;      // st_dev and st_ino: entries alike in both
  std::uint64_t inode = 0;       //   are links to one file
  std::int64_t mtime_seconds = 0;  // since the epoch, rounded down
  std::uint32_t mtime_nanoseconds = 0;  // 0 to 999999999 after them
};
