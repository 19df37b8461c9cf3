// Local time for file times, asked of the host's zone rules once per day
// of time met rather than once per file, where that gives what the host
// gives for every time; one clock serves every thread that reads directories.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>

#include "dos/host/host_lock.h"

class LocalClock {
 public:
  // Loads the zone (TZ applies) once: the one tzset of a host. Where the
  // zone's changes of offset are not known to come two days apart at least,
  // or the memory for its cache is refused, times are asked of the host one
  // by one.
  LocalClock();
  ~LocalClock();
  LocalClock(const LocalClock&) = delete;
  LocalClock& operator=(const LocalClock&) = delete;

  // The broken-down local time of t, as localtime_r gives it: year, month,
  // day, hour, minute and second are set. False when the host calendar
  // cannot hold t, and for any t beyond a billion years either way, which no
  // calendar of files needs. Any number of threads may ask at once.
  bool to_local(std::time_t t, std::tm* local);

  // Whether times are read from the cache of days, rather than asked one by one.
  bool is_day_cached() const { return is_day_cached_; }

 private:
  // Each slot holds what one UTC day is offset from UTC by, leap seconds
  // counted (local time less the time since the epoch), and whether that
  // holds all day: a day in which it changes, or that ends in a leap second,
  // is not uniform, and its times are asked one by one. A slot is one word,
  // written whole: threads that meet the same day at once find the same
  // offset, and whichever stores last stores what the other did.
  using Slot = std::atomic<std::uint64_t>;
  static constexpr std::size_t kCachedDays = 1 << 14;  // some 45 years
  static constexpr std::size_t kDaysPerPart = 512;     // a page of them
  // Direct-mapped by day, so that decades of file times fit; each part is
  // allocated when a day of it is first met, since a drive's times often
  // span a few years only.
  std::atomic<Slot*> parts_[kCachedDays / kDaysPerPart] = {};
  bool is_day_cached_ = false;  // set before any thread asks, never changed
  // Held while a day is asked of the host: the C library's own lock of the
  // zone, which every thread would otherwise sleep on in turn, is then
  // never fought for, and threads that meet the same day at once ask once.
  HostMutex asking_mutex_;
  Slot* slot_of(long long day);
  bool fill_slot(Slot* slot, long long day, std::uint64_t* word);
};
