// The fields of a listing's lines read back: numbers as the listing prints
// them, times, and file lines and headers in the form the listing writes
// them, read a word at a time: nearly every line of a listing is such a
// file line, and reading one byte by byte, a branch for each, was most of
// the cost of reading a listing.
//
// Sections: numbers and times; file lines; headers.
#include "kept/listing_fields.h"

#include <cstring>

#include "base/byte_words.h"
#include "format/listing_format.h"

// ---- Numbers and times ----

namespace {

constexpr char kDosPathSeparator = '\\';  // no 8.3 name holds one
constexpr std::uint64_t kTwoTo32 = std::uint64_t{1} << 32;
constexpr std::uint64_t kLargestNegative32 = std::uint64_t{1} << 31;  // -2^31, as a magnitude

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads digits alone as a number; false for anything else or a number past
// what Number holds (2^64 - 1, or for a total 2^128 - 1). Nineteen digits
// never pass 64 bits, and take no wide arithmetic.
template <typename Number>
bool read_digits_into(std::string_view text, Number* value) {
  if (text.empty()) return false;
  constexpr std::size_t kNarrowDigits = 19;
  std::uint64_t narrow = 0;
  std::size_t at = 0;
  for (; at < text.size() && at < kNarrowDigits; ++at) {
    if (!is_digit(text[at])) return false;
    narrow = narrow * 10 + static_cast<std::uint64_t>(text[at] - '0');
  }
  constexpr Number kLargest = ~Number{0};
  Number number = narrow;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (!is_digit(c)) return false;
    const auto digit = static_cast<Number>(c - '0');
    if (number > (kLargest - digit) / 10) return false;
    number = number * 10 + digit;
  }
  *value = number;
  return true;
}

// A size or a total as the listing prints it: digits, after a blank for a
// header's total. The DOS program printed its 32-bit numbers signed, so a
// file of 2 GiB or more, or a directory total past that, shows negative
// there; such a number is read as the 32 bits it was.
template <typename Number>
bool read_listed_number_into(std::string_view text, Number* value) {
  if (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  const bool is_negative = !text.empty() && text.front() == '-';
  if (is_negative) text.remove_prefix(1);
  Number magnitude = 0;
  if (!read_digits_into(text, &magnitude)) return false;
  if (!is_negative) {
    *value = magnitude;
    return true;
  }
  if (magnitude == 0 || magnitude > kLargestNegative32) return false;
  *value = kTwoTo32 - magnitude;
  return true;
}

// Reads count digits (at least one, at most count when is_exact is false)
// at *at.
bool read_field(std::string_view text, std::size_t* at, std::size_t count, bool is_exact,
                int* value) {
  std::size_t length = 0;
  while (length < count && *at + length < text.size() && is_digit(text[*at + length])) ++length;
  if (length == 0 || (is_exact && length != count)) return false;
  int number = 0;
  for (std::size_t i = 0; i < length; ++i) number = number * 10 + (text[*at + i] - '0');
  *at += length;
  *value = number;
  return true;
}

bool read_text(std::string_view text, std::size_t* at, std::string_view expected) {
  if (text.substr(*at, expected.size()) != expected) return false;
  *at += expected.size();
  return true;
}

}  // namespace

bool read_listed_time(std::string_view text, ListedTime* time) {
  std::size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  int shown_hour = 0;
  if (!read_field(text, &at, 2, false, &shown_hour) || !read_text(text, &at, ":") ||
      !read_field(text, &at, 2, true, &time->minute))
    return false;
  const bool is_pm = read_text(text, &at, "pm");
  if (!is_pm && !read_text(text, &at, "am")) return false;
  if (!read_text(text, &at, "   ") || at + 3 > text.size()) return false;
  time->month = month_of_name(text.substr(at, 3));
  at += 3;
  if (time->month < 0 || !read_text(text, &at, " ") ||
      !read_field(text, &at, 2, true, &time->day) || !read_text(text, &at, ", ") ||
      !read_field(text, &at, 4, true, &time->year) || at != text.size())
    return false;
  return read_listed_hour(shown_hour, is_pm, &time->hour) && time->minute <= 63 && time->day <= 31 &&
         time->year >= 1980 && time->year <= 2107;
}


