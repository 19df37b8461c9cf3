// How host facts read as DOS ones: attribute bits and packed times.
#include "dos/host/host_attributes.h"

#include <sys/stat.h>

#include "dos/find_entry.h"

namespace {

constexpr int kFirstDosYear = 1980;
// The year is stored as an offset from 1980 in the seven bits above bit 8 of the date, so 1980 +
// 127 is the last that fits.
constexpr int kLastDosYear = 2107;

std::uint16_t pack_time(int hours, int minutes, int seconds) {
  return static_cast<std::uint16_t>(hours << 11 | minutes << 5 | seconds / 2);
}

std::uint16_t pack_date(int year, int month, int day) {
  return static_cast<std::uint16_t>((year - kFirstDosYear) << 9 | month << 5 | day);
}

}  // namespace

// Directory, archive and system exclude one another, so no result has every bit set:
// host_directory.cc relies on this to mark left-out entries with 0xFF.
std::uint8_t host_attributes(mode_t mode, bool is_dot_name) {
  std::uint8_t attributes = 0;
  if (S_ISDIR(mode)) attributes |= ATTR_DIRECTORY;
  if (S_ISREG(mode)) attributes |= ATTR_ARCHIVE;
  if (!S_ISDIR(mode) && !S_ISREG(mode)) attributes |= ATTR_SYSTEM;
  if (is_dot_name) attributes |= ATTR_HIDDEN;
  if ((mode & S_IWUSR) == 0) attributes |= ATTR_READ_ONLY;
  return attributes;
}

void pack_dos_time(const std::tm& local, std::uint16_t* write_time, std::uint16_t* write_date) {
  const int year = local.tm_year + 1900;
  // The year is tested before any other field is used: where the clock cannot convert a time,
  // set_write_time fills in only tm_year, with 0 or 1000, and month and day stay zero.
  if (year < kFirstDosYear) {
    *write_time = pack_time(0, 0, 0);
    *write_date = pack_date(kFirstDosYear, 1, 1);
  } else if (year > kLastDosYear) {
    *write_time = pack_time(23, 59, 58);
    *write_date = pack_date(kLastDosYear, 12, 31);
  } else {
    // A leap second (60) would overflow the two-second field.
    const int seconds = local.tm_sec > 59 ? 59 : local.tm_sec;
    *write_time = pack_time(local.tm_hour, local.tm_min, seconds);
    *write_date = pack_date(year, local.tm_mon + 1, local.tm_mday);
  }
}
