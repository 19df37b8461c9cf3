// Tests of the local clock's day cache against localtime_r: across changes
// of offset, in every zone of the machine, shared by threads, far times, and
// without memory.
#include "dos/host/local_clock.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <iomanip>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "dos/host/zone_changes.h"
#include "dos/host_calls.h"
#include "scoped_env.h"
#include "scoped_host_calls.h"
#include "temp_dir.h"

namespace {

// The clock's time of t against the host's own, to the second.
::testing::AssertionResult same_as_host(LocalClock* clock, std::time_t t) {
  std::tm expected{}, actual{};
  if (localtime_r(&t, &expected) == nullptr) return ::testing::AssertionSuccess();  // none to agree with
  if (!clock->to_local(t, &actual)) return ::testing::AssertionFailure() << "no time for " << t;
  const auto fields = [](const std::tm& tm) {
    return std::make_tuple(tm.tm_year, tm.tm_mon, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  };
  if (fields(actual) == fields(expected)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "at " << t << ": " << std::put_time(&actual, "%F %T")
                                       << " where the host has " << std::put_time(&expected, "%F %T");
}

// The clock must agree with the host's own conversion to the second, also
// across changes of offset (whole hours, half hours, odd offsets) and for
// rules whose changes come too close for a cache of days, which it asks the
// host for time by time.
TEST(LocalClockTest, AgreesWithTheHostAcrossOffsetChanges) {
  const struct {
    const char* zone;
    bool is_day_cached;
  } zones[] = {
      {"UTC0", true},
      {"EET-2EEST,M3.5.0/3,M10.5.0/4", true},          // Helsinki
      {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", true},  // a half-hour change
      {"<+0545>-5:45", true},                          // an odd fixed offset
      {"PST8PDT,M3.2.0,M11.1.0", true},
      {"EST5EDT,M3.2.0/-1,M11.1.0/26", true},          // changes at times before and past the day
      {"Europe/Helsinki", true},
      {"right/UTC", true},                             // leap seconds counted
      {"STD0DST-1,J60/1,J60/20", false},               // daylight time for a part of one day
      {"STD0DST-1,J1/0,J365/23", false},               // standard time for an hour at the new year
      {"STD0DST-1", false},                            // its changes come from another zone file
  };
  for (const auto& z : zones) {
    SCOPED_TRACE(z.zone);
    const ScopedEnv tz("TZ", z.zone);
    LocalClock clock;
    EXPECT_EQ(clock.is_day_cached(), z.is_day_cached);
    // Steps just under ten minutes over a year land several times inside
    // every hour in which the offset changes; a few far times follow.
    for (std::time_t t = 1'670'000'000; t < 1'705'000'000; t += 599) ASSERT_TRUE(same_as_host(&clock, t));
    for (std::time_t t : {std::time_t{0}, std::time_t{-1}, std::time_t{-86401}, std::time_t{315532800},
                          std::time_t{4354819199}, std::time_t{951782400}})
      EXPECT_TRUE(same_as_host(&clock, t));
  }
}

// Every zone the machine has, at and around each of its changes (its
// transitions, its leap seconds and those of the rule it ends with) up to
// the last year DOS can date: the cache never gives other than the host.
TEST(LocalClockTest, EveryZoneOfTheMachineAgreesWithTheHostAtItsChanges) {
  const std::string zone_dir = "/usr/share/zoneinfo";
  std::error_code error;
  std::set<std::pair<dev_t, ino_t>> seen;
  int zone_count = 0;
  for (auto it = std::filesystem::recursive_directory_iterator(zone_dir, error);
       it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    struct stat info {};
    if (!it->is_regular_file(error) || it->is_symlink(error) || stat(it->path().c_str(), &info) != 0 ||
        !seen.insert({info.st_dev, info.st_ino}).second || read_file(it->path()).rfind("TZif", 0) != 0)
      continue;
    const std::string zone = it->path().lexically_relative(zone_dir);
    SCOPED_TRACE(zone);
    ++zone_count;
    const ScopedEnv tz("TZ", zone);
    LocalClock clock;
    HostArray<std::int64_t> changes;
    ASSERT_TRUE(read_zone_changes(&changes));
    constexpr std::time_t kLastDosTime = 4354819199;  // 2107-12-31 23:59:59 UTC
    for (std::size_t i = 0; i < changes.size() && changes[i] <= kLastDosTime; ++i) {
      for (const std::time_t near : {-86401, -86400, -3601, -1, 0, 1, 3599, 86399, 86400})
        ASSERT_TRUE(same_as_host(&clock, static_cast<std::time_t>(changes[i]) + near));
    }
  }
  if (zone_count == 0) {
    const char* ci = std::getenv("CI");
    if (ci != nullptr && std::string(ci) == "true") FAIL() << "no zones in " << zone_dir;
    GTEST_SKIP() << "no zones in " << zone_dir << " on this machine";
  }
}

// Every thread reading a drive converts with the host's one clock: threads
// meeting the same days, and the same parts of its cache, at once all get
// the host's own conversion.
TEST(LocalClockTest, ThreadsSharingOneClockAgreeWithTheHost) {
  const ScopedEnv tz("TZ", "EET-2EEST,M3.5.0/3,M10.5.0/4");
  LocalClock clock;
  std::vector<int> mismatches(8, 0);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < mismatches.size(); ++i) {
    threads.emplace_back([&clock, &mismatches, i] {
      // Each thread its own steps over the same two years, around a change of offset.
      for (std::time_t t = 1'640'000'000 + static_cast<std::time_t>(i) * 7; t < 1'703'000'000;
           t += 3'607) {
        if (!same_as_host(&clock, t)) ++mismatches[i];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(mismatches.size(), 0));
}

// A file's mtime may be anything a 64-bit count holds; beyond what any
// calendar of files needs the clock declines, before any arithmetic on it.
TEST(LocalClockTest, TimesFarBeyondAnyCalendarAreDeclined) {
  LocalClock clock;
  for (std::time_t t : {std::numeric_limits<std::time_t>::max(),
                        std::numeric_limits<std::time_t>::min(),
                        std::numeric_limits<std::time_t>::max() - 86399,
                        std::numeric_limits<std::time_t>::min() + 86399}) {
    SCOPED_TRACE(t);
    std::tm local{};
    EXPECT_FALSE(clock.to_local(t, &local));
  }
}

// A clock refused the memory for its cache still gives every time right,
// asking the host each time.
TEST(LocalClockTest, WithoutMemoryForItsCacheTimesAreStillRight) {
  const ScopedEnv tz("TZ", "EET-2EEST,M3.5.0/3,M10.5.0/4");
  LocalClock clock;
  const ScopedHostCalls restored;
  base_calls.reallocate = [](void* block, std::size_t size, Heap heap) -> void* {
    return heap == Heap::kHost ? nullptr : program_base_calls.reallocate(block, size, heap);
  };
  for (std::time_t t : {std::time_t{0}, std::time_t{1'679'792'400}, std::time_t{1'698'541'199}}) {
    std::tm expected{}, actual{};
    ASSERT_NE(localtime_r(&t, &expected), nullptr);
    EXPECT_TRUE(clock.to_local(t, &actual));
    EXPECT_EQ(std::make_tuple(actual.tm_year, actual.tm_mon, actual.tm_mday, actual.tm_hour,
                              actual.tm_min, actual.tm_sec),
              std::make_tuple(expected.tm_year, expected.tm_mon, expected.tm_mday,
                              expected.tm_hour, expected.tm_min, expected.tm_sec))
        << t;
  }
}

}  // namespace
