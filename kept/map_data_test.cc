// Tests of kestu-map's data: which files a page names, what an older
// listing's directories and files were, and the JSON the page reads.
#include "kept/map_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "dos/dos_text_file.h"
#include "kept/map_changes.h"
#include "survey/growing_array.h"
#include "temp_dir.h"

namespace {

void* (*const program_reallocator)(void*, std::size_t) = array_reallocator;

struct ListedFileSpec {
  std::string name;
  std::uint64_t size;
};

struct DirectorySpec {
  std::string display_path;  // ROOT, DOS, DOS->UTIL, as the listing's headers show them
  std::vector<ListedFileSpec> files;
};

// The listing kestu writes of these directories, in the order given.
std::string listing_text(const std::vector<DirectorySpec>& directories) {
  std::string text;
  std::uint64_t grand_total = 0;
  char line[160];
  for (const DirectorySpec& directory : directories) {
    std::uint64_t total = 0;
    for (const ListedFileSpec& file : directory.files) total += file.size;
    grand_total += total;
    const bool is_deep = directory.display_path.find("->") != std::string::npos;
    std::snprintf(line, sizeof line, is_deep ? "\r\n\r\n%s\t %07llu\r\n%s\r\n" : "\r\n\r\n%-12s\t %07llu\r\n%s\r\n",
                  directory.display_path.c_str(), static_cast<unsigned long long>(total),
                  is_deep ? "<><>--------------------------------------------------"
                          : "<>----------------------------------------------------");
    text += line;
    int number = 0;
    for (const ListedFileSpec& file : directory.files) {
      std::snprintf(line, sizeof line, "%.3d\t%-13s\t%.6llu\t 1:07pm   Nov 02, 1993\r\n", ++number,
                    file.name.c_str(), static_cast<unsigned long long>(file.size));
      text += line;
    }
  }
  std::snprintf(line, sizeof line, "\r\n\r\n\r\nTOTAL BYTES => %llu", static_cast<unsigned long long>(grand_total));
  return text + line;
}

class MapDataTest : public testing::Test {
 protected:
  void SetUp() override { array_reallocator = program_reallocator; }

  std::unique_ptr<Listing> read(const std::vector<DirectorySpec>& directories) {
    write_file(dir_ / "LISTING.TXT", listing_text(directories));
    TextReader text;
    EXPECT_TRUE(text.open((dir_ / "LISTING.TXT").c_str()));
    auto listing = std::make_unique<Listing>();
    ListingFault fault;
    const auto warn = [](std::uint64_t line, const std::string& what) {
      ADD_FAILURE() << "warned at line " << line << ": " << what;
    };
    EXPECT_TRUE(parse_listing(&text, listing.get(), warn, &fault)) << fault.line << ": " << fault.what;
    return listing;
  }

  TempDir dir_;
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
// same listing always makes the same page.
TEST_F(MapDataTest, TheFilesHeldAreTheLargestInListingOrder) {
  constexpr std::size_t kFileCount = 20000;  // of which the page names 10,000
  std::vector<DirectorySpec> directories = {{"ROOT", {}}, {"DOS", {}}, {"DOS->UTIL", {}}};
  std::vector<std::uint64_t> sizes;
  for (std::size_t i = 0; i < kFileCount; ++i) {
    sizes.push_back((i * 7919) % 97);  // many of each size
    directories[i % 3].files.push_back({"F" + std::to_string(i) + ".DAT", sizes.back()});
  }
  const std::unique_ptr<Listing> listing = read(directories);
  // Listing order is the directories' order, each directory's files together.
  std::vector<std::uint64_t> listed_sizes;
  for (std::size_t i = 0; i < listing->files.size(); ++i) listed_sizes.push_back(listing->files[i].size);
  std::vector<std::uint32_t> expected(kFileCount);
  std::iota(expected.begin(), expected.end(), 0u);
  std::stable_sort(expected.begin(), expected.end(), [&](std::uint32_t a, std::uint32_t b) {
    return listed_sizes[a] > listed_sizes[b];
  });
  expected.resize(held_file_count(kFileCount));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(pick_held_files(*listing), expected);
}

TEST_F(MapDataTest, DirectoriesMatchByPathAndNewOnesHaveNone) {
  const std::unique_ptr<Listing> old_listing =
      read({{"ROOT", {}}, {"DOS", {{"A.TXT", 5}}}, {"DOS->OLD", {}}, {"GAMES", {}}});
  const std::unique_ptr<Listing> new_listing =
      read({{"ROOT", {}}, {"GAMES", {}}, {"DOS", {{"A.TXT", 6}}}, {"DOS->NEW", {}}, {"NEW", {}}});
  MapChanges changes;
  find_map_changes(*old_listing, *new_listing, &changes);
  EXPECT_EQ(changes.old_directory, (std::vector<std::uint32_t>{0, 3, 1, kNoDirectory, kNoDirectory}));
  EXPECT_EQ(changes.old_file, std::vector<std::uint32_t>{0});  // changed, by its name
}

// The data stands inside a script element: nothing in a name may end it;
// names are UTF-8, a control byte the glyph DOS shows.
TEST_F(MapDataTest, NamesGoInUtf8AndNoneCanEndThePagesScript) {
  const std::unique_ptr<Listing> listing =
      read({{"ROOT", {{"</SCRIPT>", 1}, {"CAF\x82.TXT", 2}, {"A\x01\"\\.TXT", 3}}}});
  MapSources sources{"<LISTING>.TXT", listing.get()};
  std::string json = "before";
  append_map_data(sources, &json);
  EXPECT_EQ(json.rfind("before{\"listing\":\"\\u003cLISTING>.TXT\",\"file_count\":3,", 0), 0u) << json;
  EXPECT_EQ(json.find('<'), std::string::npos) << json;
  EXPECT_NE(json.find("[0,\"\\u003c/SCRIPT>\",1,\"1:07pm Nov 02, 1993\"]"), std::string::npos) << json;
  EXPECT_NE(json.find("\"CAF\xC3\xA9.TXT\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"A\xE2\x98\xBA\\\"\\\\.TXT\""), std::string::npos) << json;
}

TEST_F(MapDataTest, BesideAnOlderListingEachEntryHasWhatItWasOrNull) {
  const std::unique_ptr<Listing> old_listing = read({{"ROOT", {{"A.TXT", 5}}}, {"DOS", {{"B.TXT", 7}}}});
  const std::unique_ptr<Listing> new_listing =
      read({{"ROOT", {{"A.TXT", 6}, {"NEW.TXT", 1}}}, {"DOS", {}}, {"GAMES", {}}});
  MapChanges changes;
  find_map_changes(*old_listing, *new_listing, &changes);
  MapSources sources{"NEW.TXT", new_listing.get(), "OLD.TXT", old_listing.get(), &changes};
  std::string json;
  append_map_data(sources, &json);
  const std::string expected_end =
      ",\"old\":\"OLD.TXT\",\"old_total\":12,\"old_dirs\":[[12,5],[7,7],null],"
      "\"old_files\":[[5,\"1:07pm Nov 02, 1993\"],null]}";
  ASSERT_GE(json.size(), expected_end.size());
  EXPECT_EQ(json.substr(json.size() - expected_end.size()), expected_end) << json;
}

}  // namespace
