// Byte totals, exact while they are whole and fit 128 bits.
#include "reports/byte_total.h"

#include <cstdio>

void ByteTotal::add(const ListedNumber& number) {
  sum_ += number.value;
  // Past 2^128 - 1, or once a fraction is in it, the total is the double.
  if (is_whole_ && (!number.is_whole || __builtin_add_overflow(whole_sum_, number.whole, &whole_sum_)))
    is_whole_ = false;
}

const char* ByteTotal::text(char (&buffer)[kTotalTextSize]) const {
  if (is_whole_)
    wide_total_digits(whole_sum_, buffer);
  else
    std::snprintf(buffer, sizeof buffer, "%.0f", sum_);
  return buffer;
}
