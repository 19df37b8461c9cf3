// The slabs workers keep small listings in: mappings of their own, each
// given back to the system once the last listing in it is let go.
#include "dos/host/listing_slabs.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "dos/host_calls.h"

// The head of a slab; the listings follow it. A slab lies on a multiple of
// its size, so that a listing finds its slab without a pointer to it.
struct ListingSlab {
  std::atomic<std::size_t> holds;  // listings kept in it, and its allocator while it fills it
};

namespace {

// Large enough that a mapping is rare next to the directories it holds,
// small enough that the few listings the survey has not yet let go of pin
// little of it.
constexpr std::size_t kSlabBytes = 256 * 1024;
constexpr std::size_t kHeadBytes =
    (sizeof(ListingSlab) + alignof(ListedEntry) - 1) / alignof(ListedEntry) * alignof(ListedEntry);
static_assert(kLeastBytesMappedAlone <= kSlabBytes - kHeadBytes);

// A slab on a multiple of its size, held once; null when refused. Twice its
// size is mapped and the rest given back.
ListingSlab* map_slab() {
  auto* pages = static_cast<char*>(host_calls.map_pages(2 * kSlabBytes));
  if (pages == nullptr) return nullptr;
  const std::size_t lead = (kSlabBytes - reinterpret_cast<std::uintptr_t>(pages) % kSlabBytes) % kSlabBytes;
  if (lead > 0) munmap(pages, lead);
  munmap(pages + lead + kSlabBytes, kSlabBytes - lead);
  return new (pages + lead) ListingSlab{{1}};
}

void release_slab(ListingSlab* slab) {
  if (slab->holds.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  slab->~ListingSlab();
  munmap(slab, kSlabBytes);
}

}  // namespace

ListingSlabs::~ListingSlabs() { let_go(); }

bool ListingSlabs::is_kept_in_slab(std::size_t count) {
  return count < kLeastBytesMappedAlone / sizeof(ListedEntry);
}

ListedEntry* ListingSlabs::keep(const ListedEntry* entries, std::size_t count) {
  if (!is_kept_in_slab(count)) return nullptr;
  const std::size_t bytes = count * sizeof(ListedEntry);
  // Never up to its very end, which would be the start of the next one.
  if (filling_ == nullptr || kSlabBytes - used_bytes_ <= bytes) {
    ListingSlab* fresh = map_slab();
    if (fresh == nullptr) return nullptr;
    let_go();
    filling_ = fresh;
    used_bytes_ = kHeadBytes;
  }
  // Only this allocator adds holds, and only while it has one of its own.
  filling_->holds.fetch_add(1, std::memory_order_relaxed);
  auto* kept = reinterpret_cast<ListedEntry*>(reinterpret_cast<char*>(filling_) + used_bytes_);
  used_bytes_ += bytes;
  if (count > 0) std::memcpy(static_cast<void*>(kept), entries, bytes);
  return kept;
}

void ListingSlabs::release(const ListedEntry* kept) {
  const auto address = reinterpret_cast<std::uintptr_t>(kept);
  release_slab(reinterpret_cast<ListingSlab*>(address - address % kSlabBytes));
}

void ListingSlabs::let_go() {
  if (filling_ != nullptr) release_slab(std::exchange(filling_, nullptr));
}
