// Tests of the stream a read keeps of its files' facts: what goes in comes
// back, in order, with each file's place among the entries, whatever the
// numbers (times before the epoch, inodes that fall, another device, the
// largest values), up to the stream's end. Disk usage is whole blocks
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
    std::size_t entry_index;
    HostFacts facts;
    const char* host_name;
  } files[] = {
      {0, {4096, 1, kDrive, 1000, 1700000000, 123456789}, "first.txt"},
      {1, {0, 2, kDrive, 10, -1, 500000000}, "sparse"},           // the inode falls
      {5, {512, 3, 7, 11, 1700000000, 0}, "on another device"},
      {6, {18446744073709551104ULL, 65000, kDrive, 18446744073709551615ULL,
           -9223372036854775807LL - 1, 999999999},
       "largest"},
      {70000, {4096, 1, 18446744073709551615ULL, 0, 9223372036854775807LL, 1}, ""},
  };
  HostArray<char> stream;
  FactsStreamPlace writing;
  for (const auto& file : files)
    ASSERT_TRUE(append_file_facts(file.entry_index, file.facts, file.host_name, kDrive, &writing,
                                  &stream));
  ASSERT_TRUE(end_file_facts(&stream));
  FactsStreamPlace reading{stream.data()};
  for (const auto& file : files) {
    SCOPED_TRACE(file.host_name);
    std::size_t entry_index = 0;
    HostFacts facts;
    std::string_view host_name;
    ASSERT_TRUE(read_file_facts(&reading, kDrive, &entry_index, &facts, &host_name));
    EXPECT_EQ(entry_index, file.entry_index);
    EXPECT_EQ(host_name, file.host_name);
    EXPECT_TRUE(facts == file.facts);
  }
  std::size_t entry_index = 0;
  HostFacts facts;
  std::string_view host_name;
  EXPECT_FALSE(read_file_facts(&reading, kDrive, &entry_index, &facts, &host_name));
  EXPECT_EQ(reading.next, stream.data() + stream.size() - 1);
}

}  // namespace
