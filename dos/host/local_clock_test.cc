#include "dos/host/local_clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "dos/host/host_calls.h"
#include "scoped_env.h"

namespace {

// The clock must agree with the host's own conversion to the second, also
// across changes of offset (whole hours, half hours, odd offsets).
TEST(LocalClockTest, AgreesWithTheHostAcrossOffsetChanges) {
  const char* zones[] = {
      "UTC0",
      "EET-2EEST,M3.5.0/3,M10.5.0/4",                 // Helsinki
      "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0",         // a half-hour change
      "<+0545>-5:45",                                 // an odd fixed offset
      "PST8PDT,M3.2.0,M11.1.0",
  };
  for (const char* zone : zones) {
    SCOPED_TRACE(zone);
    const ScopedEnv tz("TZ", zone);
    LocalClock clock;
    // Steps just under ten minutes over a year land several times inside
    // every hour in which the offset changes; a few far times follow.
    for (std::time_t t = 1'670'000'000; t < 1'702'000'000; t += 599) {
      std::tm expected{}, actual{};
      ASSERT_NE(localtime_r(&t, &expected), nullptr);
      ASSERT_TRUE(clock.to_local(t, &actual));
      ASSERT_EQ(actual.tm_year, expected.tm_year) << t;
      ASSERT_EQ(actual.tm_mon, expected.tm_mon) << t;
      ASSERT_EQ(actual.tm_mday, expected.tm_mday) << t;
      ASSERT_EQ(actual.tm_hour, expected.tm_hour) << t;
      ASSERT_EQ(actual.tm_min, expected.tm_min) << t;
      ASSERT_EQ(actual.tm_sec, expected.tm_sec) << t;
    }
    for (std::time_t t : {std::time_t{0}, std::time_t{-1}, std::time_t{-86401}, std::time_t{315532800},
                          std::time_t{4354819199}, std::time_t{951782400}}) {
      std::tm expected{}, actual{};
      ASSERT_NE(localtime_r(&t, &expected), nullptr);
      ASSERT_TRUE(clock.to_local(t, &actual));
      EXPECT_EQ(actual.tm_year * 10000 + actual.tm_mon * 100 + actual.tm_mday,
                expected.tm_year * 10000 + expected.tm_mon * 100 + expected.tm_mday) << t;
      EXPECT_EQ(actual.tm_hour * 3600 + actual.tm_min * 60 + actual.tm_sec,
                expected.tm_hour * 3600 + expected.tm_min * 60 + expected.tm_sec) << t;
    }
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
        std::tm expected{}, actual{};
        if (localtime_r(&t, &expected) == nullptr || !clock.to_local(t, &actual) ||
            std::make_tuple(actual.tm_year, actual.tm_mon, actual.tm_mday, actual.tm_hour,
                            actual.tm_min, actual.tm_sec) !=
                std::make_tuple(expected.tm_year, expected.tm_mon, expected.tm_mday,
                                expected.tm_hour, expected.tm_min, expected.tm_sec))
          ++mismatches[i];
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
  void* (*real_reallocate)(void*, std::size_t) = host_reallocate;
  host_reallocate = [](void*, std::size_t) -> void* { return nullptr; };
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
  host_reallocate = real_reallocate;
}

}  // namespace
