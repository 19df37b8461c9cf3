// When the host's zone changes its offset, read from its rules as the C
// library reads them, so that a cache of offsets can know where it holds.
//
// Sections: the POSIX TZ rule; the zone file; which zone is in effect.
#include "dos/host/zone_changes.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/handle_io.h"
#include "dos/host/civil_days.h"

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::int64_t kSecondsPerHour = 3600;
constexpr int kEpochYear = 1970;
// A 400-year cycle of the calendar, after which a rule's changes repeat,
// and a year on either side of it.
constexpr int kRuleYears = 402;

// ---- The POSIX TZ rule ----
//
// Read as strictly as the C library reads it, or stricter: whatever it
// might read otherwise is not known for certain.

// One of the two changes a rule makes every year.
struct YearlyChange {
  enum Kind { kJulian, kDayOfYear, kMonthWeekDay } kind = kMonthWeekDay;
  int day = 0;    // Jn: 1-365, leap days not counted; n: 0-365; Mm.w.d: the weekday d
  int month = 0;  // Mm.w.d only
  int week = 0;   // 1-5, 5 the last
  std::int64_t seconds = 2 * kSecondsPerHour;  // the local time of day it comes at
};

struct ZoneRule {
  std::int64_t std_offset = 0;  // seconds east of UTC
  std::int64_t dst_offset = 0;
  bool has_dst = false;
  YearlyChange start;  // of daylight time, in standard time
  YearlyChange end;    // in daylight time
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// 1 to most_digits digits; false without one, or with more than the host
// could be trusted to read alike.
bool parse_number(const char** text, int most_digits, int* number) {
  const char* p = *text;
  if (!is_digit(*p)) return false;
  *number = 0;
  for (int digits = 0; is_digit(*p); ++digits, ++p) {
    if (digits == most_digits) return false;
    *number = *number * 10 + (*p - '0');
  }
  *text = p;
  return true;
}

// hh[:mm[:ss]], in seconds; the host caps each part as it does for offsets.
bool parse_clock(const char** text, bool is_capped, std::int64_t* seconds) {
  int hours = 0, minutes = 0, secs = 0;
  if (!parse_number(text, 3, &hours)) return false;
  if ((*text)[0] == ':' && is_digit((*text)[1])) {
    ++*text;
    if (!parse_number(text, 3, &minutes)) return false;
    if ((*text)[0] == ':' && is_digit((*text)[1])) {
      ++*text;
      if (!parse_number(text, 3, &secs)) return false;
    }
  }
  if (is_capped) {
    hours = std::min(hours, 24);
    minutes = std::min(minutes, 59);
    secs = std::min(secs, 59);
  }
  *seconds = hours * kSecondsPerHour + minutes * 60 + secs;
  return true;
}

// A zone's name: three letters or more, or <...> of letters, digits and signs.
bool parse_name(const char** text) {
  const char* p = *text;
  while (is_letter(*p)) ++p;
  if (p - *text < 3) {
    if (**text != '<') return false;
    const char* start = ++*text;
    for (p = start; is_letter(*p) || is_digit(*p) || *p == '+' || *p == '-';) ++p;
    if (*p != '>' || p - start < 3) return false;
    ++p;
  }
  *text = p;
  return true;
}

// [+|-]hh[:mm[:ss]], west of UTC as written; east of UTC in *offset.
bool parse_offset(const char** text, std::int64_t* offset) {
  const bool is_east = **text == '-';
  if (**text == '+' || **text == '-') ++*text;
  std::int64_t seconds = 0;
  if (!parse_clock(text, true, &seconds)) return false;
  *offset = is_east ? seconds : -seconds;
  return true;
}

bool parse_change(const char** text, YearlyChange* change) {
  const char* p = *text;
  if (*p == 'J' || is_digit(*p)) {
    change->kind = *p == 'J' ? YearlyChange::kJulian : YearlyChange::kDayOfYear;
    if (*p == 'J') ++p;
    if (!parse_number(&p, 3, &change->day) || change->day > 365) return false;
    if (change->kind == YearlyChange::kJulian && change->day == 0) return false;
  } else if (*p == 'M') {
    ++p;
    change->kind = YearlyChange::kMonthWeekDay;
    if (!parse_number(&p, 2, &change->month) || *p++ != '.' || !parse_number(&p, 1, &change->week) ||
        *p++ != '.' || !parse_number(&p, 1, &change->day) || change->month < 1 ||
        change->month > 12 || change->week < 1 || change->week > 5 || change->day > 6)
      return false;
  } else if (*p != '\0') {
    return false;
  }  // else the host's default, kept in *change
  if (*p == '/') {
    ++p;
    const bool is_negative = *p == '-';
    if (is_negative) ++p;
    if (!parse_clock(&p, false, &change->seconds)) return false;
    if (is_negative) change->seconds = -change->seconds;
  } else if (*p != '\0' && *p != ',') {
    return false;
  }
  *text = p;
  return true;
}

// std offset [dst [offset] [,start[/time],end[/time]]]. False where the
// text is none the host reads for certain as this rule, and for daylight
// time without its changes, which the host reads from another zone file.
bool parse_rule(const char* text, ZoneRule* rule) {
  *rule = ZoneRule{};
  if (!parse_name(&text) || !parse_offset(&text, &rule->std_offset)) return false;
  if (*text == '\0') return true;
  if (!parse_name(&text)) return false;
  rule->has_dst = true;
  rule->dst_offset = rule->std_offset + kSecondsPerHour;
  if (*text != ',' && !parse_offset(&text, &rule->dst_offset)) return false;
  if (*text != ',' || text[1] == '\0') return false;
  ++text;
  rule->end.month = 11;  // the first Sunday of November, where the end is left out
  rule->end.week = 1;
  if (!parse_change(&text, &rule->start)) return false;
  if (*text == ',') ++text;
  return parse_change(&text, &rule->end) && *text == '\0';
}

bool is_leap_year(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

std::int64_t year_start(int year) { return days_from_civil(year, 1, 1) * kSecondsPerDay; }

// The days of the year before each month, and in all.
constexpr int kDaysBeforeMonth[2][13] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366}};

