// Tests of the pairing of two listings' files and directories: by name, by
// what a file still is, and the lookalikes left unpaired.
#include "kept/file_pairing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kept/listing_names.h"
#include "kept_listing.h"

namespace {

// The two times share a date and differ only in am and pm, hours 9 and 21, so files of one size
// and name under them differ in write_time alone. The cases below also need a TestFile without a
// time to get one other than kEvening.
const char kMorning[] = " 9:00am   Jan 02, 2025";
const char kEvening[] = " 9:00pm   Jan 02, 2025";

struct Paired {
  Listing old_listing, new_listing;
  ListingNames old_names, new_names;
};

// The name a line shows: the host name where the pairing had them.
std::string name_of(const Listing& listing, const ListingNames& names, std::uint32_t file) {
  if (names.is_present) return std::string(host_name(names, names.files[file].name));
  return std::string(listed_name(listing, listing.files[file].name));
}

// The pairing of the root's files as lines: = unchanged, > renamed,
// ~ changed, @ an alias that moved, - removed, + added, ? lookalikes left
// unpaired.
std::vector<std::string> pairing_of(const std::vector<TestFile>& old_files, const std::vector<TestFile>& new_files,
                                    bool with_names = false, bool is_time_ignored = false) {
  Paired p;
  read_test_listing({{"ROOT", old_files}}, with_names, &p.old_listing, &p.old_names);
  read_test_listing({{"ROOT", new_files}}, with_names, &p.new_listing, &p.new_names);
  PairingRules rules;
  if (with_names) {
    rules.old_names = &p.old_names;
    rules.new_names = &p.new_names;
  }
  rules.is_time_ignored = is_time_ignored;
  FilePairing pairing;
  EXPECT_TRUE(pair_files(p.old_listing, 0, p.new_listing, 0, rules, &pairing));
  const auto old_name = [&](std::uint32_t file) { return name_of(p.old_listing, p.old_names, file); };
  const auto new_name = [&](std::uint32_t file) { return name_of(p.new_listing, p.new_names, file); };
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < pairing.pairs.size(); ++i) {
    const FilePair& pair = pairing.pairs[i];
    const char* sign = pair.kind == FilePairKind::kUnchanged    ? "= "
                       : pair.kind == FilePairKind::kRenamed    ? "> "
                       : pair.kind == FilePairKind::kAliasMoved ? "@ "
                                                                : "~ ";
    std::string line = sign + old_name(pair.old_file);
    if (pair.kind == FilePairKind::kRenamed || pair.kind == FilePairKind::kAliasMoved ||
        old_name(pair.old_file) != new_name(pair.new_file))
      line += " -> " + new_name(pair.new_file);
    lines.push_back(line);
  }
  for (std::size_t i = 0; i < pairing.removed.size(); ++i) lines.push_back("- " + old_name(pairing.removed[i]));
  for (std::size_t i = 0; i < pairing.added.size(); ++i) lines.push_back("+ " + new_name(pairing.added[i]));
  for (std::size_t g = 0; g < pairing.lookalikes.size(); ++g) {
    const LookalikeGroup& group = pairing.lookalikes[g];
    std::string line = "?";
    for (std::uint32_t i = 0; i < group.old_count; ++i)
      line += " " + old_name(pairing.lookalike_old[group.first_old + i]);
    line += " ->";
    for (std::uint32_t i = 0; i < group.new_count; ++i)
      line += " " + new_name(pairing.lookalike_new[group.first_new + i]);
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
       {"@ QUARTE~2.PDF -> QUARTE~1.PDF", "- QUARTE~1.PDF"}},
      {"two aliases swapped",
       {{"REPORT~1.DOC", 1}, {"REPORT~2.DOC", 2}},
       {{"REPORT~1.DOC", 2}, {"REPORT~2.DOC", 1}},
       {"@ REPORT~2.DOC -> REPORT~1.DOC", "@ REPORT~1.DOC -> REPORT~2.DOC"}},
      {"a rename across stems", {{"REPORT~1.DOC", 1}}, {{"LETTER~1.DOC", 1}}, {"> REPORT~1.DOC -> LETTER~1.DOC"}},
      // A sibling took the exact name, or gave it back.
      {"an alias of the exact name", {{"REPORT.DOC", 1}}, {{"REPORT~1.DOC", 1}}, {"@ REPORT.DOC -> REPORT~1.DOC"}},
      {"a rename between exact names", {{"REPORT.DOC", 1}}, {{"LETTER.DOC", 1}}, {"> REPORT.DOC -> LETTER.DOC"}},
      // A rename is found before a change by name: the same name now holds
      // what its neighbour held.
      {"a rename before a change",
       {{"A~1.TXT", 5}, {"A~2.TXT", 7}},
       {{"A~1.TXT", 7}, {"A~3.TXT", 9}},
       {"@ A~2.TXT -> A~1.TXT", "- A~1.TXT", "+ A~3.TXT"}},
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

// The same stem: the base as far as the shorter alias kept it, and the
// extension.
TEST(FilePairingTest, TellsAliasesOfOneStem) {
  const struct {
    const char* one;
    const char* other;
    bool is_one_stem;
  } cases[] = {
      {"LETTER~2.TXT", "LETTER~1.TXT", true},   {"LETTER~9.TXT", "LETTE~10.TXT", true},
      {"LETT~100.TXT", "LETTER~1.TXT", true},   {"NODE_M~1", "NODE_M~2", true},
      {"AB~1.TXT", "AB~12.TXT", true},          {"AB~1.TXT", "ABCDEF~2.TXT", false},
      {"LETTER~1.TXT", "LETTER~2.DOC", false},  {"LETTER~1.TXT", "LETTER~2", false},
      {"LETTER~1.TXT", "LETTEX~2.TXT", false},  {"LETTER.TXT", "LETTER~1.TXT", true},
      {"MESSAG~1.JPG", "MESSAGE.JPG", true},    {"AB~1.TXT", "ABC.TXT", false},
      {"LETTER.TXT", "LETTERS.TXT", false},     {"LETTER~1.TXT", "LETTER.DOC", false},
      // Neither of these is an alias: a number 0 or with a leading 0, no
      // base, no number.
      {"LETTER~0.TXT", "LETTER~01.TXT", false}, {"~1.TXT", "~2.TXT", false},
      {"LETTER~.TXT", "LETTER.TXT", false},
      {"A~B~2.TXT", "A~B~1.TXT", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.one) + " " + c.other);
    EXPECT_EQ(are_aliases_of_one_stem(c.one, c.other), c.is_one_stem);
    EXPECT_EQ(are_aliases_of_one_stem(c.other, c.one), c.is_one_stem);
  }
}