std::string_view trim_blanks_after(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

bool read_digits(std::string_view text, std::uint64_t* value) { return read_digits_into(text, value); }
bool read_digits(std::string_view text, WideTotal* value) { return read_digits_into(text, value); }
bool read_listed_number(std::string_view text, std::uint64_t* value) { return read_listed_number_into(text, value); }
bool read_listed_number(std::string_view text, WideTotal* value) { return read_listed_number_into(text, value); }

// ---- File lines ----

namespace {

constexpr std::size_t kUsualTimeSize = 22;  // " 1:07pm   Jul 04, 2024", "11:59pm   Dec 31, 2107"
// The shortest usual line: a number, a name and a size of eight places
// before the time, so that each is read as a word within the line.
constexpr std::size_t kShortestUsualLine = kUsualTimeSize + 9;
constexpr std::size_t kLongestUsualName = 16;  // the 8.3 name's field, "%-13s", read in two words

// A byte of a word in place: the word of that byte alone.
constexpr ByteWord byte_at(unsigned index, char c) { return ByteWord{static_cast<unsigned char>(c)} << (8 * index); }
constexpr ByteWord flag_at(unsigned index) { return ByteWord{0x80} << (8 * index); }
constexpr int value_at(ByteWord word, unsigned index) { return static_cast<int>(word >> (8 * index) & 0x0F); }

// The month of a listing's three letters, as month_of_name reads them: a
// table of sixteen found by a multiplication, which sends each of the
// thirteen to a place of its own.
constexpr std::uint32_t kMonthHash = 26596;
constexpr std::uint32_t three_letters(const char* text) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 16;
}
constexpr unsigned month_place(std::uint32_t letters) { return (letters * kMonthHash) >> 28; }

struct MonthPlaces {
  std::uint32_t letters[16] = {};
  int month[16] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};

constexpr MonthPlaces month_places() {
  MonthPlaces places;
  for (int month = 0; month <= 12; ++month) {
    const std::uint32_t letters = three_letters(month == 0 ? kUnknownMonth : kMonthNames[month - 1]);
    places.letters[month_place(letters)] = letters;
    places.month[month_place(letters)] = month;
  }
  return places;
}

constexpr MonthPlaces kMonthPlaces = month_places();
static_assert([] {
  int placed = 0;
  for (const int month : kMonthPlaces.month) placed += month >= 0 ? 1 : 0;
  return placed == 13;
}(), "two months share a place");

int usual_month(std::uint32_t letters) {
  const unsigned place = month_place(letters);
  return kMonthPlaces.letters[place] == letters ? kMonthPlaces.month[place] : -1;
}

// The time and date of a file line as the listing writes them, the hour in
// two places (a blank before one digit), read as three words; false for
// any other text, which read_listed_time reads.
bool read_usual_time(const char* text, ListedTime* time) {
  const ByteWord clock = load_word(text);            // " 1:07pm "
  const ByteWord month = load_word(text + 8);        // "  Jul 04"
  const ByteWord year = load_word(text + 14);        // "04, 2024"
  constexpr ByteWord kClockFixed = byte_at(2, ':') | byte_at(6, 'm') | byte_at(7, ' ');
  constexpr ByteWord kClockFixedMask = byte_at(2, '\xFF') | byte_at(6, '\xFF') | byte_at(7, '\xFF');
  constexpr ByteWord kMonthFixed = byte_at(0, ' ') | byte_at(1, ' ') | byte_at(5, ' ');
  constexpr ByteWord kMonthFixedMask = byte_at(0, '\xFF') | byte_at(1, '\xFF') | byte_at(5, '\xFF');
  constexpr ByteWord kYearFixed = byte_at(2, ',') | byte_at(3, ' ');
  constexpr ByteWord kYearFixedMask = byte_at(2, '\xFF') | byte_at(3, '\xFF');
  constexpr ByteWord kClockDigits = flag_at(1) | flag_at(3) | flag_at(4);
  constexpr ByteWord kYearDigits = flag_at(0) | flag_at(1) | flag_at(4) | flag_at(5) | flag_at(6) | flag_at(7);
  const ByteWord clock_digits = digit_bytes(clock);
  const auto meridiem = static_cast<char>(clock >> 40);
  if ((clock & kClockFixedMask) != kClockFixed || (month & kMonthFixedMask) != kMonthFixed ||
      (year & kYearFixedMask) != kYearFixed || (clock_digits & kClockDigits) != kClockDigits ||
      ((clock_digits | bytes_equal(clock, ' ')) & flag_at(0)) == 0 ||
      (digit_bytes(year) & kYearDigits) != kYearDigits || (meridiem != 'a' && meridiem != 'p'))
    return false;
  // A blank's low four bits are zero, as a leading zero's are.
  const int shown_hour = 10 * value_at(clock, 0) + value_at(clock, 1);
  time->minute = 10 * value_at(clock, 3) + value_at(clock, 4);
  time->month = usual_month(static_cast<std::uint32_t>(month >> 16) & 0xFFFFFF);
  time->day = 10 * value_at(year, 0) + value_at(year, 1);
  time->year = 1000 * value_at(year, 4) + 100 * value_at(year, 5) + 10 * value_at(year, 6) + value_at(year, 7);
  return time->month >= 0 && read_listed_hour(shown_hour, meridiem == 'p', &time->hour) && time->minute <= 63 &&
         time->day <= 31 && time->year >= 1980 && time->year <= 2107;
}

// The name between first_tab and size_tab, its blanks after it cut; false
// where it is empty or holds a NUL or a \\, which take_file_line tells.
bool read_usual_name(const char* text, std::size_t first_tab, std::size_t size_tab, std::string_view* name) {
  const char* start = text + first_tab + 1;
  const std::size_t field = size_tab - first_tab - 1;
  std::size_t length = field;
  if (field <= kLongestUsualName) {
    const ByteWord words[2] = {load_word(start), load_word(start + 8)};
    ByteWord shown[2];
    for (unsigned i = 0; i < 2; ++i) {
      const unsigned in_field = field > 8 * i ? static_cast<unsigned>(field - 8 * i) : 0;
      shown[i] = ~bytes_equal(words[i], ' ') & kHighBits & bytes_below(in_field);
    }
    length = shown[1] != 0 ? 8 + last_flagged(shown[1]) + 1 : shown[0] != 0 ? last_flagged(shown[0]) + 1 : 0;
    if (length == 0) return false;
    for (unsigned i = 0; i < 2; ++i) {
      const unsigned in_name = length > 8 * i ? static_cast<unsigned>(length - 8 * i) : 0;
      if (((zero_bytes(words[i]) | bytes_equal(words[i], kDosPathSeparator)) & bytes_below(in_name)) != 0)
        return false;
    }
  } else {
    while (length > 0 && start[length - 1] == ' ') --length;
    if (length == 0) return false;
    for (std::size_t i = 0; i < length; ++i)
      if (start[i] == '\0' || start[i] == kDosPathSeparator) return false;
  }
  *name = std::string_view(start, length);
  return true;
}

}  // namespace