// The moment of a yearly change in a year from 1970 on, as the host
// computes it (Zeller's congruence for the weekday of the month's first).
std::int64_t change_in(const YearlyChange& change, int year, std::int64_t offset) {
  const int leap = is_leap_year(year) ? 1 : 0;
  std::int64_t day = 0;
  switch (change.kind) {
    case YearlyChange::kJulian:
      day = change.day - 1 + (change.day >= 60 ? leap : 0);
      break;
    case YearlyChange::kDayOfYear:
      day = change.day;
      break;
    case YearlyChange::kMonthWeekDay: {
      const int days_before = kDaysBeforeMonth[leap][change.month - 1];
      const int month_days = kDaysBeforeMonth[leap][change.month] - days_before;
      const int shifted_month = (change.month + 9) % 12 + 1;
      const int zeller_year = change.month <= 2 ? year - 1 : year;
      const int century = zeller_year / 100, of_century = zeller_year % 100;
      int first_weekday = ((26 * shifted_month - 2) / 10 + 1 + of_century + of_century / 4 +
                           century / 4 - 2 * century) % 7;
      if (first_weekday < 0) first_weekday += 7;
      int day_of_month = change.day - first_weekday;
      if (day_of_month < 0) day_of_month += 7;
      for (int week = 1; week < change.week && day_of_month + 7 < month_days; ++week) day_of_month += 7;
      day = days_before + day_of_month;
      break;
    }
  }
  return year_start(year) + day * kSecondsPerDay - offset + change.seconds;
}

// Whether t is in daylight time by the year's two changes; where daylight
// time starts later in the year than it ends, it spans the turn of the year.
bool is_daylight(std::int64_t t, std::int64_t start, std::int64_t end) {
  return start > end ? t < end || t >= start : t >= start && t < end;
}

