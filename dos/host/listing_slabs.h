// Where a worker keeps the small listings it reads ahead: bump-allocated in
// mappings of its own, each counting the listings it holds. When the survey
// lets go of the last listing of a mapping, the mapping goes back to the
// system, where the survey's own allocations find it again. Memory a worker
// freed into a heap of its own would stay there, out of the survey's reach.
#pragma once

#include <cstddef>

#include "dos/dos_host.h"

// Blocks from this size up are mapped alone by the allocator, and so given
// back to the system when freed, whichever thread's heap they came from.
inline constexpr std::size_t kLeastBytesMappedAlone = 64 * 1024;

struct ListingSlab;

// The slabs of one worker; only that worker keeps listings with it.
class ListingSlabs {
 public:
  // What a slab is filled to, unless one listing takes more: large enough
  // that a mapping is rare next to the directories it holds, small enough
  // that the listings the survey has not yet let go of pin little, however
  // many workers fill slabs at once: it lets go of them in its own order,
  // and each one it holds keeps its whole slab.
  static constexpr std::size_t kListingFillBytes = 64 * 1024;
  // Records let go of sooner than listings, in slabs filled less far: each
  // worker's slab being filled is what they hold most of.
  static constexpr std::size_t kRecordFillBytes = 16 * 1024;

  explicit ListingSlabs(std::size_t fill_bytes = kListingFillBytes) : fill_bytes_(fill_bytes) {}
  ~ListingSlabs();
  ListingSlabs(const ListingSlabs&) = delete;
  ListingSlabs& operator=(const ListingSlabs&) = delete;

  // The mapping of one slab, on a multiple of its size; the pages no
  // listing took are never touched. Slabs are mapped several in a row, as
  // each mapping costs a few calls of the host.
  static constexpr std::size_t kSlabBytes = 128 * 1024;
  static constexpr std::size_t kSlabsPerMapping = 8;

  // Whether a listing of count entries, and extra_bytes kept with it, goes
  // into a slab. A larger one is a block of its own, which the allocator
  // maps alone.
  static bool is_kept_in_slab(std::size_t count, std::size_t extra_bytes = 0);

  // Copies the count entries into a slab, and extra_bytes of extra right
  // after them; null when the memory is refused or the listing is too large
  // for one.
  ListedEntry* keep(const ListedEntry* entries, std::size_t count, const char* extra = nullptr,
                    std::size_t extra_bytes = 0);

  // A block of bytes in a slab, on a multiple of 8, below
  // kLeastBytesMappedAlone; null when the memory is refused or the block is
  // too large for one.
  void* keep_block(std::size_t bytes);

  // Lets go of one listing or block that keep or keep_block gave, from any
  // thread; the last one of a slab gives the slab back.
  static void release(const void* kept);

  // Lets go of the slab being filled, which then goes back to the system as
  // soon as the survey has let go of its listings, and gives back the slabs
  // not yet filled.
  void let_go();

 private:
  ListingSlab* next_slab();
  char* take(std::size_t bytes, std::size_t alignment);

  std::size_t fill_bytes_;
  ListingSlab* filling_ = nullptr;
  std::size_t used_bytes_ = 0;  // of filling_, its head included
  char* fresh_ = nullptr;       // the slabs mapped and not yet filled, in a row
  std::size_t fresh_count_ = 0;
};
