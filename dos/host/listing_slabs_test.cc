// Listings kept in a worker's slabs: kept intact, and every slab back with
// the system once its last listing and its allocator have let go.
#include "dos/host/listing_slabs.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "dos/host_calls.h"
#include "scoped_host_calls.h"

namespace {

std::vector<void*> mapped;  // every mapping the slabs asked for
bool is_refusing = false;

void* watch_map_pages(std::size_t size) {
  if (is_refusing) return nullptr;
  void* pages = program_host_calls.map_pages(size);
  if (pages != nullptr) mapped.push_back(pages);
  return pages;
}

// Whether any page of the 2 * 256 KiB asked for at pages is still mapped.
bool is_any_mapped(void* pages) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  unsigned char residence = 0;
  for (std::size_t at = 0; at < 2 * 256 * 1024; at += page)
    if (mincore(static_cast<char*>(pages) + at, page, &residence) == 0) return true;
  return false;
}

ListedEntry entry_named(int i) {
  ListedEntry entry{};
  entry.size = i;
  entry.write_time = static_cast<std::uint16_t>(i);
  std::snprintf(entry.name, sizeof entry.name, "F%07d.TXT", i);
  return entry;
}

class ListingSlabsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_calls.map_pages = watch_map_pages;
    mapped.clear();
    is_refusing = false;
  }

  ScopedHostCalls host_calls_;
};

// Listings of several slabs, let go of in another order than kept, some
// before their allocator lets go and some after.
TEST_F(ListingSlabsTest, ListingsAreKeptIntactAndEverySlabGoesBackOnceAllLetGo) {
  std::vector<ListedEntry> entries;
  for (int i = 0; i < 1500; ++i) entries.push_back(entry_named(i));
  std::vector<const ListedEntry*> kept;
  {
    ListingSlabs slabs;
    for (std::size_t count : {2u, 1500u, 700u, 1u, 1500u, 1500u, 1500u, 1500u, 1500u, 1500u, 3u}) {
      const ListedEntry* listing = slabs.keep(entries.data(), count);
      ASSERT_NE(listing, nullptr);
      EXPECT_EQ(std::memcmp(listing, entries.data(), count * sizeof(ListedEntry)), 0);
      kept.push_back(listing);
    }
    ASSERT_GE(mapped.size(), 2u);
    for (std::size_t i = 0; i < kept.size(); i += 2) ListingSlabs::release(kept[i]);
    for (void* pages : mapped) EXPECT_TRUE(is_any_mapped(pages));  // each still has a listing
  }
  for (std::size_t i = 1; i < kept.size(); i += 2) {
    EXPECT_TRUE(is_any_mapped(mapped.back()));
    ListingSlabs::release(kept[i]);
  }
  for (void* pages : mapped) EXPECT_FALSE(is_any_mapped(pages));
}

TEST_F(ListingSlabsTest, ASlabTheAllocatorLetGoOfStaysUntilItsLastListingGoes) {
  const ListedEntry entry = entry_named(1);
  ListingSlabs slabs;
  const ListedEntry* first = slabs.keep(&entry, 1);
  ASSERT_NE(first, nullptr);
  slabs.let_go();
  EXPECT_TRUE(is_any_mapped(mapped[0]));
  EXPECT_EQ(first->size, 1);
  ListingSlabs::release(first);
  EXPECT_FALSE(is_any_mapped(mapped[0]));
  // The next listing gets a slab of its own.
  const ListedEntry* second = slabs.keep(&entry, 1);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(mapped.size(), 2u);
  ListingSlabs::release(second);
}

TEST_F(ListingSlabsTest, ARefusedMappingOrAListingTooLargeForASlabIsNotKept) {
  std::vector<ListedEntry> entries(64 * 1024 / sizeof(ListedEntry), entry_named(0));
  ListingSlabs slabs;
  EXPECT_FALSE(ListingSlabs::is_kept_in_slab(entries.size()));
  EXPECT_EQ(slabs.keep(entries.data(), entries.size()), nullptr);
  EXPECT_TRUE(mapped.empty());
  is_refusing = true;
  EXPECT_EQ(slabs.keep(entries.data(), 2), nullptr);
  is_refusing = false;
  const ListedEntry* kept = slabs.keep(entries.data(), entries.size() - 1);
  ASSERT_NE(kept, nullptr);
  ListingSlabs::release(kept);
}

}  // namespace
