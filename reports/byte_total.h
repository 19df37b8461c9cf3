// Byte totals: exact while they are sums of whole numbers below 2^64, as the
// totals of a drive are; past that, or for numbers with fractions read from
// a listing, the double the totals have always been summed in.
#pragma once

#include <cstddef>
#include <cstdint>

// A number as a line of a listing gives it.
struct ListedNumber {
  double value;         // as a decimal to floating-point conversion reads it
  std::uint64_t whole;  // the number itself, when is_whole
  bool is_whole;        // digits alone (but for a point after them), within 64 bits
};

// The widest text of a total: the 309 digits of the largest double.
inline constexpr std::size_t kTotalTextSize = 320;

class ByteTotal {
 public:
  void add(std::uint64_t bytes) { add(ListedNumber{static_cast<double>(bytes), bytes, true}); }
  // Inline: a search across many listings adds millions of numbers.
  void add(const ListedNumber& number) {
    sum_ += number.value;
    // Past 2^64 - 1, or once a fraction is in it, the total is the double.
    if (is_whole_ && (!number.is_whole || __builtin_add_overflow(whole_sum_, number.whole, &whole_sum_)))
      is_whole_ = false;
  }

  bool is_positive() const { return is_whole_ ? whole_sum_ > 0 : sum_ > 0; }

  // The total as "%.0f" writes a number: its digits, no decimals. Exact
  // while whole, and the same bytes as the double for any total below 2^53.
  const char* text(char (&buffer)[kTotalTextSize]) const;

 private:
  double sum_ = 0;               // every number added, in order
  std::uint64_t whole_sum_ = 0;  // the same sum, exactly, while is_whole_
  bool is_whole_ = true;
};
