// The records of the read-ahead's work: a family of queued directories
// made in one block, in a slab where it is small, and freed again.
#include "dos/host/ahead_dirs.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "base/growing_array.h"

namespace {

constexpr std::size_t kAlignment = alignof(AheadDir);

// Rounds up to the next multiple of kAlignment: with an alignment of 8, 13 becomes (13 + 7) / 8 *
// 8 = 16, while 16 stays 16.
std::size_t aligned(std::size_t bytes) { return (bytes + kAlignment - 1) / kAlignment * kAlignment; }

// The bytes of the names of read's subdirectories, each with its NUL.
std::size_t name_bytes(const ReadView& read) {
  // Without this return the count less one would wrap round and index far outside the array.
  if (read.subdirectory_count == 0) return 0;
  const std::size_t last = read.subdirectory_count - 1;
  // Takes the last subdirectory's name to lie furthest in: at offset 10, "SRC" ends the names at
  // 10 + 3 + 1 = 14 bytes.
  return read.subdirectories[last].name_offset + std::strlen(read.host_name_of(last)) + 1;
}

}  // namespace

AheadFamily* make_family(const ReadView& read, const std::uint32_t* chosen,
                         std::size_t chosen_count, bool keeps_read, ListingSlabs* slabs) {
  // The names are counted and copied even where keeps_read is false, since each queued directory
  // finds its host name through name_at among them.
  const std::size_t names = name_bytes(read);
  const std::size_t subdirectory_count = keeps_read ? read.subdirectory_count : 0;
  // The offsets follow the order in the block: the family, its queued directories, the
  // subdirectories, their facts, the names. The names come last because chars need no alignment.
  const std::size_t dirs_at = aligned(sizeof(AheadFamily));
  const std::size_t subdirectories_at = dirs_at + chosen_count * sizeof(AheadDir);
  const std::size_t facts_count =
      keeps_read && read.subdirectory_facts != nullptr ? subdirectory_count : 0;
  const std::size_t facts_at = aligned(subdirectories_at + subdirectory_count * sizeof(HostSubdirectory));
  const std::size_t names_at = facts_at + facts_count * sizeof(HostFacts);
  const std::size_t bytes = names_at + names;
  void* block = slabs->keep_block(bytes);
  // Remembered in the family, as free_family must give the block back to where it came from.
  const bool is_in_slab = block != nullptr;
  if (block == nullptr) block = reallocate_array<char>(nullptr, bytes, Heap::kHost);
  if (block == nullptr) return nullptr;
  char* base = static_cast<char*>(block);
  auto* family = new (base) AheadFamily();
  family->is_in_slab = is_in_slab;
  family->bytes = bytes;
  family->dir_count = static_cast<std::uint32_t>(chosen_count);
  family->subdirectory_count = static_cast<std::uint32_t>(subdirectory_count);
  family->dirs = reinterpret_cast<AheadDir*>(base + dirs_at);
  family->subdirectories = reinterpret_cast<HostSubdirectory*>(base + subdirectories_at);
  family->names = base + names_at;
  if (facts_count > 0) {
    family->subdirectory_facts = reinterpret_cast<HostFacts*>(base + facts_at);
    std::memcpy(static_cast<void*>(family->subdirectory_facts), read.subdirectory_facts,
                facts_count * sizeof(HostFacts));
  }
  // The source may be null when there are no subdirectories, and memcpy must not be given a null
  // pointer even for zero bytes.
  if (subdirectory_count > 0)
    std::memcpy(family->subdirectories, read.subdirectories,
                subdirectory_count * sizeof(HostSubdirectory));
  if (names > 0) std::memcpy(family->names, read.subdirectory_names, names);
  for (std::size_t i = 0; i < chosen_count; ++i) {
    AheadDir* dir = new (&family->dirs[i]) AheadDir();
    // chosen[i] is a place among the subdirectories, not among the entries, so entry_of finds the
    // entry that goes with it.
    const ListedEntry& entry = read.entry_of(chosen[i]);
    dir->write_time = entry.write_time;
    dir->write_date = entry.write_date;
    dir->name_at = read.subdirectories[chosen[i]].name_offset;
    dir->family = family;
  }
  // Relaxed stores are enough here, as no other thread can reach the family before it is returned.
  family->unread.store(static_cast<std::uint32_t>(chosen_count), std::memory_order_relaxed);
  // With three directories queued and the read kept, this is 1 + 2 * 3 = 7 holds.
  family->holds.store(static_cast<std::uint32_t>((keeps_read ? 1 : 0) + 2 * chosen_count),
                      std::memory_order_relaxed);
  return family;
}

void free_family(AheadFamily* family) {
  // Read before the destructors run, as the flag lies in the block being freed.
  const bool is_in_slab = family->is_in_slab;
  for (std::uint32_t i = 0; i < family->dir_count; ++i) family->dirs[i].~AheadDir();
  family->~AheadFamily();
  if (is_in_slab)
    ListingSlabs::release(family);
  else
    std::free(family);
}

void free_entries(const AheadDir& read) {
  // In a slab the file facts lie right after the entries, so one release covers both; otherwise
  // each has its own block, and free accepts null facts.
  if (read.is_in_slab) {
    ListingSlabs::release(read.entries);
  } else {
    std::free(const_cast<ListedEntry*>(read.entries));
    std::free(const_cast<char*>(read.file_facts));
  }
}
