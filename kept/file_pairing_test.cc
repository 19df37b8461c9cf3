// Tests of the pairing of two listings' files and directories: by name, by
// what a file still is, and the lookalikes left unpaired.
#include "kept/file_pairing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kept_listing.h"

namespace {

const char kMorning[] = " 9:00am   Jan 02, 2025";
const char kEvening[] = " 9:00pm   Jan 02, 2025";

std::string name_of(const Listing& listing, std::uint32_t file) {
  return std::string(listed_name(listing, listing.files[file].name));
}

// The pairing of the root's files as lines: = unchanged, > renamed,
// ~ changed, - removed, + added, ? lookalikes left unpaired.
std::vector<std::string> pairing_of(const std::vector<TestFile>& old_files,
                                    const std::vector<TestFile>& new_files) {
  Listing old_listing;
  read_listing_text(listing_text({{"ROOT", old_files}}), &old_listing);
  Listing new_listing;
  read_listing_text(listing_text({{"ROOT", new_files}}), &new_listing);
  FilePairing pairing;
  EXPECT_TRUE(pair_files(old_listing, 0, new_listing, 0, &pairing));
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < pairing.pairs.size(); ++i) {
    const FilePair& pair = pairing.pairs[i];
    const char* sign = pair.kind == FilePairKind::kUnchanged ? "= "
                       : pair.kind == FilePairKind::kRenamed ? "> "
                                                             : "~ ";
    std::string line = sign + name_of(old_listing, pair.old_file);
    if (pair.kind == FilePairKind::kRenamed) line += " -> " + name_of(new_listing, pair.new_file);
    lines.push_back(line);
  }
  for (std::size_t i = 0; i < pairing.removed.size(); ++i)
    lines.push_back("- " + name_of(old_listing, pairing.removed[i]));
  for (std::size_t i = 0; i < pairing.added.size(); ++i)
    lines.push_back("+ " + name_of(new_listing, pairing.added[i]));
  for (std::size_t g = 0; g < pairing.lookalikes.size(); ++g) {
    const LookalikeGroup& group = pairing.lookalikes[g];
    std::string line = "?";
    for (std::uint32_t i = 0; i < group.old_count; ++i)
      line += " " + name_of(old_listing, pairing.lookalike_old[group.first_old + i]);
    line += " ->";
    for (std::uint32_t i = 0; i < group.new_count; ++i)
      line += " " + name_of(new_listing, pairing.lookalike_new[group.first_new + i]);
    lines.push_back(line);
  }
  return lines;
}

