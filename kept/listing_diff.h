// What changed from an older listing of a drive to a newer one: directories
// added and removed, files added, removed, changed and renamed, and each
// directory whose subtree total changed.
#pragma once

#include <cstdint>

#include "base/growing_array.h"
#include "kept/listing_reader.h"

// In the order the changes are shown.
enum class ChangeKind : std::uint8_t {
  kDirectoryAdded,    // with everything below it
  kDirectoryRemoved,  // with everything below it
  kFileAdded,
  kFileRemoved,
  kFileChanged,  // another size, or time and date
  kFileRenamed,  // an 8.3 name that moved: the same size, time and date
  kTotalChanged,  // a directory in both whose subtree total differs
};

struct Change {
  ChangeKind kind;
  std::uint32_t old_directory;  // kNoDirectory for what the older listing lacks
  std::uint32_t new_directory;  // kNoDirectory for what the newer listing lacks
  std::uint32_t old_file;       // kNoFile where no file of the older listing is concerned
  std::uint32_t new_file;       // kNoFile likewise
};

// Files of one directory that could be renames of each other in more than
// one way, and so are shown as removed and added.
struct Lookalikes {
  std::uint32_t old_directory, new_directory;
  std::uint32_t first_old, old_count;  // in ListingDifferences::lookalike_old
  std::uint32_t first_new, new_count;  // in ListingDifferences::lookalike_new
};

struct ListingDifferences {
  // By kind in the order of ChangeKind; within a kind in listing order,
  // but the changed totals largest change first.
  GrowingArray<Change> changes;
  GrowingArray<Lookalikes> lookalikes;
  GrowingArray<std::uint32_t> lookalike_old;
  GrowingArray<std::uint32_t> lookalike_new;
};

// Finds what changed from old_listing to new_listing. False when memory was
// refused.
[[nodiscard]] bool diff_listings(const Listing& old_listing, const Listing& new_listing,
                                 ListingDifferences* differences);
