// Tests of the changes of offset read from a zone's rules and files,
// against the host's own local times.
#include "dos/host/zone_changes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <string>

#include "dos/host/civil_days.h"
#include "scoped_env.h"

namespace {

// Local time less t, as the host has it.
long long host_offset(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  return days_from_civil(local.tm_year + 1900LL, local.tm_mon + 1, local.tm_mday) * 86400 +
         local.tm_hour * 3600LL + local.tm_min * 60LL + local.tm_sec - t;
}

std::vector<std::int64_t> changes_of(const char* zone) {
  const ScopedEnv tz("TZ", zone);
  HostArray<std::int64_t> changes;
  if (!read_zone_changes(&changes)) return {-1};
  return std::vector<std::int64_t>(changes.data(), changes.data() + changes.size());
}

// Every change of offset the host makes, hour by hour over 25 years, is one
// the zone's rules list: for zone files (leap seconds too) and for rules
// alone. Every change a rule lists is one the host makes; a zone file may
// also hold transitions that change nothing (where its 32-bit times end, or
// its leap seconds are known until).
TEST(ZoneChangesTest, TheChangesTheHostMakes) {
  const struct {
    const char* zone;
    bool is_rule;
  } zones[] = {
      {"Europe/Helsinki", false},
      {"Australia/Lord_Howe", false},
      {"America/Sao_Paulo", false},
      {"right/Europe/Paris", false},
      {"EET-2EEST,M3.5.0/3,M10.5.0/4", true},
      {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", true},
      {"EST5EDT,M3.2.0/-1,M11.1.0/26", true},
      {"AAA3BBB,M3.5.0/-166,M10.5.0/167", true},
      {"STD0DST-1,J60/1,J60/20", true},
      {"STD0DST-1,J1/0,J365/23", true},
      {"STD0DST-1,59/0,J60", true},
  };
  for (const auto& z : zones) {
    SCOPED_TRACE(z.zone);
    const std::vector<std::int64_t> changes = changes_of(z.zone);
    ASSERT_NE(changes, std::vector<std::int64_t>{-1});
    const ScopedEnv tz("TZ", z.zone);
    constexpr std::time_t kFrom = 1'420'070'400, kTo = 2'208'988'800;  // 2015 to 2040
    for (std::time_t t = kFrom; t < kTo; t += 3600) {
      if (host_offset(t) == host_offset(t + 3600)) continue;
      const auto next = std::upper_bound(changes.begin(), changes.end(), t);
      EXPECT_TRUE(next != changes.end() && *next <= t + 3600) << "a change after " << t << " not listed";
    }
    for (const std::int64_t change : changes) {
      if (!z.is_rule || change < kFrom || change > kTo) continue;
      EXPECT_NE(host_offset(change - 1), host_offset(change + 1)) << change << " is no change";
    }
  }
  // The changes of a rule fall where the host puts them.
  const std::vector<std::int64_t> helsinki = changes_of("EET-2EEST,M3.5.0/3,M10.5.0/4");
  const std::int64_t in_2023[] = {1'679'792'400, 1'698'541'200};  // 26 March and 29 October, 01:00 UTC
  EXPECT_TRUE(std::includes(helsinki.begin(), helsinki.end(), std::begin(in_2023), std::end(in_2023)));
}

// Zones without changes, and zones whose changes cannot be known for certain:
// daylight time whose changes the host reads from another zone file, a rule
// the host would read otherwise than as written, a name that is no zone.
TEST(ZoneChangesTest, FixedZonesAndZonesNotKnownForCertain) {
  const struct {
    const char* zone;
    std::vector<std::int64_t> changes;
  } cases[] = {
      {"", {}},
      {":", {}},
      {"UTC0", {}},
      {"<+0545>-5:45", {}},
      {"Etc/GMT+5", {}},
      {"STD0DST-1", {-1}},
      {"STD0DST-1,", {-1}},
      {"STD0DST-1,M3.2.0,M11.1.0 ", {-1}},
      {"STD0DST-1,M3.2.0,M13.1.0", {-1}},
      {"UT0", {-1}},  // a name of two letters
      {"Europe/Nowhere", {-1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zone);
    EXPECT_EQ(changes_of(c.zone), c.changes);
  }
}

}  // namespace