// The changes the rule makes after the moment after, year by year from
// first_year on. The host works out each year's changes for the times of
// that year alone, so a change can also fall at the turn of a year.
bool add_rule_changes(const ZoneRule& rule, int first_year, std::int64_t after,
                      HostArray<std::int64_t>* changes) {
  if (!rule.has_dst || rule.std_offset == rule.dst_offset) return true;
  bool was_daylight = false;
  for (int year = first_year; year < first_year + kRuleYears; ++year) {
    const std::int64_t start = year_start(year), end = year_start(year + 1);
    const std::int64_t to_daylight = change_in(rule.start, year, rule.std_offset);
    const std::int64_t to_standard = change_in(rule.end, year, rule.dst_offset);
    const bool is_daylight_at_start = is_daylight(start, to_daylight, to_standard);
    if (year > first_year && is_daylight_at_start != was_daylight && start > after &&
        !changes->push_back(start))
      return false;
    for (const std::int64_t change : {std::min(to_daylight, to_standard), std::max(to_daylight, to_standard)})
      if (change >= start && change < end && change > after && !changes->push_back(change)) return false;
    was_daylight = is_daylight(end - 1, to_daylight, to_standard);
  }
  return true;
}

int year_of(std::int64_t t) {
  std::tm date{};
  civil_from_days(floor_div(t, kSecondsPerDay), &date);
  return date.tm_year + 1900;
}

// ---- The zone file ----

constexpr std::size_t kMostZoneFileBytes = std::size_t{1} << 20;  // zone files are a few KiB
constexpr std::size_t kMostRuleChars = 255;

// The big-endian fields of a zone file, read while they last.
class ZoneFields {
 public:
  ZoneFields(const char* data, std::size_t size) : at_(data), left_(size) {}

  bool skip(std::int64_t count) {
    if (count < 0 || static_cast<std::uint64_t>(count) > left_) return false;
    at_ += count;
    left_ -= static_cast<std::size_t>(count);
    return true;
  }
  // A signed field of width 1, 4 or 8 bytes.
  bool read(int width, std::int64_t* value) {
    if (left_ < static_cast<std::size_t>(width)) return false;
    std::uint64_t bits = 0;
    for (int i = 0; i < width; ++i) bits = bits << 8 | static_cast<unsigned char>(at_[i]);
    const int unused = 64 - 8 * width;
    *value = width == 1 ? static_cast<std::int64_t>(bits)
                        : static_cast<std::int64_t>(bits << unused) >> unused;
    return skip(width);
  }
  const char* at() const { return at_; }
  std::size_t left() const { return left_; }

 private:
  const char* at_;
  std::size_t left_;
};

struct ZoneCounts {
  std::int64_t ut_flags, std_flags, leaps, transitions, types, name_chars;
};

bool read_header(ZoneFields* fields, char* version, ZoneCounts* counts) {
  if (fields->left() < 44 || std::memcmp(fields->at(), "TZif", 4) != 0) return false;
  *version = fields->at()[4];
  fields->skip(20);
  for (std::int64_t* count : {&counts->ut_flags, &counts->std_flags, &counts->leaps,
                              &counts->transitions, &counts->types, &counts->name_chars})
    if (!fields->read(4, count) || *count < 0) return false;
  return counts->types > 0;
}

// The transitions and leap seconds of the zone file, then the changes of
// the rule it ends with. False where it is not as the host reads it.
bool add_file_changes(const char* data, std::size_t size, HostArray<std::int64_t>* changes) {
  ZoneFields fields(data, size);
  char version = 0;
  ZoneCounts counts{};
  if (!read_header(&fields, &version, &counts)) return false;
  int width = 4;
  if (version != '\0') {  // the same again with 64-bit times, which the host reads instead
    if (!fields.skip(counts.transitions * 5 + counts.types * 6 + counts.name_chars +
                     counts.leaps * 8 + counts.std_flags + counts.ut_flags) ||
        !read_header(&fields, &version, &counts))
      return false;
    width = 8;
  }
  std::int64_t last = INT64_MIN;
  for (std::int64_t i = 0; i < counts.transitions; ++i) {
    std::int64_t t = 0;
    if (!fields.read(width, &t) || t <= last || !changes->push_back(t)) return false;
    last = t;
  }
  for (std::int64_t i = 0; i < counts.transitions; ++i) {
    std::int64_t type = 0;
    if (!fields.read(1, &type) || type >= counts.types) return false;
  }
  for (std::int64_t i = 0; i < counts.types; ++i) {
    std::int64_t offset = 0, is_dst = 0, name = 0;
    if (!fields.read(4, &offset) || !fields.read(1, &is_dst) || !fields.read(1, &name) ||
        is_dst > 1 || name >= counts.name_chars)
      return false;
  }
  if (!fields.skip(counts.name_chars)) return false;
  for (std::int64_t i = 0; i < counts.leaps; ++i) {
    std::int64_t t = 0, correction = 0;
    if (!fields.read(width, &t) || !fields.read(4, &correction) || !changes->push_back(t)) return false;
  }
  if (!fields.skip(counts.std_flags + counts.ut_flags)) return false;
  if (width == 4) return true;

  // "\n", the rule for the times after the last transition, and a last byte.
  if (fields.left() < 2 || fields.at()[0] != '\n' || fields.left() - 2 > kMostRuleChars) return false;
  char rule_text[kMostRuleChars + 1] = {};
  std::memcpy(rule_text, fields.at() + 1, fields.left() - 2);
  if (rule_text[0] == '\0' || counts.transitions == 0) return true;  // no rule, or one never used
  if (std::strlen(rule_text) != fields.left() - 2) return false;
  ZoneRule rule;
  return parse_rule(rule_text, &rule) &&
         add_rule_changes(rule, std::max(kEpochYear, year_of(last)), last, changes);
}

