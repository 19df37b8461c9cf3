// Tests of the directory search over a fake host: masks, the entry copied,
// nested searches, each listing closed once and never read past.
#include "dos/find_entry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "dos/dos_host.h"
#include "fake_host.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Drives find_first and find_next against a host installed for the whole process, then checks the
// names, the return codes and the host's record of listings opened and closed. The search helper
// runs one search to its end and keeps only names; tests that look at a search midway hold their
// own FindEntry, which carries the position from call to call. The last test needs no fixture: it
// installs a host that blanks reported entries, so a late read shows up as a wrong value.
class FindEntryTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so the pointer has to be set again to this
  // test's own host.
  void SetUp() override { install_dos_host(&host); }

  // The names a whole search finds, in order.
  static std::vector<std::string> search(const char* dos_pattern, std::uint8_t mask) {
    std::vector<std::string> names;
    FindEntry entry{};
    for (int rc = find_first(dos_pattern, mask, &entry); rc == 0; rc = find_next(&entry))
      names.emplace_back(entry.name);
    return names;
  }

  FakeHost host;
};

TEST_F(FindEntryTest, MasksPickTheEntriesTheSurveyWants) {
  host.add_file("C:\\PLAIN.TXT", 1);
  host.add_file("C:\\READONLY.TXT", 2, ATTR_ARCHIVE | ATTR_READ_ONLY);
  host.add_file("C:\\HIDDEN.TXT", 3, ATTR_ARCHIVE | ATTR_HIDDEN);
  host.add_file("C:\\SYSTEM.SYS", 4, ATTR_ARCHIVE | ATTR_SYSTEM);
  host.add_file("C:\\NOBITS", 5, 0);
  host.add_file("C:\\LABEL", 0, ATTR_VOLUME_LABEL);
  host.add_dir("C:\\DIR");
  host.add_dir("C:\\HIDDEN", ATTR_DIRECTORY | ATTR_HIDDEN);
  host.add_dir("C:\\DIR\\SUB");

  // Read-only and archive bits play no part in the match, while a hidden bit keeps out even a
  // directory.
  EXPECT_THAT(search("C:\\*.*", kTreeSearchMask),
              ElementsAre("PLAIN.TXT", "READONLY.TXT", "NOBITS", "DIR"));
  EXPECT_THAT(search("C:\\*.*", kFileSearchMask),
              ElementsAre("PLAIN.TXT", "READONLY.TXT", "HIDDEN.TXT", "SYSTEM.SYS", "NOBITS"));
  // A subdirectory lists its dot entries, which the root does not; being directories, they vanish
  // under the file mask below.
  EXPECT_THAT(search("C:\\DIR\\*.*", kTreeSearchMask), ElementsAre(".", "..", "SUB"));
  EXPECT_THAT(search("C:\\DIR\\*.*", kFileSearchMask), IsEmpty());
}

