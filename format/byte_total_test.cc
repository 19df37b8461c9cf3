// Tests of the number a sub-listing adds up from each line that holds the
// mask, and of their totals.
#include "format/byte_total.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(NumberAfterMatchTest, FirstNumberAtOrAfterTheMatch) {
  struct Case { const char* line; const char* mask; double number; bool is_whole; };
  const Case cases[] = {
      {"001\tCOMMAND.COM  \t047845\t12:30am   Apr 09, 1980\n", ".COM", 47845, true},
      {"001\tCOMMAND.COM  \t047845\t12:30am   Apr 09, 1980\n", "001", 1, true},  // digit in the mask
      {"001\tFILE2.TXT    \t000100\t12:30am   Apr 09, 1980\n", "FILE", 2, true}, // digit in the name
      {"\n\nDOS         \t 0000512\n", "DOS", 512, true},                         // a header's total
      {"\n\n\nTOTAL BYTES => 48380", "TOTAL", 48380, true},
      {"<>-----------\n", "<>", 0, true},                                      // no digit: adds 0
      {"NAME\xB5\xFF\n", "NAME", 0, true},                                      // high bytes are no digits
      {"X 1234567890123456\n", "X", 1234567890123456, true},
      {"001\tBIG.IMG      \t1500000000000\t12:30am   Apr 09, 1980\n", ".IMG", 1.5e12, true},  // past 10^12
      {"\n\nDATA        \t 18446744073709551615\n", "DATA", 18446744073709551615.0, true},
      {"X 18446744073709551616\n", "X", 18446744073709551616.0, true},       // past 64 bits, whole
      {"X 123456789012345678901\n", "X", 123456789012345678901.0, true},
      {"X 340282366920938463463374607431768211455\n", "X", 340282366920938463463374607431768211455.0,
       true},                                                                  // 2^128 - 1
      {"X 340282366920938463463374607431768211456\n", "X", 340282366920938463463374607431768211456.0,
       false},                                                                 // past it: the double
      {"X 1234567890123456789012345678901234567890\n", "X", 123456789012345678901234567890123456789.0,
       true},                                                                  // 39 characters at most
      {"X 12.5e2 tail\n", "X", 1250, false},
      {"X 12.5D2\t99\n", "X", 1250, false},                                     // D is an exponent too
      {"X 3d-1\n", "X", 0.3, false},
      {"X 7E\n", "X", 7, true},                                                 // no exponent digits
      {"X 18446744073709551615.5\n", "X", 18446744073709551615.5, false},
      {"X 0x1A\n", "X", 0, true},                                               // never hexadecimal
      {"X 42", "X", 42, true},                                                  // no line end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const char* match = std::strstr(c.line, c.mask);
    ASSERT_NE(match, nullptr);
    const ListedNumber number = number_after_match(match);
    EXPECT_DOUBLE_EQ(number.value, c.number);
    EXPECT_EQ(number.is_whole, c.is_whole);
    if (c.is_whole) {
      EXPECT_EQ(static_cast<double>(number.whole), c.number);
    }
  }
}

// The sub-listing's total of the numbers its lines give, as the "TOTAL of
// all" line shows it: whole numbers exactly, past 2^64 - 1 as well (up to
// 2^128 - 1); a number with a fraction (or a total past that) makes it the
// double sum it has always been.
TEST(NumberAfterMatchTest, TotalsOfTheNumbers) {
  const struct {
    std::vector<const char*> numbers;
    const char* total;
  } cases[] = {
      {{}, "0"},
      {{"047845", "000023", "000512"}, "48380"},
      {{"9007199254740993", "9007199254740993", "9007199254740993"}, "27021597764222979"},
      {{"9223372036854775807", "9223372036854775807", "1"}, "18446744073709551615"},
      {{"18446744073709551615", "1"}, "18446744073709551616"},
      {{"18446744073709551615", "18446744073709551615", "3"}, "36893488147419103233"},  // past 2^64
      {{"27670116110564327421", "1"}, "27670116110564327422"},
      {{"340282366920938463463374607431768211455", "1"}, "340282366920938463463374607431768211456"},
      {{"9007199254740993", "0.5"}, "9007199254740992"},        // with a fraction: the double
      {{"2.5", "1.25"}, "4"},                                    // rounded as "%.0f" rounds
      {{"1e400"}, "inf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.total);
    ByteTotal total;
    for (const char* number : c.numbers) total.add(number_after_match(number));
    char text[kTotalTextSize];
    EXPECT_STREQ(total.text(text), c.total);
    EXPECT_EQ(total.is_positive(), std::string(c.total) != "0");
  }
}

}  // namespace
