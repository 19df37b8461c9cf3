// Local time for file times, asked of the host's zone rules once per day.
#include "dos/host/local_clock.h"

#include <cstdlib>
#include <new>

namespace {

constexpr long long kSecondsPerDay = 86400;
constexpr long kMostOffsetKept = (1L << 20) - 1;  // what DayOffset holds: twelve days
// Times are refused beyond this, before any arithmetic on them, so that no
// sum below can overflow (a file's mtime may be anything up to 2^63).
constexpr std::time_t kFarthestTime = std::time_t{1} << 55;

long long floor_div(long long a, long long b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

// A cache slot's word: the day (days since the epoch, 42 bits), its offset
// (21 bits) and whether the offset holds all day. A day before 1970 is
// never kept: -1 marks an empty slot.
struct DayOffset {
  long long day;
  long offset_seconds;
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
  const auto offset = static_cast<std::int64_t>((word >> 1 & kOffsetMask) << (64 - kOffsetBits));
  return {static_cast<std::int64_t>(word) >> kDayShift,
          static_cast<long>(offset >> (64 - kOffsetBits)), (word & 1) != 0};
}

// The civil date of a day count since 1970-01-01, in the proleptic
// Gregorian calendar (the well-known days-to-civil algorithm).
void civil_from_days(long long days, std::tm* out) {
  days += 719468;
  const long long era = floor_div(days, 146097);
  const long long day_of_era = days - era * 146097;
  const long long year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const long long day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const long long month_index = (5 * day_of_year + 2) / 153;  // March is 0
  out->tm_mday = static_cast<int>(day_of_year - (153 * month_index + 2) / 5 + 1);
  out->tm_mon = static_cast<int>(month_index < 10 ? month_index + 2 : month_index - 10);
  out->tm_year = static_cast<int>(year_of_era + era * 400 + (out->tm_mon <= 1 ? 1 : 0) - 1900);
}

}  // namespace

LocalClock::LocalClock() { tzset(); }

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
    Slot* fresh = host_allocate_array<Slot>(nullptr, kDaysPerPart);
    if (fresh == nullptr) return nullptr;
    for (std::size_t i = 0; i < kDaysPerPart; ++i) new (&fresh[i]) Slot(packed({-1, 0, false}));
    if (part.compare_exchange_strong(slots, fresh, std::memory_order_acq_rel))
      slots = fresh;
    else
      std::free(fresh);  // another thread's came first; slots is that one
  }
  return &slots[index % kDaysPerPart];
}

bool LocalClock::to_local(std::time_t t, std::tm* local) {
  if (t > kFarthestTime || t < -kFarthestTime) return false;
  const long long day = floor_div(t, kSecondsPerDay);
  Slot* slot = slot_of(day);
  if (slot == nullptr) return localtime_r(&t, local) != nullptr;
  DayOffset cached = unpacked(slot->load(std::memory_order_relaxed));
  if (cached.day != day || day < 0) {
    // Both ends of the day: where their offsets differ, a change of offset
    // falls inside it. No zone changes its offset and back within a day.
    const std::time_t first = static_cast<std::time_t>(day * kSecondsPerDay);
    const std::time_t last = first + static_cast<std::time_t>(kSecondsPerDay - 1);
    std::tm at_first{}, at_last{};
    if (localtime_r(&first, &at_first) == nullptr || localtime_r(&last, &at_last) == nullptr)
      return localtime_r(&t, local) != nullptr;
    // An offset too large to keep (none a zone has) is asked time by time.
    const bool fits = at_first.tm_gmtoff >= -kMostOffsetKept && at_first.tm_gmtoff <= kMostOffsetKept;
    cached = {day, fits ? at_first.tm_gmtoff : 0, fits && at_first.tm_gmtoff == at_last.tm_gmtoff};
    slot->store(packed(cached), std::memory_order_relaxed);
  }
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
