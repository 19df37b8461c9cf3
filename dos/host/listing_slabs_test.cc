// Listings kept in a worker's slabs: kept intact, and every slab back with
// the system once its last listing and its allocator have let go.
#include "dos/host/listing_slabs.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <set>
#include <utility>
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

// Whether any page of size bytes at pages is still mapped.
bool is_any_mapped(const void* pages, std::size_t size) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  unsigned char residence = 0;
  for (std::size_t at = 0; at < size; at += page)
    if (mincore(const_cast<char*>(static_cast<const char*>(pages)) + at, page, &residence) == 0)
      return true;
  return false;
}

// Slabs lie on multiples of their size.
const void* slab_of(const ListedEntry* kept) {
  const auto address = reinterpret_cast<std::uintptr_t>(kept);
  return reinterpret_cast<const void*>(address - address % ListingSlabs::kSlabBytes);
}

bool is_slab_mapped(const ListedEntry* kept) {
  return is_any_mapped(slab_of(kept), ListingSlabs::kSlabBytes);
}

// Whether any page of a mapping the slabs asked for is still mapped.
bool is_mapping_left(void* pages) {
  return is_any_mapped(pages, (ListingSlabs::kSlabsPerMapping + 1) * ListingSlabs::kSlabBytes);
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
  const std::size_t counts[] = {2, 1500, 700, 1, 600, 600, 1500, 3, 1500, 600, 2};
  std::vector<const ListedEntry*> kept;
  auto is_intact = [&](std::size_t i) {
    return std::memcmp(kept[i], entries.data(), counts[i] * sizeof(ListedEntry)) == 0;
  };
  {
    ListingSlabs slabs;
    for (std::size_t count : counts) {
      kept.push_back(slabs.keep(entries.data(), count));
      ASSERT_NE(kept.back(), nullptr);
      EXPECT_TRUE(is_intact(kept.size() - 1));
    }
    ASSERT_GE(std::set<const void*>({slab_of(kept.front()), slab_of(kept[4]), slab_of(kept.back())})
                  .size(),
              3u);
    for (std::size_t i = 0; i < kept.size(); i += 2) ListingSlabs::release(kept[i]);
    EXPECT_TRUE(is_slab_mapped(kept.back()));  // the allocator's own
    for (std::size_t i = 1; i < kept.size(); i += 2) EXPECT_TRUE(is_intact(i));
  }
  for (std::size_t i = 1; i < kept.size(); i += 2) {
    EXPECT_TRUE(is_intact(i));
    ListingSlabs::release(kept[i]);
  }
  for (void* pages : mapped) EXPECT_FALSE(is_mapping_left(pages));
}

// The survey lets go of listings in about the order they were read: a slab
// holds few of them, and goes back once those are let go of, while the
// listings read after them are still held.
TEST_F(ListingSlabsTest, SmallListingsLetGoOfInOrderGiveTheirSlabsBackAsTheyGo) {
  std::vector<ListedEntry> entries;
  for (int i = 0; i < 10; ++i) entries.push_back(entry_named(i));
  ListingSlabs slabs;
  std::vector<const ListedEntry*> kept;
  for (int i = 0; i < 1000; ++i) {  // some 260 KB in all
    kept.push_back(slabs.keep(entries.data(), entries.size()));
    ASSERT_NE(kept.back(), nullptr);
  }
  for (std::size_t i = 0; i < 300; ++i) ListingSlabs::release(kept[i]);
  EXPECT_FALSE(is_slab_mapped(kept.front()));
  EXPECT_TRUE(is_slab_mapped(kept[300]));
  for (std::size_t i = 300; i < kept.size(); ++i) ListingSlabs::release(kept[i]);
}

TEST_F(ListingSlabsTest, ASlabTheAllocatorLetGoOfStaysUntilItsLastListingGoes) {
  const ListedEntry entry = entry_named(1);
  ListingSlabs slabs;
  const ListedEntry* first = slabs.keep(&entry, 1);
  ASSERT_NE(first, nullptr);
  slabs.let_go();
  EXPECT_TRUE(is_slab_mapped(first));
  EXPECT_EQ(first->size, 1);
  ListingSlabs::release(first);
  EXPECT_FALSE(is_mapping_left(mapped[0]));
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

// Blocks of the read-ahead's records share the slabs with listings: each
// on a multiple of 8 after listings of any length, none overlapping what
// was kept before it, and the slabs back once all are let go of.
TEST_F(ListingSlabsTest, BlocksBesideListingsAreAlignedApartAndGoBackWithThem) {
  const ListedEntry entry = entry_named(7);
  ListingSlabs slabs;
  std::vector<std::pair<const char*, std::size_t>> kept;  // start and bytes of each
  for (std::size_t round = 0; round < 400; ++round) {
    const ListedEntry* listing = slabs.keep(&entry, 1);  // 26 bytes: the next block must be aligned
    ASSERT_NE(listing, nullptr);
    kept.emplace_back(reinterpret_cast<const char*>(listing), sizeof entry);
    const std::size_t bytes = 40 + round % 13;
    auto* block = static_cast<char*>(slabs.keep_block(bytes));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 8, 0u);
    std::memset(block, 0x5a, bytes);
    kept.emplace_back(block, bytes);
  }
  EXPECT_EQ(slabs.keep_block(kLeastBytesMappedAlone), nullptr);
  EXPECT_EQ(std::memcmp(kept.front().first, &entry, sizeof entry), 0);  // blocks wrote beside it
  std::vector<std::pair<const char*, std::size_t>> sorted = kept;
  std::sort(sorted.begin(), sorted.end());
  for (std::size_t i = 1; i < sorted.size(); ++i)
    EXPECT_LE(sorted[i - 1].first + sorted[i - 1].second, sorted[i].first);
  slabs.let_go();
  for (const auto& [start, bytes] : kept) ListingSlabs::release(start);
  for (void* pages : mapped) EXPECT_FALSE(is_mapping_left(pages));
}

}  // namespace
