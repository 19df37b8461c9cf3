// Tests of the host mapping of entries: DOS attribute bits from a file's
// kind, mode and name, and times packed and clamped to the DOS range.
#include "dos/host/host_attributes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "dos/find_entry.h"

namespace {

TEST(HostAttributesTest, KindModeAndDotNameGiveTheBits) {
  struct Case {
    mode_t mode;
    bool is_dot_name;
    // Written as a number, not with the ATTR_ names, so that a changed constant fails here too:
    // 0x21 is archive 0x20 plus read-only 0x01.
    std::uint8_t expected;
  };
  const Case cases[] = {
      {S_IFREG | 0644, false, 0x20},  {S_IFREG | 0444, false, 0x21}, {S_IFREG | 0600, true, 0x22},
      {S_IFREG | 0200, false, 0x20},  // only the owner's write bit counts
      {S_IFREG | 0066, false, 0x21},  {S_IFDIR | 0755, false, 0x10}, {S_IFDIR | 0555, false, 0x11},
      {S_IFDIR | 0700, true, 0x12},   {S_IFLNK | 0777, false, 0x04}, {S_IFLNK | 0777, true, 0x06},
      {S_IFIFO | 0644, false, 0x04},  {S_IFCHR | 0666, false, 0x04}, {S_IFBLK | 0444, false, 0x05},
      {S_IFSOCK | 0755, false, 0x04},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::oct << c.mode << (c.is_dot_name ? " dot" : ""));
    EXPECT_EQ(host_attributes(c.mode, c.is_dot_name), c.expected);
  }
}

// Fills the fields directly, without mktime, which would carry second 60 into the next minute and
// lose the leap second case. The fields not set stay zero; pack_dos_time reads none of them.
std::tm local_time(int year, int month, int day, int hours, int minutes, int seconds) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hours;
  local.tm_min = minutes;
  local.tm_sec = seconds;
  return local;
}

TEST(PackDosTimeTest, PacksAndClampsToTheDosRange) {
  struct Case {
    std::tm local;
    std::uint16_t time;
    std::uint16_t date;
  };
  // The rows stand on both sides of each limit. For 2024-02-29 13:45:31 the time is 13 << 11 | 45
  // << 5 | 15 = 0x6DAF and the date 44 << 9 | 2 << 5 | 29 = 0x585D.
  const Case cases[] = {
      {local_time(1980, 1, 1, 0, 0, 0), 0x0000, 0x0021},
      {local_time(1980, 1, 1, 0, 0, 1), 0x0000, 0x0021},  // odd seconds round down
      {local_time(1979, 12, 31, 23, 59, 59), 0x0000, 0x0021},
      {local_time(1970, 1, 1, 0, 0, 0), 0x0000, 0x0021},
      {local_time(1601, 6, 15, 12, 0, 0), 0x0000, 0x0021},
      {local_time(2024, 2, 29, 13, 45, 31), 0x6DAF, 0x585D},
      {local_time(1995, 12, 31, 23, 59, 60), 0xBF7D, 0x1F9F},  // a leap second
      {local_time(2107, 12, 31, 23, 59, 58), 0xBF7D, 0xFF9F},
      {local_time(2107, 12, 31, 23, 59, 59), 0xBF7D, 0xFF9F},
      {local_time(2108, 1, 1, 0, 0, 0), 0xBF7D, 0xFF9F},
      {local_time(9999, 6, 1, 8, 0, 0), 0xBF7D, 0xFF9F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.local.tm_year + 1900 << "-" << c.local.tm_mon + 1 << "-" << c.local.tm_mday
                 << " " << c.local.tm_hour << ":" << c.local.tm_min << ":" << c.local.tm_sec);
    // No row expects 0xFFFF, so a branch that leaves either output unwritten fails.
    std::uint16_t time = 0xFFFF;
    std::uint16_t date = 0xFFFF;
    pack_dos_time(c.local, &time, &date);
    EXPECT_EQ(time, c.time);
    EXPECT_EQ(date, c.date);
  }
}

}  // namespace
