// File times packed as DOS packs them, and shown as the listing and ISO 8601
// show them.
#include "kept/listed_time.h"

#include <cstdio>

#include "format/listing_format.h"

namespace {

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

}  // namespace

int month_of_name(std::string_view name) {
  if (name == kUnknownMonth) return 0;
  for (int month = 1; month <= 12; ++month)
    if (name == kMonthNames[month - 1]) return month;
  return -1;
}

ListedTime unpack_listed_time(std::uint16_t write_time, std::uint16_t write_date) {
  return {(write_date >> 9) + 1980, (write_date >> 5) & 0x0F, write_date & 0x1F, write_time >> 11,
          (write_time >> 5) & 0x3F};
}

void pack_listed_time(const ListedTime& time, std::uint16_t* write_time, std::uint16_t* write_date) {
  *write_time = static_cast<std::uint16_t>(time.hour << 11 | time.minute << 5);
  *write_date = static_cast<std::uint16_t>((time.year - 1980) << 9 | time.month << 5 | time.day);
}

bool is_real_time(const ListedTime& time) {
  return time.hour < 24 && time.minute < 60 && time.month >= 1 && time.month <= 12 &&
         time.day >= 1 && time.day <= days_in_month(time.year, time.month);
}

// Days from 1980-01-01 by whole years, then whole months.
std::int64_t minutes_since_1980(const ListedTime& time) {
  const auto leap_years_before = [](std::int64_t year) { return (year - 1) / 4 - (year - 1) / 100 + (year - 1) / 400; };
  std::int64_t days = 365 * std::int64_t{time.year - 1980} + leap_years_before(time.year) - leap_years_before(1980);
  for (int month = 1; month < time.month; ++month) days += days_in_month(time.year, month);
  days += time.day - 1;
  return (days * 24 + time.hour) * 60 + time.minute;
}

// By hand: an export writes one for every file of a drive, and printf would
// be most of its cost. A real time's fields all have their two or four digits.
void append_iso_time(const ListedTime& time, char separator, std::string* text) {
  const auto digit = [](int value) { return static_cast<char>('0' + value % 10); };
  const char formatted[] = {digit(time.year / 1000), digit(time.year / 100), digit(time.year / 10),
                            digit(time.year),        '-',                    digit(time.month / 10),
                            digit(time.month),       '-',                    digit(time.day / 10),
                            digit(time.day),         separator,              digit(time.hour / 10),
                            digit(time.hour),        ':',                    digit(time.minute / 10),
                            digit(time.minute)};
  text->append(formatted, sizeof formatted);
}

// The clock and the month as a file line shows them.
void append_listing_time(const ListedTime& time, std::string* text) {
  std::uint16_t write_time = 0;
  std::uint16_t write_date = 0;
  pack_listed_time(time, &write_time, &write_date);
  const FileLineFields shown = file_line_fields(0, "", 0, write_time, write_date);
  char formatted[48];
  const int length = std::snprintf(formatted, sizeof formatted, "%d:%02d%s %s %02d, %d", shown.hour,
                                   shown.minute, shown.suffix, shown.month, shown.day, shown.year);
  text->append(formatted, static_cast<std::size_t>(length));
}