bool read_usual_file_line(std::string_view line, UsualFileLine* fields) {
  const char* text = line.data();
  const std::size_t size = line.size();
  if (size < kShortestUsualLine) return false;
  const std::size_t last_tab = size - kUsualTimeSize - 1;
  if (text[last_tab] != '\t' || !read_usual_time(text + last_tab + 1, &fields->time)) return false;
  const ByteWord number = load_word(text);
  const ByteWord number_tabs = bytes_equal(number, '\t');
  if (number_tabs == 0) return false;
  const unsigned first_tab = first_flagged(number_tabs);
  if (first_tab == 0 || (digit_bytes(number) & kHighBits & bytes_below(first_tab)) != (kHighBits & bytes_below(first_tab)))
    return false;
  // The size's digits end at the last tab; the tab before them begins it.
  const ByteWord size_word = load_word(text + last_tab - 8);
  const ByteWord size_tabs = bytes_equal(size_word, '\t');
  if (size_tabs == 0) return false;
  const unsigned size_tab_at = last_flagged(size_tabs);
  const unsigned size_digits = 7 - size_tab_at;
  const std::size_t size_tab = last_tab - 8 + size_tab_at;
  const ByteWord size_digit_flags = kHighBits & ~bytes_below(size_tab_at + 1);
  if (size_digits == 0 || size_tab <= first_tab || (digit_bytes(size_word) & size_digit_flags) != size_digit_flags ||
      !read_usual_name(text, first_tab, size_tab, &fields->name))
    return false;
  fields->number = leading_digits_value(number, first_tab);
  fields->size = trailing_digits_value(size_word, size_digits);
  return true;
}

// ---- Headers ----

bool read_usual_header(std::string_view line, bool is_deeper, UsualHeader* header) {
  if (line.find('\0') != std::string_view::npos) return false;
  const std::size_t tab = line.rfind('\t');
  if (tab == std::string_view::npos || !read_listed_number(line.substr(tab + 1), &header->total)) return false;
  const std::string_view path = trim_blanks_after(line.substr(0, tab));
  if (path.empty()) return false;
  std::size_t start = 0;
  std::uint32_t depth = 1;
  for (std::size_t end; (end = path.find(kPathJoinEnd, start)) != std::string_view::npos; start = end + 1, ++depth) {
    if (!is_deeper || end <= start + 1 || path[end - 1] != kPathJoinStart) return false;
  }
  const std::string_view name = path.substr(start);
  if ((is_deeper && depth < 2) || name.empty() || name.find(kDosPathSeparator) != std::string_view::npos) return false;
  header->path = path;
  header->parent_path = is_deeper ? path.substr(0, start - 2) : std::string_view();
  header->name = name;
  header->depth = is_deeper ? depth : 0;
  return true;
}
