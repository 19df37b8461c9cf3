// Local time for file times, asked of the host's zone rules once per day.
#include "dos/host/local_clock.h"

#include <cstdlib>

#include "dos/host/civil_days.h"
#include "dos/host/zone_changes.h"

namespace {

constexpr long long kSecondsPerDay = 86400;
constexpr long kMostOffsetKept = (1L << 20) - 1;  // what DayOffset holds: twelve days
// Times are refused beyond this, before any arithmetic on them, so that no
// sum below can overflow (a file's mtime may be anything up to 2^63).
constexpr std::time_t kFarthestTime = std::time_t{1} << 55;
// A day of the cache is right when its two ends agree only if no two
// changes of offset fall within it; a margin of a day more allows for
// nothing but zones whose changes come months apart.
constexpr std::int64_t kLeastChangeGap = 2 * kSecondsPerDay;

bool are_apart(const HostArray<std::int64_t>& changes) {
  for (std::size_t i = 1; i < changes.size(); ++i)
    if (changes[i] - changes[i - 1] < kLeastChangeGap) return false;
  return true;
}

// Local time less t, in seconds: the zone's offset, less the leap seconds
// since the epoch where the zone counts them.
long long local_offset(std::time_t t, const std::tm& local) {
  const long long local_seconds =
      days_from_civil(local.tm_year + 1900LL, local.tm_mon + 1, local.tm_mday) * kSecondsPerDay +
      local.tm_hour * 3600LL + local.tm_min * 60LL + local.tm_sec;
  return local_seconds - static_cast<long long>(t);
}

}  // namespace

LocalClock::LocalClock() {
  tzset();
  HostArray<std::int64_t> changes;
  is_day_cached_ = read_zone_changes(&changes) && are_apart(changes);
}

LocalClock::~LocalClock() {
  for (DayOffset* part : parts_) std::free(part);
}

// The cache slot of day; null when the memory for its part is refused.
LocalClock::DayOffset* LocalClock::slot_of(long long day) {
  const std::size_t index = static_cast<std::size_t>(day) & (kCachedDays - 1);
  DayOffset*& part = parts_[index / kDaysPerPart];
  if (part == nullptr) {
    part = reallocate_array<DayOffset>(nullptr, kDaysPerPart, Heap::kHost);
    if (part == nullptr) return nullptr;
    for (std::size_t i = 0; i < kDaysPerPart; ++i) part[i] = DayOffset{-1, 0, false};
  }
  return &part[index % kDaysPerPart];
}

bool LocalClock::to_local(std::time_t t, std::tm* local) {
  if (t > kFarthestTime || t < -kFarthestTime) return false;
  // Days before 1970 are few among files, and the empty slot's mark.
  if (!is_day_cached_ || t < 0) return localtime_r(&t, local) != nullptr;
  const long long day = floor_div(t, kSecondsPerDay);
  DayOffset* cached = slot_of(day);
  if (cached == nullptr) return localtime_r(&t, local) != nullptr;
  DayOffset& slot = *cached;
  if (slot.day != day) {
    // Both ends of the day: where their offsets differ, a change of offset
    // falls inside it; the zone has no two changes within one day.
    const std::time_t first = static_cast<std::time_t>(day * kSecondsPerDay);
    const std::time_t last = first + static_cast<std::time_t>(kSecondsPerDay - 1);
    std::tm at_first{}, at_last{};
    if (localtime_r(&first, &at_first) == nullptr || localtime_r(&last, &at_last) == nullptr)
      return localtime_r(&t, local) != nullptr;
    const long long offset = local_offset(first, at_first);
    // An offset too large to keep (none a zone has) is asked time by time.
    const bool fits = offset >= -kMostOffsetKept && offset <= kMostOffsetKept;
    // Both fit their bit-fields: day is 0 or more and below 2^40, as t is
    // checked above, and the offset was checked just now. GCC warns of any
    // store into a bit-field narrower than its type, whatever the value.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
    slot.day = day;
    slot.offset_seconds = fits ? offset : 0;
#pragma GCC diagnostic pop
    // A leap second (second 60) is no offset from a time of day.
    slot.is_uniform = fits && offset == local_offset(last, at_last) && at_first.tm_sec < 60 &&
                      at_last.tm_sec < 60;
  }
  if (!slot.is_uniform) return localtime_r(&t, local) != nullptr;

  const long long seconds = static_cast<long long>(t) + slot.offset_seconds;
  const long long local_day = floor_div(seconds, kSecondsPerDay);
  const long long second_of_day = seconds - local_day * kSecondsPerDay;
  civil_from_days(local_day, local);
  local->tm_hour = static_cast<int>(second_of_day / 3600);
  local->tm_min = static_cast<int>(second_of_day / 60 % 60);
  local->tm_sec = static_cast<int>(second_of_day % 60);
  return true;
}
