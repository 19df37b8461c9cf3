// The listing's file line, formatted by hand.
#include "reports/file_line.h"

#include <cstring>

namespace {

// Writes value in decimal with at least min_digits digits (zeros first),
// right-aligned with blanks in a field of width, as printf's "%W.Md" does.
char* put_number(char* out, long value, int min_digits, int width) {
  char digits[24];
  int count = 0;
  const bool is_negative = value < 0;
  unsigned long magnitude = is_negative ? 0UL - static_cast<unsigned long>(value)
                                        : static_cast<unsigned long>(value);
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  const int zeros = min_digits > count ? min_digits - count : 0;
  for (int pad = width - zeros - count - (is_negative ? 1 : 0); pad > 0; --pad) *out++ = ' ';
  if (is_negative) *out++ = '-';
  for (int i = 0; i < zeros; ++i) *out++ = '0';
  while (count > 0) *out++ = digits[--count];
  return out;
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
  p = put_number(p, f.size, 6, 0);
  *p++ = '\t';
  p = put_number(p, f.hour, 1, 2);
  *p++ = ':';
  p = put_number(p, f.minute, 2, 0);
  p = put_text(p, f.suffix, 0, true);
  p = put_text(p, "   ", 0, true);
  p = put_text(p, f.month, 3, false);
  *p++ = ' ';
  p = put_number(p, f.day, 2, 0);
  p = put_text(p, ", ", 0, true);
  p = put_number(p, f.year, 1, 4);
  *p++ = '\n';
  *p = '\0';
  return static_cast<std::size_t>(p - out);
}
