// Tests of the differences between two kept listings, each change named in
// its place.
#include "kept/listing_diff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kept/diff_report.h"
#include "kept_listing.h"

namespace {

// A.TXT keeps its size of 1 in the first test, so this time alone makes it a changed file.
// QUARTE~2.PDF carries it into the newer listing, where it helps tie the file to its new alias.
const char kEvening[] = " 9:00pm   Jan 02, 2025";
// Indexed by the numeric value of ChangeKind, so the names must stay in the order of the enum,
// with one for each kind. A kind added there without a name here would shift the names after it or
// read past the end.
const char* const kKinds[] = {"directory added", "directory removed", "file added",  "file removed",
                              "file changed",    "file renamed",      "alias moved", "total changed"};

// The indexes mean something only in the listing they came from, so old ones go with the old
// listing and new ones with the new. With kNoFile the path is the directory's own.
std::string path_of(const Listing& listing, std::uint32_t directory, std::uint32_t file) {
  std::string path;
  if (file == kNoFile)
    append_dos_path(listing, directory, &path);
  else
    append_file_path(listing, directory, listing.files[file], &path);
  return path;
}

std::vector<std::string> changes_of(const Listing& old_listing, const Listing& new_listing,
                                    const PairingRules& rules = {}) {
  ListingDifferences differences;
  // Not ASSERT_TRUE, which returns without a value and so cannot stand in a function that returns
  // a vector.
  EXPECT_TRUE(diff_listings(old_listing, new_listing, rules, &differences));
  std::vector<std::string> changes;
  for (std::size_t i = 0; i < differences.changes.size(); ++i) {
    const Change& change = differences.changes[i];
    std::string text = kKinds[static_cast<int>(change.kind)];
    // An added or removed file still carries both of its directories. Without this test, the file
    // added in DOS would be printed with the old C:\DOS before its own path.
    const bool is_directory = change.old_file == kNoFile && change.new_file == kNoFile;
    if (change.old_file != kNoFile || (is_directory && change.old_directory != kNoDirectory))
      text += " " + path_of(old_listing, change.old_directory, change.old_file);
    if (change.new_file != kNoFile || (is_directory && change.new_directory != kNoDirectory))
      text += " " + path_of(new_listing, change.new_directory, change.new_file);
    changes.push_back(text);
  }
  return changes;
}

// A tree changed in every way: subtrees added and removed are shown once,
// with nothing below them; totals largest change first.
TEST(ListingDiffTest, NamesEveryChangeInItsPlace) {
  Listing old_listing;
  read_listing_text(listing_text({{"ROOT", {{"A.TXT", 1}}},
                                  {"DOS", {{"FORMAT.COM", 100}, {"GONE.TXT", 5}}},
                                  {"DOS->UTIL", {{"U.TXT", 2}}},
                                  {"GAMES", {{"G.EXE", 50}}},
                                  {"GAMES->SAVE", {{"S.DAT", 7}}},
                                  {"DOCS", {{"QUARTE~1.PDF", 10}, {"QUARTE~2.PDF", 20, kEvening}}}}),
                    &old_listing);
  Listing new_listing;
  read_listing_text(listing_text({{"ROOT", {{"A.TXT", 1, kEvening}}},
                                  {"DOS", {{"FORMAT.COM", 150}, {"NEW.TXT", 3}}},
                                  {"DOS->UTIL", {{"U.TXT", 2}}},
                                  {"DOCS", {{"QUARTE~1.PDF", 20, kEvening}}},
                                  {"NEWDIR", {{"N.TXT", 4}}},
                                  {"NEWDIR->SUB", {{"M.TXT", 6}}}}),
                    &new_listing);
  // The subtree totals go from 107 to 155 in DOS, from 30 to 20 in DOCS and from 195 to 186 in the
  // root: changes of 48, 10 and 9, hence their order. GAMES and NEWDIR get no total line, since
  // each is in one listing only.
  EXPECT_EQ(changes_of(old_listing, new_listing),
            (std::vector<std::string>{
                "directory added C:\\NEWDIR",
                "directory removed C:\\GAMES",
                "file added C:\\DOS\\NEW.TXT",
                "file removed C:\\DOS\\GONE.TXT",
                "file removed C:\\DOCS\\QUARTE~1.PDF",
                "file changed C:\\A.TXT C:\\A.TXT",
                "file changed C:\\DOS\\FORMAT.COM C:\\DOS\\FORMAT.COM",
                "alias moved C:\\DOCS\\QUARTE~2.PDF C:\\DOCS\\QUARTE~1.PDF",
                "total changed C:\\DOS C:\\DOS",
                "total changed C:\\DOCS C:\\DOCS",
                "total changed C:\\ C:\\",
            }));
  EXPECT_EQ(changes_of(new_listing, new_listing), std::vector<std::string>{});
}

// One tree listed under TZ=UTC and under TZ=America/New_York: five hours
// back in winter, four in summer; a file that truly changed and one whose
// time is clamped to the first DOS date alike do not hide it.
TEST(ListingDiffTest, TellsTimesMovedByOneOffset) {
  const std::vector<TestFile> in_utc = {
      {"A.TXT", 1, " 3:00pm   Jan 10, 2024"}, {"B.TXT", 2, " 3:00pm   Feb 10, 2024"},
      {"C.TXT", 3, " 3:00pm   Jul 10, 2024"}, {"D.TXT", 4, " 2:30am   Jan 01, 2025"},
      {"E.TXT", 5, "12:00am   Jan 01, 1980"}, {"F.TXT", 6, " 1:00pm   Mar 03, 2024"},
  };
  // A, B and D move by -300 minutes, D across midnight into the year before, and C by -240. E
  // stays but counts as compared; F has another size and is not counted. Starting from -300 gives
  // 3 + 1 = 4 files; starting from -240 gives 4 too, but with only 1 of its own, so -300 stays the
  // main offset.
  const std::vector<TestFile> in_new_york = {
      {"A.TXT", 1, "10:00am   Jan 10, 2024"}, {"B.TXT", 2, "10:00am   Feb 10, 2024"},
      {"C.TXT", 3, "11:00am   Jul 10, 2024"}, {"D.TXT", 4, " 9:30pm   Dec 31, 2024"},
      {"E.TXT", 5, "12:00am   Jan 01, 1980"}, {"F.TXT", 60, " 9:00am   Mar 04, 2024"},
  };
  Listing utc;
  read_listing_text(listing_text({{"ROOT", in_utc}}), &utc);
  Listing new_york;
  read_listing_text(listing_text({{"ROOT", in_new_york}}), &new_york);
  ListingDifferences differences;
  ASSERT_TRUE(diff_listings(utc, new_york, PairingRules{}, &differences));
  EXPECT_EQ(time_shift_warning(differences.time_shift),
            "4 of 5 files that kept their name and size moved in time by -5:00 (some by -4:00), as when the listings "
            "are made under two time zones (TZ); --ignore-time compares sizes and names alone");

  PairingRules sizes_and_names;
  sizes_and_names.is_time_ignored = true;
  // A fresh result for each run: diff_listings appends changes and adds to the counts already
  // there, without clearing them.
  ListingDifferences ignoring_time;
  ASSERT_TRUE(diff_listings(utc, new_york, sizes_and_names, &ignoring_time));
  EXPECT_EQ(changes_of(utc, new_york, sizes_and_names),
            (std::vector<std::string>{"file changed C:\\F.TXT C:\\F.TXT", "total changed C:\\ C:\\"}));
  EXPECT_EQ(time_shift_warning(ignoring_time.time_shift), "");

  // Two files touched by whole hours among five that stayed are news.
  std::vector<TestFile> touched = in_utc;
  // All six files keep name and size, and two move by +60 minutes. Two is enough for the minimum,
  // but 2 * 2 is not more than 6, so the shift is not uniform.
  touched[0].when = " 4:00pm   Jan 10, 2024";
  touched[1].when = " 4:00pm   Feb 10, 2024";
  Listing touched_listing;
  read_listing_text(listing_text({{"ROOT", touched}}), &touched_listing);
  ListingDifferences few;
  ASSERT_TRUE(diff_listings(utc, touched_listing, PairingRules{}, &few));
  EXPECT_EQ(time_shift_warning(few.time_shift), "");
}

// Aliases that moved alone change no file.
TEST(ListingDiffTest, AliasesMovedAloneAreNoDifference) {
  Listing old_listing;
  read_listing_text(listing_text({{"ROOT", {{"LETTER~1.TXT", 1}, {"LETTER~2.TXT", 2}}}}), &old_listing);
  Listing new_listing;
  // The sizes trade places, so each file is found again under the other alias, while the root's
  // total stays 3 and adds no change.
  read_listing_text(listing_text({{"ROOT", {{"LETTER~1.TXT", 2}, {"LETTER~2.TXT", 1}}}}), &new_listing);
  ListingDifferences differences;
  ASSERT_TRUE(diff_listings(old_listing, new_listing, PairingRules{}, &differences));
  // Shows that the two moves were recorded; has_differences would be false for an empty result as
  // well.
  EXPECT_EQ(differences.changes.size(), 2u);
  EXPECT_FALSE(has_differences(differences));
}

}  // namespace
