// Tests of kestu-map's data: which files a page names, what an older
// listing's directories and files were, and the JSON the page reads.
#include "kept/map_data.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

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
  ASSERT_TRUE(find_map_changes(*old_listing, *new_listing, &changes));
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
  ASSERT_TRUE(find_map_changes(*old_listing, *new_listing, &changes));
  MapSources sources{"NEW.TXT", new_listing.get(), "OLD.TXT", old_listing.get(), &changes};
  std::string json;
  append_map_data(sources, &json);
  const std::string expected_end =
      ",\"old\":\"OLD.TXT\",\"old_total\":12,\"old_dirs\":[[12,5],[7,7],null],"
      "\"old_files\":[[5,\"1:00am Jan 01, 2000\"],null]}";
  ASSERT_GE(json.size(), expected_end.size());
  EXPECT_EQ(json.substr(json.size() - expected_end.size()), expected_end) << json;
}

}  // namespace
