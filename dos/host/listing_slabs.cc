#include "dos/host/listing_slabs.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "dos/host/host_calls.h"

namespace {

// Large enough that a mapping is rare next to the directories it holds,
// small enough that a few listings the survey has not yet let go of pin
// little.
constexpr std::size_t kSlabBytes = 256 * 1024;
// A listing larger than this has a mapping of its own, so that it never
// leaves the rest of a slab unused.
constexpr std::size_t kMostBytesShared = kSlabBytes / 8;
constexpr std::size_t kHeadBytes =
    (sizeof(ListingSlab) + alignof(ListedEntry) - 1) / alignof(ListedEntry) * alignof(ListedEntry);

void* map_fresh_pages(std::size_t size) {
  void* pages = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return pages == MAP_FAILED ? nullptr : pages;
}

std::size_t page_rounded(std::size_t size) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return (size + page - 1) / page * page;
}

// A mapping of mapped_bytes with its head, held once; null when refused.
ListingSlab* map_slab(std::size_t mapped_bytes) {
  void* pages = host_map_pages(mapped_bytes);
  if (pages == nullptr) return nullptr;
  return new (pages) ListingSlab{{1}, mapped_bytes};
}

}  // namespace

void* (*host_map_pages)(std::size_t size) = map_fresh_pages;

void release_listing_slab(ListingSlab* slab) {
  if (slab->holds.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  const std::size_t mapped_bytes = slab->mapped_bytes;
  slab->~ListingSlab();
  munmap(slab, mapped_bytes);
}

ListingSlabs::~ListingSlabs() { let_go(); }

void ListingSlabs::let_go() {
  if (filling_ != nullptr) release_listing_slab(std::exchange(filling_, nullptr));
}

ListedEntry* ListingSlabs::keep(const ListedEntry* entries, std::size_t count, ListingSlab** slab) {
  if (count > (std::numeric_limits<std::size_t>::max() - kSlabBytes) / sizeof(ListedEntry))
    return nullptr;
  const std::size_t bytes = count * sizeof(ListedEntry);
  ListedEntry* kept = nullptr;
  if (bytes > kMostBytesShared) {
    *slab = map_slab(page_rounded(kHeadBytes + bytes));
    if (*slab == nullptr) return nullptr;
    kept = reinterpret_cast<ListedEntry*>(reinterpret_cast<char*>(*slab) + kHeadBytes);
  } else {
    if (filling_ == nullptr || kSlabBytes - used_bytes_ < bytes) {
      ListingSlab* fresh = map_slab(kSlabBytes);
      if (fresh == nullptr) return nullptr;
      let_go();
      filling_ = fresh;
      used_bytes_ = kHeadBytes;
    }
    // Only this allocator adds holds, and only while it has its own.
    filling_->holds.fetch_add(1, std::memory_order_relaxed);
    *slab = filling_;
    kept = reinterpret_cast<ListedEntry*>(reinterpret_cast<char*>(filling_) + used_bytes_);
    used_bytes_ += bytes;
  }
  if (count > 0) std::memcpy(static_cast<void*>(kept), entries, bytes);
  return kept;
}
