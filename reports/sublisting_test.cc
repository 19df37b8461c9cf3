#include "reports/sublisting.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(NumberAfterMatchTest, FirstNumberAtOrAfterTheMatch) {
  struct Case { const char* line; const char* mask; double number; };
  const Case cases[] = {
      {"001\tCOMMAND.COM  \t047845\t12:30am   Apr 09, 1980\n", ".COM", 47845},
      {"001\tCOMMAND.COM  \t047845\t12:30am   Apr 09, 1980\n", "001", 1},       // digit in the mask
      {"001\tFILE2.TXT    \t000100\t12:30am   Apr 09, 1980\n", "FILE", 2},      // digit in the name
      {"\n\nDOS         \t 0000512\n", "DOS", 512},                              // a header's total
      {"\n\n\nTOTAL BYTES => 48380", "TOTAL", 48380},
      {"<>-----------\n", "<>", 0},                                           // no digit: adds 0
      {"NAME\xB5\xFF\n", "NAME", 0},                                           // high bytes are no digits
      {"X 1234567890123456\n", "X", 1234567890123456},
      {"001\tBIG.IMG      \t1500000000000\t12:30am   Apr 09, 1980\n", ".IMG", 1.5e12},  // past 10^12
      {"\n\nDATA        \t 18446744073709551615\n", "DATA", 18446744073709551615.0},
      {"X 123456789012345678901\n", "X", 12345678901234567890.0},            // 20 characters at most
      {"X 12.5e2 tail\n", "X", 1250},
      {"X 12.5D2\t99\n", "X", 1250},                                           // D is an exponent too
      {"X 3d-1\n", "X", 0.3},
      {"X 7E\n", "X", 7},                                                      // no exponent digits
      {"X 0x1A\n", "X", 0},                                                    // never hexadecimal
      {"X 42", "X", 42},                                                       // no line end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const char* match = std::strstr(c.line, c.mask);
    ASSERT_NE(match, nullptr);
    EXPECT_DOUBLE_EQ(number_after_match(match), c.number);
  }
}

}  // namespace