TEST(FilePairingTest, PairsByNameThenByWhatTheFileStillIsThenByNameAlone) {
  struct Case {
    const char* name;
    std::vector<TestFile> old_files;
    std::vector<TestFile> new_files;
    std::vector<std::string> pairing;
  };
  const Case cases[] = {
      {"the same files", {{"A.TXT", 1}, {"B.TXT", 2}}, {{"B.TXT", 2}, {"A.TXT", 1}}, {"= B.TXT", "= A.TXT"}},
      {"grown, touched, added, removed",
       {{"GROWN.TXT", 1}, {"TOUCHED.TXT", 2}, {"GONE.TXT", 3}},
       {{"GROWN.TXT", 10}, {"TOUCHED.TXT", 2, kEvening}, {"NEW.TXT", 4}},
       {"~ GROWN.TXT", "~ TOUCHED.TXT", "- GONE.TXT", "+ NEW.TXT"}},
      // The first of two long names deleted: the second's alias moves to it.
      {"an alias that moved",
       {{"QUARTE~1.PDF", 100, kMorning}, {"QUARTE~2.PDF", 200, kEvening}},
       {{"QUARTE~1.PDF", 200, kEvening}},
       {"> QUARTE~2.PDF -> QUARTE~1.PDF", "- QUARTE~1.PDF"}},
      {"two aliases swapped",
       {{"REPORT~1.DOC", 1}, {"REPORT~2.DOC", 2}},
       {{"REPORT~1.DOC", 2}, {"REPORT~2.DOC", 1}},
       {"> REPORT~2.DOC -> REPORT~1.DOC", "> REPORT~1.DOC -> REPORT~2.DOC"}},
      // A rename is found before a change by name: the same name now holds
      // what its neighbour held.
      {"a rename before a change",
       {{"A~1.TXT", 5}, {"A~2.TXT", 7}},
       {{"A~1.TXT", 7}, {"A~3.TXT", 9}},
       {"> A~2.TXT -> A~1.TXT", "- A~1.TXT", "+ A~3.TXT"}},
      {"lookalikes, two and two",
       {{"KEEP.TXT", 1}, {"EMPTY~1", 0}, {"EMPTY~2", 0}},
       {{"KEEP.TXT", 1}, {"BLANK~1", 0}, {"BLANK~2", 0}},
       {"= KEEP.TXT", "- EMPTY~1", "- EMPTY~2", "+ BLANK~1", "+ BLANK~2", "? EMPTY~1 EMPTY~2 -> BLANK~1 BLANK~2"}},
      {"lookalikes, one and two",
       {{"OLD.DAT", 0}},
       {{"NEW1.DAT", 0}, {"NEW2.DAT", 0}},
       {"- OLD.DAT", "+ NEW1.DAT", "+ NEW2.DAT", "? OLD.DAT -> NEW1.DAT NEW2.DAT"}},
      // Lookalikes that keep their names pair as unchanged before anything.
      {"alike but unchanged", {{"X.DAT", 0}, {"Y.DAT", 0}}, {{"X.DAT", 0}, {"Y.DAT", 0}}, {"= X.DAT", "= Y.DAT"}},
      {"lookalikes, one changed by name",
       {{"X.DAT", 0}, {"Y.DAT", 0}},
       {{"X.DAT", 0, kEvening}, {"Z.DAT", 0}, {"W.DAT", 0}},
       {"~ X.DAT", "- Y.DAT", "+ Z.DAT", "+ W.DAT", "? Y.DAT -> Z.DAT W.DAT"}},
      // Paired by its name, X.DAT is no candidate when renames are looked
      // for again: Y.DAT is then the only file that can have become Z.DAT.
      {"a rename made certain by a change",
       {{"X.DAT", 0}, {"Y.DAT", 0}},
       {{"X.DAT", 0, kEvening}, {"Z.DAT", 0}},
       {"~ X.DAT", "> Y.DAT -> Z.DAT"}},
      {"nothing before", {}, {{"A.TXT", 1}}, {"+ A.TXT"}},
      {"nothing after", {{"A.TXT", 1}}, {}, {"- A.TXT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pairing_of(c.old_files, c.new_files), c.pairing);
  }
}

// Directories pair by path: a name alone says nothing, it may be anywhere.
TEST(FilePairingTest, PairsDirectoriesByTheirPath) {
  Listing old_listing;
  read_listing_text(listing_text({{"ROOT", {}}, {"A", {}}, {"A->X", {}}, {"B", {}}, {"B->Y", {}}}), &old_listing);
  Listing new_listing;
  read_listing_text(listing_text({{"ROOT", {}}, {"B", {}}, {"B->X", {}}, {"B->Y", {}}, {"C", {}}, {"C->Y", {}}}),
                    &new_listing);
  DirectoryPairing pairing;
  ASSERT_TRUE(pair_directories(old_listing, new_listing, &pairing));
  const std::vector<std::uint32_t> old_of_new(pairing.old_of_new.data(),
                                              pairing.old_of_new.data() + pairing.old_of_new.size());
  EXPECT_EQ(old_of_new, (std::vector<std::uint32_t>{0, 3, kNoDirectory, 4, kNoDirectory, kNoDirectory}));
  const std::vector<std::uint32_t> new_of_old(pairing.new_of_old.data(),
                                              pairing.new_of_old.data() + pairing.new_of_old.size());
  EXPECT_EQ(new_of_old, (std::vector<std::uint32_t>{0, kNoDirectory, kNoDirectory, 1, 3}));
}

}  // namespace
