// Local time for file times, asked of the host's zone rules once per day.
#include "dos/host/local_clock.h"

#include <cstdlib>
#include <new>

#include "base/growing_array.h"
#include "dos/host/civil_days.h"
#include "dos/host/zone_changes.h"

namespace {

constexpr long long kSecondsPerDay = 86400;
constexpr long kMostOffsetKept = (1L << 20) - 1;  // what a slot holds: twelve days
// Times are refused beyond this, before any arithmetic on them, so that no
// sum below can overflow (a file's mtime may be anything up to 2^63).
constexpr std::time_t kFarthestTime = std::time_t{1} << 55;
// A day of the cache is right when its two ends agree only if no two
// changes of offset fall within it; a margin of a day more allows for
// nothing but zones whose changes come months apart.
constexpr std::int64_t kLeastChangeGap = 2 * kSecondsPerDay;

// A cache slot's word: the day (days since the epoch, 42 bits), its offset
// (21 bits) and whether the offset holds all day. A day before 1970 is
// never kept: -1 marks an empty slot.
struct DayOffset {
  long long day;
  long long offset_seconds;
  bool is_uniform;
};
constexpr int kOffsetBits = 21;
constexpr std::uint64_t kOffsetMask = (std::uint64_t{1} << kOffsetBits) - 1;
constexpr int kDayShift = kOffsetBits + 1;

std::uint64_t packed(const DayOffset& day_offset) {
  return static_cast<std::uint64_t>(day_offset.day) << kDayShift |
         (static_cast<std::uint64_t>(day_offset.offset_seconds) & kOffsetMask) << 1 |
         static_cast<std::uint64_t>(day_offset.is_uniform);
}

DayOffset unpacked(std::uint64_t word) {
  // The offset's sign bit moved to the word's top, and shifted back down.
  const auto offset = static_cast<std::int64_t>((word >> 1 & kOffsetMask) << (64 - kOffsetBits));
  return {static_cast<std::int64_t>(word) >> kDayShift, offset >> (64 - kOffsetBits),
          (word & 1) != 0};
}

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

// The offset of day, asked of the host at both of its ends; false when the
// host cannot tell.
bool ask_day_offset(long long day, DayOffset* day_offset) {
  // Where their offsets differ, a change of offset falls inside the day;
  // the zone has no two changes within one day.
  const std::time_t first = static_cast<std::time_t>(day * kSecondsPerDay);
  const std::time_t last = first + static_cast<std::time_t>(kSecondsPerDay - 1);
  std::tm at_first{}, at_last{};
  if (localtime_r(&first, &at_first) == nullptr || localtime_r(&last, &at_last) == nullptr)
    return false;
  const long long offset = local_offset(first, at_first);
  // An offset too large to keep (none a zone has) is asked time by time.
  const bool fits = offset >= -kMostOffsetKept && offset <= kMostOffsetKept;
  // A leap second (second 60) is no offset from a time of day.
  *day_offset = {day, fits ? offset : 0,
                 fits && offset == local_offset(last, at_last) && at_first.tm_sec < 60 &&
                     at_last.tm_sec < 60};
  return true;
}

}  // namespace

LocalClock::LocalClock() {
  tzset();
  HostArray<std::int64_t> changes;
  is_day_cached_ = read_zone_changes(&changes) && are_apart(changes);
}

LocalClock::~LocalClock() {
  for (std::atomic<Slot*>& part : parts_) std::free(part.load(std::memory_order_relaxed));
}

// The cache slot of day; null when the memory for its part is refused.
// Threads that meet a part first at once each make one; one of them is kept.
LocalClock::Slot* LocalClock::slot_of(long long day) {
  const std::size_t index = static_cast<std::size_t>(day) & (kCachedDays - 1);
  std::atomic<Slot*>& part = parts_[index / kDaysPerPart];
  Slot* slots = part.load(std::memory_order_acquire);
  if (slots == nullptr) {
    Slot* fresh = reallocate_array<Slot>(nullptr, kDaysPerPart, Heap::kHost);
    if (fresh == nullptr) return nullptr;
    for (std::size_t i = 0; i < kDaysPerPart; ++i) new (&fresh[i]) Slot(packed({-1, 0, false}));
    if (part.compare_exchange_strong(slots, fresh, std::memory_order_acq_rel))
      slots = fresh;
    else
      std::free(fresh);  // another thread's came first; slots is that one
  }
  return &slots[index % kDaysPerPart];
}

// Asks the host for day's offset, one thread at a time, unless another
// thread filled the slot with it meanwhile; false when the host cannot tell.
bool LocalClock::fill_slot(Slot* slot, long long day, std::uint64_t* word) {
  const HostLock hold(asking_mutex_);
  *word = slot->load(std::memory_order_relaxed);
  if (unpacked(*word).day == day) return true;
  DayOffset asked{};
  if (!ask_day_offset(day, &asked)) return false;
  *word = packed(asked);
  slot->store(*word, std::memory_order_relaxed);
  return true;
}

bool LocalClock::to_local(std::time_t t, std::tm* local) {
  if (t > kFarthestTime || t < -kFarthestTime) return false;
  // Days before 1970 are few among files, and the empty slot's mark.
  if (!is_day_cached_ || t < 0) return localtime_r(&t, local) != nullptr;
  const long long day = floor_div(t, kSecondsPerDay);
  Slot* slot = slot_of(day);
  if (slot == nullptr) return localtime_r(&t, local) != nullptr;
  std::uint64_t word = slot->load(std::memory_order_relaxed);
  if (unpacked(word).day != day && !fill_slot(slot, day, &word))
    return localtime_r(&t, local) != nullptr;
  const DayOffset cached = unpacked(word);
  if (!cached.is_uniform) return localtime_r(&t, local) != nullptr;

  const long long seconds = static_cast<long long>(t) + cached.offset_seconds;
  const long long local_day = floor_div(seconds, kSecondsPerDay);
  const long long second_of_day = seconds - local_day * kSecondsPerDay;
  civil_from_days(local_day, local);
  local->tm_hour = static_cast<int>(second_of_day / 3600);
  local->tm_min = static_cast<int>(second_of_day / 60 % 60);
  local->tm_sec = static_cast<int>(second_of_day % 60);
  return true;
}
