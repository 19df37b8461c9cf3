// The listing's file line and header totals, formatted by hand: a file line
// is written once per file of the drive and a header's total once per
// directory, and a general printf is most of the listing's cost.
#include "format/listing_format.h"

#include <cstring>

namespace {

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the digits of magnitude so that they end just before end; returns
// where they begin, two digits a division.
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

// An 8.3 name left-aligned in its field of 13: the bytes from its NUL on
// are blanks. Taken as two words (bytes 0-7 and 5-12), with the first NUL
// found from them, as every file line has a name to pad.
char* put_name(char* out, const char* name) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighBits = 0x8080808080808080;
  constexpr std::uint64_t kBlanks = 0x2020202020202020;
  constexpr int kSecondWordAt = static_cast<int>(kListedNameSize) - 8;
  std::uint64_t first = 0, second = 0;
  std::memcpy(&first, name, 8);
  std::memcpy(&second, name + kSecondWordAt, 8);
  // The lowest byte flagged is the first NUL; flags above it mean nothing.
  const std::uint64_t first_nuls = (first - kOnes) & ~first & kHighBits;
  const std::uint64_t second_nuls = (second - kOnes) & ~second & kHighBits;
  int length = static_cast<int>(kListedNameSize);
  if (first_nuls != 0)
    length = __builtin_ctzll(first_nuls) / 8;
  else if (second_nuls != 0)
    length = kSecondWordAt + __builtin_ctzll(second_nuls) / 8;
  // Bytes of each word kept, as a mask of whole bytes; the rest are blanks.
  auto kept_bytes = [](int count) {
    return count >= 8 ? ~std::uint64_t{0} : count <= 0 ? 0 : (std::uint64_t{1} << (8 * count)) - 1;
  };
  const std::uint64_t first_kept = kept_bytes(length);
  const std::uint64_t second_kept = kept_bytes(length - kSecondWordAt);
  first = (first & first_kept) | (kBlanks & ~first_kept);
  second = (second & second_kept) | (kBlanks & ~second_kept);
  std::memcpy(out + kSecondWordAt, &second, 8);
  std::memcpy(out, &first, 8);
  return out + kListedNameSize;
}

// Writes magnitude in pairs pairs of digits, and one more when is_odd,
// zeros first, a pair at a time, straight where they go. Most numbers and
// sizes of a listing fit their least digits: they need no digits counted.
char* put_least_digits(char* out, std::uint64_t magnitude, int pairs, bool is_odd) {
  char* const end = out + 2 * pairs + (is_odd ? 1 : 0);
  char* at = end;
  for (int i = 0; i < pairs; ++i) {
    at -= 2;
    std::memcpy(at, kDigitPairs + magnitude % 100 * 2, 2);
    magnitude /= 100;
  }
  if (is_odd) *--at = static_cast<char>('0' + magnitude);
  return end;
}

// Writes magnitude with at least min_digits digits, zeros first.
char* put_unsigned(char* out, std::uint64_t magnitude, int min_digits) {
  int digit_count = 1;
  for (std::uint64_t rest = magnitude; rest >= 10; rest /= 10) ++digit_count;
  if (digit_count < min_digits) digit_count = min_digits;
  return put_least_digits(out, magnitude, digit_count / 2, digit_count % 2 != 0);
}

}  // namespace

FileLineFields file_line_fields(int number, const char* name, std::uint64_t size,
                                std::uint16_t write_time, std::uint16_t write_date) {
  int hour = write_time >> 11;
  const int minute = (write_time >> 5) & 0x3F;
  const char* suffix = hour >= 12 ? "pm" : "am";
  if (hour == 0) hour = 12;
  else if (hour > 12) hour -= 12;
  const int day = write_date & 0x1F;
  const unsigned month = (write_date >> 5) & 0x0F;
  const int year = (write_date >> 9) + 1980;
  const char* month_name = month >= 1 && month <= 12 ? kMonthNames[month - 1] : kUnknownMonth;
  return {number, name, size, hour, minute, suffix, month_name, day, year};
}

std::size_t format_file_line(char* out, const FileLineFields& f) {
  char* p = out;
  if (f.number >= 0 && f.number <= 999)
    p = put_least_digits(p, static_cast<std::uint64_t>(f.number), 1, true);
  else
    p = put_number(p, f.number, 3, 0);
  *p++ = '\t';
  p = put_name(p, f.name);
  *p++ = '\t';
  p = f.size <= 999999 ? put_least_digits(p, f.size, 3, false) : put_unsigned(p, f.size, 6);
  *p++ = '\t';
  p = put_hour(p, f.hour);
  *p++ = ':';
  p = put_two_digits(p, f.minute);
  std::memcpy(p, f.suffix, 2);
  std::memcpy(p + 2, "   ", 3);
  std::memcpy(p + 5, f.month, 3);
  p += 8;
  *p++ = ' ';
  p = put_two_digits(p, f.day);
  std::memcpy(p, ", ", 2);
  p = put_year(p + 2, f.year);
  *p++ = '\n';
  *p = '\0';
  return static_cast<std::size_t>(p - out);
}

std::size_t format_byte_total(char* out, WideTotal total) {
  // Past 64 bits a total has twenty digits and more: no zero goes first.
  if (total > UINT64_MAX) return wide_total_digits(total, out);
  char* const end = put_unsigned(out, static_cast<std::uint64_t>(total), 7);
  *end = '\0';
  return static_cast<std::size_t>(end - out);
}
