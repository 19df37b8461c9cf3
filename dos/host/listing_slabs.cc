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

constexpr std::size_t kSlabBytes = ListingSlabs::kSlabBytes;
constexpr std::size_t kSlabsPerMapping = ListingSlabs::kSlabsPerMapping;
constexpr std::size_t kHeadBytes =
    (sizeof(ListingSlab) + alignof(ListedEntry) - 1) / alignof(ListedEntry) * alignof(ListedEntry);
static_assert(kLeastBytesMappedAlone <= kSlabBytes - kHeadBytes);

// kSlabsPerMapping slabs in a row, each on a multiple of its size; null
// when refused. One slab more is mapped, and what lies beyond them given
// back.
char* map_slabs() {
  auto* pages = static_cast<char*>(host_calls.map_pages((kSlabsPerMapping + 1) * kSlabBytes));
  if (pages == nullptr) return nullptr;
  const std::size_t lead = (kSlabBytes - reinterpret_cast<std::uintptr_t>(pages) % kSlabBytes) % kSlabBytes;
  if (lead > 0) munmap(pages, lead);
  munmap(pages + lead + kSlabsPerMapping * kSlabBytes, kSlabBytes - lead);
  return pages + lead;
}

void release_slab(ListingSlab* slab) {
  if (slab->holds.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  slab->~ListingSlab();
  munmap(slab, kSlabBytes);
}

}  // namespace

ListingSlabs::~ListingSlabs() { let_go(); }

// The next of this allocator's slabs, held once; null when refused.
ListingSlab* ListingSlabs::next_slab() {
  if (fresh_count_ == 0) {
    fresh_ = map_slabs();
    if (fresh_ == nullptr) return nullptr;
    fresh_count_ = kSlabsPerMapping;
  }
  --fresh_count_;
  return new (std::exchange(fresh_, fresh_ + kSlabBytes)) ListingSlab{{1}};
}

bool ListingSlabs::is_kept_in_slab(std::size_t count, std::size_t extra_bytes) {
  return count < kLeastBytesMappedAlone / sizeof(ListedEntry) &&
         extra_bytes < kLeastBytesMappedAlone - count * sizeof(ListedEntry);
}

// bytes from the slab being filled, at a multiple of alignment, or from a
// fresh one where they do not fit; null when refused.
char* ListingSlabs::take(std::size_t bytes, std::size_t alignment) {
  std::size_t at = (used_bytes_ + alignment - 1) / alignment * alignment;
  // Never up to its very end, which would be the start of the next one.
  const bool is_full = filling_ != nullptr && (at >= kSlabBytes || kSlabBytes - at <= bytes ||
                                               (used_bytes_ > kHeadBytes &&
                                                at + bytes > fill_bytes_));
  if (filling_ == nullptr || is_full) {
    ListingSlab* fresh = next_slab();
    if (fresh == nullptr) return nullptr;
    if (filling_ != nullptr) release_slab(filling_);
    filling_ = fresh;
    used_bytes_ = kHeadBytes;
    at = (kHeadBytes + alignment - 1) / alignment * alignment;
  }
  // Only this allocator adds holds, and only while it has one of its own.
  filling_->holds.fetch_add(1, std::memory_order_relaxed);
  used_bytes_ = at + bytes;
  return reinterpret_cast<char*>(filling_) + at;
}

ListedEntry* ListingSlabs::keep(const ListedEntry* entries, std::size_t count, const char* extra,
                                std::size_t extra_bytes) {
  if (!is_kept_in_slab(count, extra_bytes)) return nullptr;
  const std::size_t entry_bytes = count * sizeof(ListedEntry);
  auto* kept = reinterpret_cast<ListedEntry*>(take(entry_bytes + extra_bytes, alignof(ListedEntry)));
  if (kept == nullptr) return nullptr;
  if (count > 0) std::memcpy(static_cast<void*>(kept), entries, entry_bytes);
  if (extra_bytes > 0) std::memcpy(reinterpret_cast<char*>(kept) + entry_bytes, extra, extra_bytes);
  return kept;
}

void* ListingSlabs::keep_block(std::size_t bytes) {
  constexpr std::size_t kBlockAlignment = 8;
  if (bytes >= kLeastBytesMappedAlone) return nullptr;
  return take(bytes, kBlockAlignment);
}

void ListingSlabs::release(const void* kept) {
  const auto address = reinterpret_cast<std::uintptr_t>(kept);
  release_slab(reinterpret_cast<ListingSlab*>(address - address % kSlabBytes));
}

void ListingSlabs::let_go() {
  if (filling_ != nullptr) release_slab(std::exchange(filling_, nullptr));
  if (fresh_count_ > 0) munmap(fresh_, fresh_count_ * kSlabBytes);
  fresh_count_ = 0;
}
