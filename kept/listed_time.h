// The time and date of a file line, packed as DOS packs them, and the forms
// they are shown in: the listing's own, and ISO 8601 for scripts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A file's last write as a listing shows it, to the minute. Not every one
// is a real clock time: DOS shows the hours 25-31 it never writes as 1pm to
// 7pm past 12pm, minutes up to 63, day 0, and a month it has no name for.
struct ListedTime {
  int year;    // 1980-2107
  int month;   // 1-12; 0 where the listing shows ??? for a month it has no name for
  int day;     // 0-31
  int hour;    // 0-31
  int minute;  // 0-63
};

// The month a listing's three-letter name stands for (Jan 1 ... Dec 12), 0
// for ???, and -1 for any other text.
int month_of_name(std::string_view name);

ListedTime unpack_listed_time(std::uint16_t write_time, std::uint16_t write_date);

// Packs time as DOS does (seconds 0); every field must be within its range above.
void pack_listed_time(const ListedTime& time, std::uint16_t* write_time, std::uint16_t* write_date);

// Whether time is a moment a clock and a calendar can show.
bool is_real_time(const ListedTime& time);

// The minutes from 1980-01-01 00:00 to a real time, as its clock and
// calendar count them: the difference of two is how far one moved.
std::int64_t minutes_since_1980(const ListedTime& time);

// Appends 2026-12-25T11:49 (separator 'T'), or 2026-12-25 11:49 (' '); only
// for a real time.
void append_iso_time(const ListedTime& time, char separator, std::string* text);

// Appends the time as the listing shows it, with one blank before the
// month: 1:07pm Dec 25, 2026.
void append_listing_time(const ListedTime& time, std::string* text);
