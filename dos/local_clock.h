// Local time for file times, asked of the host's zone rules once per hour
// of time met rather than once per file.
#pragma once

#include <array>
#include <ctime>

class LocalClock {
 public:
  LocalClock();  // loads the zone (TZ applies) once

  // The broken-down local time of t: year, month, day, hour, minute and
  // second are set. False when the host calendar cannot hold t.
  bool to_local(std::time_t t, std::tm* local);

 private:
  // What one hour of time is offset from UTC by; an hour in which the
  // offset changes is not uniform, and its times are asked one by one.
  struct HourOffset {
    long long hour = -1;  // hours since the epoch; -1 (an hour before 1970) marks an empty slot
    long offset_seconds = 0;
    bool is_uniform = false;
  };
  std::array<HourOffset, 256> hours_{};
};
