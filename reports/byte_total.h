// Byte totals: exact while they are sums of whole numbers, as the totals of
// a drive are, up to 2^128 - 1, past anything a drive holds; for numbers
// with fractions read from a listing, or past that, the double the totals
// have always been summed in.
#pragma once

#include <cstddef>
#include <cstdint>

#include "survey/survey_records.h"  // WideTotal

// A number as a line of a listing gives it.
struct ListedNumber {
  double value;     // as a decimal to floating-point conversion reads it
  WideTotal whole;  // the number itself, when is_whole
  bool is_whole;    // digits alone (but for a point after them), within 128 bits
};

// The widest text of a total: the 309 digits of the largest double.
inline constexpr std::size_t kTotalTextSize = 320;

class ByteTotal {
 public:
  void add(WideTotal bytes) { add(ListedNumber{static_cast<double>(bytes), bytes, true}); }
  void add(const ListedNumber& number);

  bool is_positive() const { return is_whole_ ? whole_sum_ > 0 : sum_ > 0; }

  // The total as "%.0f" writes a number: its digits, no decimals. Exact
  // while whole, and the same bytes as the double for any total below 2^53.
  const char* text(char (&buffer)[kTotalTextSize]) const;

 private:
  double sum_ = 0;          // every number added, in order
  WideTotal whole_sum_ = 0;  // the same sum, exactly, while is_whole_
  bool is_whole_ = true;
};
