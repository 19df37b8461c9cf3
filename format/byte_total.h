// Byte totals as a listing holds them, exact while whole up to 2^128 - 1
// (a directory's record up to 2^64 - 1), else in the double they have always
// been summed in; and the numbers a listing's lines give.
#pragma once

#include <cstddef>
#include <cstdint>

// A byte total with bytes added: exact up to 2^64 - 1 and held there past
// it, so that a total never wraps round to a small number. A directory's
// record holds no more; the listing finds the exact total of one held there
// from its files.
inline std::uint64_t total_with(std::uint64_t total, std::uint64_t bytes) {
  std::uint64_t sum = 0;
  return __builtin_add_overflow(total, bytes, &sum) ? UINT64_MAX : sum;
}

// A byte total past 64 bits: a directory's of files near 2^64 bytes each,
// and the drive's of such directories, which no count of files a host can
// hold takes past 2^128 - 1. A listing's headers and its grand total show
// such a total whole, and its readers take it back.
using WideTotal = unsigned __int128;

// The most digits a WideTotal has: 2^128 - 1 has 39.
inline constexpr std::size_t kWideTotalDigits = 39;

// Writes the decimal digits of total, NUL-terminated, into out
// (kWideTotalDigits + 1 bytes); returns how many there are.
std::size_t wide_total_digits(WideTotal total, char* out);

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
  // Inline: a search across many listings adds millions of numbers.
  void add(const ListedNumber& number) {
    sum_ += number.value;
    // Past 2^128 - 1, or once a fraction is in it, the total is the double.
    if (is_whole_ && (!number.is_whole || __builtin_add_overflow(whole_sum_, number.whole, &whole_sum_)))
      is_whole_ = false;
  }

  bool is_positive() const { return is_whole_ ? whole_sum_ > 0 : sum_ > 0; }

  // The total as "%.0f" writes a number: its digits, no decimals. Exact
  // while whole, and the same bytes as the double for any total below 2^53.
  const char* text(char (&buffer)[kTotalTextSize]) const;

 private:
  double sum_ = 0;          // every number added, in order
  WideTotal whole_sum_ = 0;  // the same sum, exactly, while is_whole_
  bool is_whole_ = true;
};

// The number a line of a listing gives where a mask matched it, as the
// sub-listing totals it: the first one at or after match, read from at
// most 39 characters (the widest total); 0 when there is no digit there.
ListedNumber number_after_match(const char* match);
