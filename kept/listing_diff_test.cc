// Tests of the differences between two kept listings, each change named in
// its place.
#include "kept/listing_diff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kept_listing.h"

namespace {

// Builds two small drives as listing text, reads them, and compares their differences with a list
// of expected lines, one for each change. A line joins the name of the kind with the DOS paths
// concerned, so a wrong kind, place or order shows as a readable mismatch. Groups of lookalikes
// are not turned into text.
const char kEvening[] = " 9:00pm   Jan 02, 2025";
// Indexed by the value of ChangeKind, so the names must stand in the enum's order.
const char* const kKinds[] = {"directory added", "directory removed", "file added", "file removed",
                              "file changed",    "file renamed",      "total changed"};

std::string path_of(const Listing& listing, std::uint32_t directory, std::uint32_t file) {
  std::string path;
  if (file == kNoFile)
    append_dos_path(listing, directory, &path);
  else
    append_file_path(listing, directory, listing.files[file], &path);
  return path;
}

std::vector<std::string> changes_of(const Listing& old_listing, const Listing& new_listing) {
  ListingDifferences differences;
  EXPECT_TRUE(diff_listings(old_listing, new_listing, &differences));
  std::vector<std::string> changes;
  for (std::size_t i = 0; i < differences.changes.size(); ++i) {
    const Change& change = differences.changes[i];
    std::string text = kKinds[static_cast<int>(change.kind)];
    // An added file has an old_directory but no old_file; without this distinction its line would
    // show the old directory's path as well.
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
  // Subtree totals: DOS 107, GAMES 57, DOCS 30, and the root 1 + 107 + 57 + 30 = 195.
  Listing old_listing;
  read_listing_text(listing_text({{"ROOT", {{"A.TXT", 1}}},
                                  {"DOS", {{"FORMAT.COM", 100}, {"GONE.TXT", 5}}},
                                  {"DOS->UTIL", {{"U.TXT", 2}}},
                                  {"GAMES", {{"G.EXE", 50}}},
                                  {"GAMES->SAVE", {{"S.DAT", 7}}},
                                  {"DOCS", {{"QUARTE~1.PDF", 10}, {"QUARTE~2.PDF", 20, kEvening}}}}),
                    &old_listing);
  // Subtree totals: DOS 155, DOCS 20, NEWDIR 10, and the root 186. The changes are 48 for DOS, 10
  // for DOCS and 9 for the root, which puts the root last although it heads the listing.
  Listing new_listing;
  read_listing_text(listing_text({{"ROOT", {{"A.TXT", 1, kEvening}}},
                                  {"DOS", {{"FORMAT.COM", 150}, {"NEW.TXT", 3}}},
                                  {"DOS->UTIL", {{"U.TXT", 2}}},
                                  {"DOCS", {{"QUARTE~1.PDF", 20, kEvening}}},
                                  {"NEWDIR", {{"N.TXT", 4}}},
                                  {"NEWDIR->SUB", {{"M.TXT", 6}}}}),
                    &new_listing);
  // QUARTE~1.PDF is in both listings, yet the new one has the size and time of the old
  // QUARTE~2.PDF: that file counts as renamed and the old 10-byte QUARTE~1.PDF as removed. A.TXT
  // keeps its size, so its time alone makes it changed.
  EXPECT_EQ(changes_of(old_listing, new_listing),
            (std::vector<std::string>{
                "directory added C:\\NEWDIR",
                "directory removed C:\\GAMES",
                "file added C:\\DOS\\NEW.TXT",
                "file removed C:\\DOS\\GONE.TXT",
                "file removed C:\\DOCS\\QUARTE~1.PDF",
                "file changed C:\\A.TXT C:\\A.TXT",
                "file changed C:\\DOS\\FORMAT.COM C:\\DOS\\FORMAT.COM",
                "file renamed C:\\DOCS\\QUARTE~2.PDF C:\\DOCS\\QUARTE~1.PDF",
                "total changed C:\\DOS C:\\DOS",
                "total changed C:\\DOCS C:\\DOCS",
                "total changed C:\\ C:\\",
            }));
  EXPECT_EQ(changes_of(new_listing, new_listing), std::vector<std::string>{});
}

}  // namespace
