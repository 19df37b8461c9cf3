// Where a worker keeps the listings it reads ahead: bump-allocated in large
// mappings of its own, each counting the listings it holds. When the survey
// lets go of the last listing of a mapping, the mapping goes back to the
// system, where the survey's own allocations find it again. Memory a worker
// freed into a heap of its own would stay there, out of the survey's reach.
#pragma once

#include <atomic>
#include <cstddef>

#include "dos/dos_host.h"

// The head of one mapping; the listings follow it.
struct ListingSlab {
  std::atomic<std::size_t> holds;  // listings kept in it, and its allocator while it fills it
  std::size_t mapped_bytes;
};

// Lets go of one listing kept in slab, from any thread; the last one gives
// the mapping back.
void release_listing_slab(ListingSlab* slab);

// The slabs of one worker; only that worker keeps listings with it.
class ListingSlabs {
 public:
  ListingSlabs() = default;
  ~ListingSlabs();
  ListingSlabs(const ListingSlabs&) = delete;
  ListingSlabs& operator=(const ListingSlabs&) = delete;

  // Copies the count entries into a slab, *slab being the one to release
  // them with; null when the memory is refused.
  ListedEntry* keep(const ListedEntry* entries, std::size_t count, ListingSlab** slab);

  // Lets go of the slab being filled, which then goes back to the system as
  // soon as the survey has let go of its listings.
  void let_go();

 private:
  ListingSlab* filling_ = nullptr;
  std::size_t used_bytes_ = 0;  // of filling_, its head included
};
