// The listing's file line, formatted by hand.
#include "reports/file_line.h"

#include <cstring>

namespace {

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the digits of magnitude so that they end just before end; returns
// where they begin. Two digits a division: this runs five times a line.
char* digits_ending_at(char* end, std::uint64_t magnitude) {
  while (magnitude >= 100) {
    end -= 2;
    std::memcpy(end, kDigitPairs + magnitude % 100 * 2, 2);
    magnitude /= 100;
  }
  if (magnitude >= 10) {
    end -= 2;
    std::memcpy(end, kDigitPairs + magnitude * 2, 2);
  } else {
    *--end = static_cast<char>('0' + magnitude);
  }
  return end;
}

// Writes magnitude in decimal, after a minus sign when is_negative, with at
// least min_digits digits (zeros first), right-aligned with blanks in a field
// of width, as printf's "%W.Md" does.
char* put_digits(char* out, std::uint64_t magnitude, bool is_negative, int min_digits, int width) {
  char digits[24];
  char* const end = digits + sizeof digits;
  const char* first = digits_ending_at(end, magnitude);
  const int count = static_cast<int>(end - first);
  const int zeros = min_digits > count ? min_digits - count : 0;
  for (int pad = width - zeros - count - (is_negative ? 1 : 0); pad > 0; --pad) *out++ = ' ';
  if (is_negative) *out++ = '-';
  for (int i = 0; i < zeros; ++i) *out++ = '0';
  std::memcpy(out, first, static_cast<std::size_t>(count));
  return out + count;
}

char* put_number(char* out, int value, int min_digits, int width) {
  const bool is_negative = value < 0;
  const std::uint64_t magnitude = is_negative ? 0U - static_cast<std::uint64_t>(value)
                                              : static_cast<std::uint64_t>(value);
  return put_digits(out, magnitude, is_negative, min_digits, width);
}

// The fixed fields of a line hold small numbers: a pair of digits each.
char* put_two_digits(char* out, int value) {
  // Outside 0-99 "%02d" pads nothing: the sign or a third digit fills the field.
  if (value < 0 || value > 99) return put_number(out, value, 1, 0);
  std::memcpy(out, kDigitPairs + value * 2, 2);
  return out + 2;
}

char* put_hour(char* out, int hour) {
  if (hour < 0 || hour > 99) return put_number(out, hour, 1, 2);
  if (hour < 10) {
    *out++ = ' ';
    *out++ = static_cast<char>('0' + hour);
    return out;
  }
  return put_two_digits(out, hour);
}

char* put_year(char* out, int year) {
  if (year < 1000 || year > 9999) return put_number(out, year, 1, 4);
  out = put_two_digits(out, year / 100);
  return put_two_digits(out, year % 100);
}

char* put_text(char* out, const char* text, int width, bool is_left_aligned) {
  const int length = static_cast<int>(std::strlen(text));
  if (!is_left_aligned)
    for (int pad = width - length; pad > 0; --pad) *out++ = ' ';
  std::memcpy(out, text, static_cast<std::size_t>(length));
  out += length;
  if (is_left_aligned)
    for (int pad = width - length; pad > 0; --pad) *out++ = ' ';
  return out;
}

}  // namespace

std::size_t format_file_line(char* out, const FileLineFields& f) {
  char* p = out;
  p = put_number(p, f.number, 3, 0);
  *p++ = '\t';
  p = put_text(p, f.name, 13, true);
  *p++ = '\t';
  p = put_digits(p, f.size, false, 6, 0);
  *p++ = '\t';
  p = put_hour(p, f.hour);
  *p++ = ':';
  p = put_two_digits(p, f.minute);
  p = put_text(p, f.suffix, 0, true);
  p = put_text(p, "   ", 0, true);
  p = put_text(p, f.month, 3, false);
  *p++ = ' ';
  p = put_two_digits(p, f.day);
  p = put_text(p, ", ", 0, true);
  p = put_year(p, f.year);
  *p++ = '\n';
  *p = '\0';
  return static_cast<std::size_t>(p - out);
}
