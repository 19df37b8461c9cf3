// Local time for file times, asked of the host's zone rules once per day
// of time met rather than once per file.
#pragma once

#include <cstdint>
#include <ctime>

#include "dos/host/host_buffer.h"

class LocalClock {
 public:
  // Loads the zone (TZ applies) once: the one tzset of a host. Where the
  // memory for its cache is refused, times are asked of the host one by one.
  LocalClock();
  ~LocalClock();
  LocalClock(const LocalClock&) = delete;
  LocalClock& operator=(const LocalClock&) = delete;

  // The broken-down local time of t: year, month, day, hour, minute and
  // second are set. False when the host calendar cannot hold t, and for any
  // t beyond a billion years either way, which no calendar of files needs.
  bool to_local(std::time_t t, std::tm* local);

 private:
  // What one UTC day is offset from UTC by; a day in which the offset
  // changes is not uniform, and its times are asked one by one.
  // Packed in one word: every thread that reads directories has a clock,
  // and the days of a drive's files may span decades.
  struct DayOffset {
    std::int64_t day : 42;  // days since the epoch; -1 (a day before 1970) marks an empty slot
    std::int64_t offset_seconds : 21;
    std::uint64_t is_uniform : 1;
  };
  static_assert(sizeof(DayOffset) == 8);
  static constexpr std::size_t kCachedDays = 1 << 14;  // some 45 years
  static constexpr std::size_t kDaysPerPart = 512;     // a page of them
  // Direct-mapped by day, so that decades of file times fit; each part is
  // allocated when a day of it is first met, since a drive's times often
  // span a few years only, and each reading thread has a clock.
  DayOffset* parts_[kCachedDays / kDaysPerPart] = {};
  DayOffset* slot_of(long long day);
};