TEST_F(FindEntryTest, EntryFieldsAreCopied) {
  // The size is 5 * 2^30, so a copy cut to 32 bits would give 1073741824. The time 0x6DAF unpacks
  // to 13 hours, 45 minutes and 15 two-second units, 13:45:30.
  host.add_file("C:\\BIG.DAT", 5'368'709'120, ATTR_ARCHIVE | ATTR_READ_ONLY, 0x6DAF, 0x585D);
  FindEntry entry{};
  ASSERT_EQ(find_first("C:\\*.*", kFileSearchMask, &entry), 0);
  EXPECT_STREQ(entry.name, "BIG.DAT");
  EXPECT_EQ(entry.size, 5'368'709'120);
  EXPECT_EQ(entry.attributes, ATTR_ARCHIVE | ATTR_READ_ONLY);
  EXPECT_EQ(entry.write_time, 0x6DAF);
  EXPECT_EQ(entry.write_date, 0x585D);
  EXPECT_NE(find_next(&entry), 0);
}

TEST_F(FindEntryTest, NestedSearchesKeepTheirOwnPlace) {
  host.add_dir("C:\\A");
  host.add_dir("C:\\B");
  host.add_file("C:\\A\\ONE", 1);
  host.add_file("C:\\A\\TWO", 2);
  host.add_file("C:\\B\\THREE", 3);

  std::vector<std::string> seen;
  FindEntry outer{};
  for (int rc = find_first("C:\\*.*", kTreeSearchMask, &outer); rc == 0; rc = find_next(&outer)) {
    seen.emplace_back(outer.name);
    FindEntry inner{};
    const std::string pattern = std::string("C:\\") + outer.name + "\\*.*";
    for (int in = find_first(pattern.c_str(), kFileSearchMask, &inner); in == 0;
         in = find_next(&inner))
      seen.push_back(std::string(outer.name) + "\\" + inner.name);
  }
  EXPECT_THAT(seen, ElementsAre("A", "A\\ONE", "A\\TWO", "B", "B\\THREE"));
  // The host is given the pattern without its "\*.*", hence "C:" for the root, whose listing stays
  // open while the inner ones come and go.
  EXPECT_THAT(host.listings_opened, ElementsAre("C:", "C:\\A", "C:\\B"));
  EXPECT_EQ(host.listings_closed, 3);
}

TEST_F(FindEntryTest, EachFinishedSearchClosesItsListingOnce) {
  host.add_dir("C:\\EMPTY");
  host.add_file("C:\\FILE", 1);
  FindEntry entry{};

  // Nothing matches: find first itself runs out.
  EXPECT_NE(find_first("C:\\EMPTY\\*.*", kFileSearchMask, &entry), 0);
  EXPECT_EQ(host.listings_closed, 1);
  // Asking again after the end neither finds nor closes anything.
  EXPECT_NE(find_next(&entry), 0);
  // The finished search stored a null listing, so advance returns before it reaches the host.
  EXPECT_EQ(host.listings_closed, 1);

  ASSERT_EQ(find_first("C:\\*.*", kFileSearchMask, &entry), 0);
  // A match leaves the listing open, even when it is the last one; only the call that runs out
  // closes it.
  EXPECT_EQ(host.listings_closed, 1);
  EXPECT_NE(find_next(&entry), 0);
  EXPECT_NE(find_next(&entry), 0);
  EXPECT_EQ(host.listings_closed, 2);
}

TEST_F(FindEntryTest, UnknownPathsAndOtherNamePatternsFindNothing) {
  host.add_dir("C:\\DOS");
  host.add_file("C:\\DOS\\EDIT.COM", 1);
  FindEntry entry{};
  // Only the first pattern ends in "\*.*"; the bare "*.*" lacks the backslash and is turned away
  // before the host is asked.
  for (const char* pattern :
       {"C:\\NOPE\\*.*", "C:\\DOS\\*.COM", "C:\\DOS\\EDIT.COM", "C:\\DOS", "*.*", ""}) {
    SCOPED_TRACE(pattern);
    EXPECT_NE(find_first(pattern, kFileSearchMask, &entry), 0);
    // find_first stores a run-out state before its checks, so find_next may follow a failure.
    EXPECT_NE(find_next(&entry), 0);
  }
  EXPECT_THAT(host.listings_opened, ElementsAre("C:\\NOPE"));
  EXPECT_EQ(host.listings_closed, 0);
}

TEST_F(FindEntryTest, WithoutAHostNothingIsFound) {
  install_dos_host(nullptr);
  FindEntry entry{};
  EXPECT_NE(find_first("C:\\*.*", kFileSearchMask, &entry), 0);
  EXPECT_NE(find_next(&entry), 0);
}

// A host that, told a search has gone past some entries, spoils them, as
// giving their memory back would.
class SpoilingHost : public DosHost {
 public:
  explicit SpoilingHost(std::vector<ListedEntry> entries) : stored_(std::move(entries)) {}
  const DirListing* open_listing(std::string_view) override {
    listing_ = {stored_.data(), static_cast<std::uint32_t>(stored_.size())};
    return &listing_;
  }
  void close_listing(const DirListing*) override {}
  void pass_entries(const DirListing*, std::size_t passed_count) override {
    ASSERT_LE(passed_count, stored_.size());
    // The count stops short of the entry in hand: while index 4095 is being taken, 4095 entries
    // are passed, 0 to 4094.
    std::fill_n(stored_.begin(), passed_count, ListedEntry{});
    most_passed = std::max(most_passed, passed_count);
  }
  std::size_t most_passed = 0;

 private:
  std::vector<ListedEntry> stored_;
  DirListing listing_;
};

// A search only ever tells the host of entries it has given out and left
// behind, and tells it as it goes through a large listing.
TEST(FindEntryPassingTest, ASearchNeverReadsWhatItHasPassed) {
  constexpr std::size_t kCount = 10000;
  std::vector<ListedEntry> entries(kCount);
  for (std::size_t i = 0; i < kCount; ++i) {
    entries[i].size = static_cast<std::int64_t>(i) + 1;
    entries[i].attributes = ATTR_ARCHIVE;
    std::snprintf(entries[i].name, sizeof entries[i].name, "F%zu.TXT", i);
  }
  // The host takes its own copy, so entries stays unspoiled for the comparisons.
  SpoilingHost host(entries);
  install_dos_host(&host);
  std::size_t found = 0;
  FindEntry entry{};
  for (int rc = find_first("C:\\*.*", kFileSearchMask, &entry); rc == 0; rc = find_next(&entry)) {
    ASSERT_LT(found, kCount);
    ASSERT_EQ(entry.size, static_cast<std::int64_t>(found) + 1);
    ASSERT_STREQ(entry.name, entries[found].name);
    ++found;
  }
  install_dos_host(nullptr);
  EXPECT_EQ(found, kCount);
  // Reports come at 4096 and 8192 entries taken, the last passing 8191, above the 5904 asked for;
  // a single report of 4095 would fail.
  EXPECT_GE(host.most_passed, kCount - 4096);
}

}  // namespace
