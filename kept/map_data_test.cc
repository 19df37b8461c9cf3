// Tests of kestu-map's data: which files a page names, what an older
// listing's directories and files were, and the JSON the page reads.
#include "kept/map_data.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kept/listing_names.h"
#include "kept/map_changes.h"
#include "kept_listing.h"

namespace {

class MapDataTest : public testing::Test {
 protected:
  static std::unique_ptr<Listing> read(const std::vector<TestDirectory>& directories) {
    auto listing = std::make_unique<Listing>();
    read_listing_text(listing_text(directories), listing.get());
    return listing;
  }
};

TEST_F(MapDataTest, SmallListingsKeepEveryFileLargeOnesATenthWithinBounds) {
  const std::pair<std::size_t, std::size_t> cases[] = {
      {0, 0},           {1, 1},           {10000, 10000},   {10001, 10000},
      {150000, 15000},  {1000000, 100000}, {5000000, 100000},
  };
  for (const auto& [file_count, held] : cases) {
    SCOPED_TRACE(file_count);
    EXPECT_EQ(held_file_count(file_count), held);
  }
}

// The largest files, and of equal ones the earliest, in listing order: the
// same listing always makes the same page. Of 20,000 files the page names
// 10,000: the 5,000 of 3 bytes listed last, and of the 10,000 of 2 bytes
// before them the first 5,000; none of the 5,000 of 1 byte listed first.
TEST_F(MapDataTest, TheFilesHeldAreTheLargestInListingOrder) {
  std::vector<TestDirectory> directories = {{"ROOT", {}}, {"DOS", {}}, {"DOS->UTIL", {}}};
  const std::pair<std::size_t, std::uint64_t> counts_and_sizes[] = {{5000, 1}, {10000, 2}, {5000, 3}};
  for (std::size_t d = 0; d < 3; ++d) {
    const auto [count, size] = counts_and_sizes[d];
    for (std::size_t i = 0; i < count; ++i)
      directories[d].files.push_back({"F" + std::to_string(i) + ".DAT", size});
  }
  std::vector<std::uint32_t> expected;
  for (std::uint32_t i = 5000; i < 10000; ++i) expected.push_back(i);   // DOS's first half
  for (std::uint32_t i = 15000; i < 20000; ++i) expected.push_back(i);  // all of DOS->UTIL
  EXPECT_EQ(pick_held_files(*read(directories)), expected);
}

// Directories pair by DOS path, files as kestu-diff pairs them: deleting the
// first of two reports moved its alias QUARTE~1.PDF to the second, which is
// the same file renamed, not the first one grown.
TEST_F(MapDataTest, AnOlderListingsDirectoriesPairByPathAndMovedAliasesAsRenames) {
  const std::unique_ptr<Listing> old_listing = read({
      {"ROOT", {}},
      {"DOCS", {{"QUARTE~1.PDF", 100}, {"QUARTE~2.PDF", 120}, {"README.TXT", 5}}},
      {"DOCS->OLD", {}},
      {"GAMES", {}},
  });
  const std::unique_ptr<Listing> new_listing = read({
      {"ROOT", {}},
      {"GAMES", {}},
      {"DOCS", {{"README.TXT", 6}, {"QUARTE~1.PDF", 120}, {"NEW.TXT", 1}}},
      {"DOCS->NEW", {}},
      {"NEW", {}},
  });
  MapChanges changes;
  ASSERT_TRUE(find_map_changes(*old_listing, *new_listing, PairingRules{}, &changes));
  const std::vector<std::uint32_t> old_of_new(changes.directories.old_of_new.data(),
                                              changes.directories.old_of_new.data() + 5);
  EXPECT_EQ(old_of_new, (std::vector<std::uint32_t>{0, 3, 1, kNoDirectory, kNoDirectory}));
  // README.TXT changed, by its name; the report renamed; NEW.TXT new.
  EXPECT_EQ(changes.old_file, (std::vector<std::uint32_t>{2, 1, kNoFile}));
}

// The data stands inside a script element: nothing in a name may end it;
// names are UTF-8, a control byte the glyph DOS shows. A backslash, which
// no 8.3 name holds, can be in the listing's host name.
TEST_F(MapDataTest, NamesGoInUtf8AndNoneCanEndThePagesScript) {
  const std::unique_ptr<Listing> listing =
      read({{"ROOT", {{"</SCRIPT>", 1}, {"CAF\x82.TXT", 2}, {"A\x01\".TXT", 3}}}});
  MapSources sources{"<LIST\\ING>.TXT", listing.get()};
  std::string json = "before";
  append_map_data(sources, &json);
  EXPECT_EQ(json.rfind("before{\"listing\":\"\\u003cLIST\\\\ING>.TXT\",\"file_count\":3,", 0), 0u) << json;
  EXPECT_EQ(json.find('<'), std::string::npos) << json;
  EXPECT_NE(json.find("[0,\"\\u003c/SCRIPT>\",1,\"1:00am Jan 01, 2000\"]"), std::string::npos) << json;
  EXPECT_NE(json.find("\"CAF\xC3\xA9.TXT\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"A\xE2\x98\xBA\\\".TXT\""), std::string::npos) << json;
}

TEST_F(MapDataTest, BesideAnOlderListingEachEntryHasWhatItWasOrNull) {
  const std::unique_ptr<Listing> old_listing = read({{"ROOT", {{"A.TXT", 5}}}, {"DOS", {{"B.TXT", 7}}}});
  const std::unique_ptr<Listing> new_listing =
      read({{"ROOT", {{"A.TXT", 6}, {"NEW.TXT", 1}}}, {"DOS", {}}, {"GAMES", {}}});
  MapChanges changes;
  ASSERT_TRUE(find_map_changes(*old_listing, *new_listing, PairingRules{}, &changes));
  MapSources sources{"NEW.TXT", new_listing.get(), "OLD.TXT", old_listing.get(), &changes};
  std::string json;
  append_map_data(sources, &json);
  const std::string expected_end =
      ",\"old\":\"OLD.TXT\",\"old_total\":12,\"old_dirs\":[[12,5],[7,7],null],"
      "\"old_files\":[[5,\"1:00am Jan 01, 2000\"],null]}";
  ASSERT_GE(json.size(), expected_end.size());
  EXPECT_EQ(json.substr(json.size() - expected_end.size()), expected_end) << json;
}

// With names files on both sides: files pair by host name (the letter
// whose alias moved is the same file, not renamed), directories and files
// carry their host names and disk usage, the old ones too, and a file of
// two names takes its room once.
TEST_F(MapDataTest, WithNamesHostNamesAndDiskUsageLinksCountedOnce) {
  const TestFile council{.name = "LETTER~1.TXT", .size = 2400, .host_name = "letter to council.txt"};
  const TestFile landlord{.name = "LETTER~2.TXT", .size = 1800, .host_name = "letter to landlord.txt"};
  TestFile landlord_now = landlord;
  landlord_now.name = "LETTER~1.TXT";
  const std::vector<TestDirectory> old_drive = {{"ROOT", {}}, {"DOCS", {council, landlord}, "Docs"}};
  const std::vector<TestDirectory> new_drive = {
      {"ROOT",
       {{.name = "A.DAT", .size = 9000, .inode = 7, .disk_usage = 12288, .links = 2},
        {.name = "SPARSE.DAT", .size = 1 << 20, .disk_usage = 0}}},
      {"DOCS", {landlord_now, {.name = "B.DAT", .size = 9000, .inode = 7, .disk_usage = 12288, .links = 2}}, "Docs"}};
  Listing old_listing, new_listing;
  ListingNames old_names, new_names;
  read_test_listing(old_drive, true, &old_listing, &old_names);
  read_test_listing(new_drive, true, &new_listing, &new_names);
  EXPECT_EQ(counted_disk_usage(new_names), (std::vector<std::uint64_t>{12288, 0, 4096, 0}));

  PairingRules rules;
  rules.old_names = &old_names;
  rules.new_names = &new_names;
  MapChanges changes;
  ASSERT_TRUE(find_map_changes(old_listing, new_listing, rules, &changes));
  EXPECT_EQ(changes.old_file, (std::vector<std::uint32_t>{kNoFile, kNoFile, 1, kNoFile}));
  MapSources sources{"NEW.TXT", &new_listing, "OLD.TXT", &old_listing, &changes, &new_names, &old_names};
  std::string json;
  append_map_data(sources, &json);
  // Each directory's own disk usage is its own 4 KiB and its files'.
  EXPECT_NE(json.find("\"host\":true,\"disk\":true,\"dirs\":[[-1,\"ROOT\",1057576,2,\".\",16384],"
                      "[0,\"DOCS\",10800,2,\"Docs\",8192]]"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("[1,\"LETTER~1.TXT\",1800,\"1:00am Jan 01, 2000\",\"letter to landlord.txt\",4096]"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"old_disk_total\":16384,\"old_dirs\":[[4200,0,16384,4096],[4200,4200,12288,12288]]"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("[1800,\"1:00am Jan 01, 2000\",null,4096]"), std::string::npos) << json;
}

}  // namespace