enum class ZoneFile { kRead, kNone, kUnsure };

// Reads a zone file whole. kNone where there is none (or it is no zone
// file), which the host then reads TZ itself as a rule for.
ZoneFile read_zone_file(const char* host_path, HostArray<char>* bytes) {
  const int handle = open(host_path, O_RDONLY | O_CLOEXEC);
  if (handle < 0) return ZoneFile::kNone;
  ZoneFile result = ZoneFile::kRead;
  for (;;) {
    char chunk[4096];
    const ssize_t got = read_retrying(handle, chunk, sizeof chunk);
    if (got <= 0) {
      if (got < 0) result = ZoneFile::kNone;
      break;
    }
    if (bytes->size() + static_cast<std::size_t>(got) > kMostZoneFileBytes ||
        !bytes->append(chunk, static_cast<std::size_t>(got))) {
      result = ZoneFile::kUnsure;
      break;
    }
  }
  close(handle);
  if (result == ZoneFile::kRead && (bytes->size() < 4 || std::memcmp(bytes->data(), "TZif", 4) != 0))
    result = ZoneFile::kNone;
  return result;
}

// ---- Which zone is in effect ----

// The zone file the host reads for TZ: as given when it is a path, else in
// TZDIR or the host's own directory of zones.
bool zone_file_path(const char* tz, char (&host_path)[PATH_MAX]) {
  const char* zone_dir = std::getenv("TZDIR");
  if (zone_dir == nullptr || *zone_dir == '\0') zone_dir = "/usr/share/zoneinfo";
  const int length = tz[0] == '/' ? std::snprintf(host_path, sizeof host_path, "%s", tz)
                                  : std::snprintf(host_path, sizeof host_path, "%s/%s", zone_dir, tz);
  return length > 0 && static_cast<std::size_t>(length) < sizeof host_path;
}

}  // namespace

bool read_zone_changes(HostArray<std::int64_t>* changes) {
  changes->clear();
  const char* tz = std::getenv("TZ");
  if (tz != nullptr && *tz == '\0') tz = "Universal";  // as the host reads an empty TZ
  if (tz != nullptr && *tz == ':') ++tz;
  if (tz != nullptr && *tz == '\0') return true;  // UTC, with no changes
  char host_path[PATH_MAX];
  if (!zone_file_path(tz != nullptr ? tz : "/etc/localtime", host_path)) return false;
  HostArray<char> bytes;
  bool is_known = false;
  switch (read_zone_file(host_path, &bytes)) {
    case ZoneFile::kRead:
      is_known = add_file_changes(bytes.data(), bytes.size(), changes);
      break;
    case ZoneFile::kNone: {
      ZoneRule rule;
      // Without TZ nor its file the host keeps UTC.
      is_known = tz == nullptr || (parse_rule(tz, &rule) && add_rule_changes(rule, kEpochYear, INT64_MIN, changes));
      break;
    }
    case ZoneFile::kUnsure:
      break;
  }
  if (is_known) std::sort(changes->data(), changes->data() + changes->size());
  return is_known;
}
