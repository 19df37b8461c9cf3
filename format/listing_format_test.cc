// Tests of the listing's file line, formatted by hand: the very bytes the
// listing's printf format gives, in range and out of it.
#include "format/listing_format.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// The hand formatter must give the very bytes of the listing's printf format.
TEST(FileLineTest, SameBytesAsTheListingFormat) {
  const FileLineFields cases[] = {
      {1, "COMMAND.COM", 47845, 12, 30, "am", "Apr", 9, 1980},
      {999, "A", 0, 1, 7, "pm", "Jan", 2, 2024},
      {1000, "ABCDEFGH.TXT", 999999, 9, 0, "am", "Dec", 31, 2107},
      {123456, "", 1000000, 19, 63, "pm", "???", 0, 2107},
      {0, "X.Y", 5368709120U, 10, 5, "pm", "Feb", 28, 1999},
      {7, "MAX", INT64_MAX, 12, 0, "pm", "Mar", 1, 1980},
      {7, "UMAX", UINT64_MAX, 12, 0, "pm", "Mar", 1, 1980},
      {8, "ODD", 1, 100, -1, "pm", "Mar", 123, 999},    // out of their ranges, as printf has them
      {9, "ODD", 1, -3, 100, "am", "Mar", -4, 10000},
      // Names of every length about where the name is taken in two parts.
      {10, "ABCDE", 5, 1, 1, "am", "Jan", 1, 1990},
      {11, "ABCDEF", 6, 1, 1, "am", "Jan", 1, 1990},
      {12, "ABCDE.G", 7, 1, 1, "am", "Jan", 1, 1990},
      {13, "ABCDEFGH", 8, 1, 1, "am", "Jan", 1, 1990},
      {14, "ABCDEFGH.T", 9, 1, 1, "am", "Jan", 1, 1990},
      {15, "ABCDEFG.TX", 10, 1, 1, "am", "Jan", 1, 1990},
  };
  for (FileLineFields f : cases) {
    SCOPED_TRACE(f.name);
    char name[kListedNameSize];  // as a record holds it: a NUL, then anything
    std::memset(name, 'Z', sizeof name);
    std::memcpy(name, f.name, std::strlen(f.name) + 1);
    f.name = name;
    char expected[kFileLineSize];
    std::snprintf(expected, sizeof expected,
                  "%.3d\t%-13s\t%.6" PRIu64 "\t%2d:%02d%s   %3s %02d, %4d\n",
                  f.number, f.name, f.size, f.hour, f.minute, f.suffix, f.month, f.day, f.year);
    char actual[kFileLineSize];
    const std::size_t length = format_file_line(actual, f);
    EXPECT_STREQ(actual, expected);
    EXPECT_EQ(length, std::string(expected).size());
  }
}

}  // namespace