// With names files, a host name is the file: aliases that moved are no
// change, and a rename is one on the host.
TEST(FilePairingTest, PairsByHostNamesWhereBothListingsHaveThem) {
  struct Case {
    const char* name;
    std::vector<TestFile> old_files;
    std::vector<TestFile> new_files;
    std::vector<std::string> pairing;
  };
  const TestFile council{.name = "LETTER~1.TXT", .size = 2400, .host_name = "letter to council.txt"};
  const TestFile landlord{.name = "LETTER~2.TXT", .size = 1800, .host_name = "letter to landlord.txt"};
  TestFile landlord_now = landlord;
  landlord_now.name = "LETTER~1.TXT";
  TestFile landlord_edited = landlord_now;
  landlord_edited.size = 1900;
  const Case cases[] = {
      {"an alias that moved is no change", {council, landlord}, {landlord_now}, {"= letter to landlord.txt", "- letter to council.txt"}},
      // Without names this is the council letter changed and the landlord's removed.
      {"one letter deleted, the other edited",
       {council, landlord},
       {landlord_edited},
       {"~ letter to landlord.txt", "- letter to council.txt"}},
      {"renamed on the host: its inode",
       {{.name = "OLDNAME.TXT", .size = 5, .inode = 50}},
       {{.name = "NEWNAME.TXT", .size = 5, .when = kEvening, .inode = 50}},
       {"> oldname.txt -> newname.txt"}},
      {"renamed on the host: its size and time",
       {{.name = "OLDNAME.TXT", .size = 5, .inode = 50}},
       {{.name = "NEWNAME.TXT", .size = 5, .inode = 51}},
       {"> oldname.txt -> newname.txt"}},
      // A file deleted, and a new one given its inode.
      {"an inode given again",
       {{.name = "OLD.TXT", .size = 5, .inode = 50}},
       {{.name = "NEW.TXT", .size = 9, .when = kEvening, .inode = 50}},
       {"- old.txt", "+ new.txt"}},
      {"touched within its minute",
       {{.name = "A.TXT", .size = 5}},
       {{.name = "A.TXT", .size = 5, .mtime_nanos = 1}},
       {"~ a.txt"}},
      {"listed under another time zone", {{.name = "A.TXT", .size = 5}}, {{.name = "A.TXT", .size = 5, .when = kEvening, .mtime_seconds = 946688400}}, {"= a.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pairing_of(c.old_files, c.new_files, true), c.pairing);
  }
  // Without names, deleting one letter and editing the other is what it
  // seems from the 8.3 names: the council letter changed.
  EXPECT_EQ(pairing_of({council, landlord}, {landlord_edited}),
            (std::vector<std::string>{"~ LETTER~1.TXT", "- LETTER~2.TXT"}));
}

// Times ignored, sizes and names alone pair files.
TEST(FilePairingTest, IgnoringTimesComparesSizesAndNamesAlone) {
  EXPECT_EQ(pairing_of({{"A.TXT", 5}, {"B~1.TXT", 7}, {"B~2.TXT", 9}, {"C.TXT", 1}},
                       {{"A.TXT", 5, kEvening}, {"B~1.TXT", 9, kEvening}, {"C.TXT", 2}}, false, true),
            (std::vector<std::string>{"= A.TXT", "@ B~2.TXT -> B~1.TXT", "~ C.TXT", "- B~1.TXT"}));
}

// Directories pair by path: a name alone says nothing, it may be anywhere.
TEST(FilePairingTest, PairsDirectoriesByTheirPath) {
  Listing old_listing;
  read_listing_text(listing_text({{"ROOT", {}}, {"A", {}}, {"A->X", {}}, {"B", {}}, {"B->Y", {}}}), &old_listing);
  Listing new_listing;
  read_listing_text(listing_text({{"ROOT", {}}, {"B", {}}, {"B->X", {}}, {"B->Y", {}}, {"C", {}}, {"C->Y", {}}}),
                    &new_listing);
  DirectoryPairing pairing;
  ASSERT_TRUE(pair_directories(old_listing, new_listing, PairingRules{}, &pairing));
  const std::vector<std::uint32_t> old_of_new(pairing.old_of_new.data(),
                                              pairing.old_of_new.data() + pairing.old_of_new.size());
  EXPECT_EQ(old_of_new, (std::vector<std::uint32_t>{0, 3, kNoDirectory, 4, kNoDirectory, kNoDirectory}));
  const std::vector<std::uint32_t> new_of_old(pairing.new_of_old.data(),
                                              pairing.new_of_old.data() + pairing.new_of_old.size());
  EXPECT_EQ(new_of_old, (std::vector<std::uint32_t>{0, kNoDirectory, kNoDirectory, 1, 3}));
}

}  // namespace
