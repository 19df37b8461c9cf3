// Byte totals, exact while they are whole and fit 128 bits, and the numbers
// a listing's lines give.
#include "format/byte_total.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The widest size or total a listing holds: a total may pass 2^64 - 1, and
// 2^128 - 1 has 39 digits. (Twelve held any 32-bit one; a drive today has
// files and directories past 10^12.)
constexpr std::size_t kNumberChars = kWideTotalDigits;
// Whole numbers of up to this many digits are exact in a double as read here.
constexpr std::size_t kExactDigits = 15;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The length of the longest prefix of text that reads as a decimal number:
// digits, an optional fraction, an optional exponent with E, e, D or d.
std::size_t number_length(const char* text) {
  std::size_t n = 0;
  while (is_digit(text[n])) ++n;
  if (text[n] == '.') {
    ++n;
    while (is_digit(text[n])) ++n;
  }
  if (std::strchr("EeDd", text[n]) != nullptr && text[n] != '\0') {
    std::size_t e = n + 1;
    if (text[e] == '+' || text[e] == '-') ++e;
    if (is_digit(text[e])) {
      while (is_digit(text[e])) ++e;
      n = e;
    }
  }
  return n;
}

}  // namespace

std::size_t wide_total_digits(WideTotal total, char* out) {
  char digits[kWideTotalDigits];  // the last first
  std::size_t count = 0;
  // Past 64 bits, nineteen digits at a time: what is left then fits 64 bits.
  constexpr std::uint64_t kNineteenDigits = 10000000000000000000ULL;
  while (total > UINT64_MAX) {
    auto part = static_cast<std::uint64_t>(total % kNineteenDigits);
    total /= kNineteenDigits;
    for (int i = 0; i < 19; ++i, part /= 10) digits[count++] = static_cast<char>('0' + part % 10);
  }
  auto rest = static_cast<std::uint64_t>(total);
  do {
    digits[count++] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  for (std::size_t i = 0; i < count; ++i) out[i] = digits[count - 1 - i];
  out[count] = '\0';
  return count;
}

const char* ByteTotal::text(char (&buffer)[kTotalTextSize]) const {
  if (is_whole_)
    wide_total_digits(whole_sum_, buffer);
  else
    std::snprintf(buffer, sizeof buffer, "%.0f", sum_);
  return buffer;
}

ListedNumber number_after_match(const char* match) {
  const char* digit = match;
  while (*digit != '\0' && !is_digit(*digit)) ++digit;
  if (*digit == '\0') return {0, 0, true};  // nothing to add on this line

  char number[kNumberChars + 1] = {};
  std::size_t length = 0;
  while (length < kNumberChars && digit[length] != '\0') {
    number[length] = digit[length];
    if (digit[length++] == '\t') break;
  }
  if (length > 0 && number[length - 1] == '\t') number[--length] = '\0';

  // strtod would also take hexadecimal and "inf"; only the decimal prefix
  // goes to it, with the Fortran exponent letter D made an E.
  std::size_t decimal = number_length(number);
  number[decimal] = '\0';
  // A whole number, as nearly every one a listing holds is, is kept exactly
  // while it fits 128 bits; its double needs no strtod while it is short
  // enough to be made digit by digit exactly.
  WideTotal whole = 0;
  bool is_whole = true;
  std::size_t digits = 0;
  for (; digits < decimal && is_digit(number[digits]); ++digits) {
    is_whole = is_whole && !__builtin_mul_overflow(whole, 10U, &whole) &&
               !__builtin_add_overflow(whole, static_cast<unsigned>(number[digits] - '0'), &whole);
  }
  // A point with no digits after it ("2." of FILE2.TXT) leaves it whole.
  is_whole = is_whole && (digits == decimal || (digits + 1 == decimal && number[digits] == '.'));
  if (is_whole && digits <= kExactDigits) return {static_cast<double>(whole), whole, true};
  for (char* c = number; *c != '\0'; ++c)
    if (*c == 'D' || *c == 'd') *c = 'E';
  return {std::strtod(number, nullptr), whole, is_whole};
}
