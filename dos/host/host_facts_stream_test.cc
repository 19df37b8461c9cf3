// Tests of the stream a read keeps of its files' facts: what goes in comes
// back, in order, whatever the numbers (times before the epoch, inodes that
// fall, another device, the largest values). Disk usage is whole blocks
// of 512 bytes, as st_blocks counts it.
#include "dos/host/host_facts_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr std::uint64_t kDrive = 2049;

bool operator==(const HostFacts& a, const HostFacts& b) {
  return a.disk_usage == b.disk_usage && a.link_count == b.link_count && a.device == b.device &&
         a.inode == b.inode && a.mtime_seconds == b.mtime_seconds &&
         a.mtime_nanoseconds == b.mtime_nanoseconds;
}

TEST(HostFactsStreamTest, WhatGoesInComesBackInOrder) {
  const struct {
    HostFacts facts;
    const char* host_name;
  } files[] = {
      {{4096, 1, kDrive, 1000, 1700000000, 123456789}, "first.txt"},
      {{0, 2, kDrive, 10, -1, 500000000}, "sparse"},           // the inode falls
      {{512, 3, 7, 11, 1700000000, 0}, "on another device"},
      {{18446744073709551104ULL, 65000, kDrive, 18446744073709551615ULL,
        -9223372036854775807LL - 1, 999999999},
       "largest"},
      {{4096, 1, 18446744073709551615ULL, 0, 9223372036854775807LL, 1}, ""},
  };
  HostArray<char> stream;
  FactsStreamPlace writing;
  for (const auto& file : files)
    ASSERT_TRUE(append_file_facts(file.facts, file.host_name, kDrive, &writing, &stream));
  FactsStreamPlace reading{stream.data()};
  for (const auto& file : files) {
    SCOPED_TRACE(file.host_name);
    HostFacts facts;
    EXPECT_EQ(std::string(read_file_facts(&reading, kDrive, &facts)), file.host_name);
    EXPECT_TRUE(facts == file.facts);
  }
  EXPECT_EQ(reading.next, stream.data() + stream.size());
}

}  // namespace
