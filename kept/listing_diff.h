// What changed from an older listing of a drive to a newer one: directories
// added and removed, files added, removed, changed and renamed, 8.3 aliases
// that moved, and each directory whose subtree total changed; and whether
// the newer listing's times are the older one's moved by one offset.
#pragma once

#include <cstdint>

#include "base/growing_array.h"
#include "kept/file_pairing.h"
#include "kept/listing_reader.h"

// In the order the changes are shown.
enum class ChangeKind : std::uint8_t {
  kDirectoryAdded,    // with everything below it
  kDirectoryRemoved,  // with everything below it
  kFileAdded,
  kFileRemoved,
  kFileChanged,  // another size, or time and date
  kFileRenamed,  // the same size, time and date under another name
  kAliasMoved,   // renamed, but from one 8.3 alias to another of the same stem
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

// How the times of files that kept their 8.3 name and size moved between
// the listings, told where their times are compared to the minute.
struct TimeShift {
  std::uint64_t compared = 0;  // files paired by name whose size stayed
  std::uint64_t shifted = 0;   // of them, those whose time moved by minutes (or other_minutes)
  std::int64_t minutes = 0;        // the offset most of them moved by, newer minus older
  std::int64_t other_minutes = 0;  // an offset an hour from it (summer time); 0 for none
};

// Whether most files that kept their name and size moved by the one offset
// (and the hour beside it), as when one tree is listed under two time zones.
bool is_uniform_time_shift(const TimeShift& shift);

struct ListingDifferences {
  // By kind in the order of ChangeKind; within a kind in listing order,
  // but the changed totals largest change first.
  GrowingArray<Change> changes;
  GrowingArray<Lookalikes> lookalikes;
  GrowingArray<std::uint32_t> lookalike_old;
  GrowingArray<std::uint32_t> lookalike_new;
  bool is_by_host_names = false;  // both listings had names files, and were paired by them
  TimeShift time_shift;
};

// Whether the differences hold more than aliases that moved, which change
// no file.
bool has_differences(const ListingDifferences& differences);

// Finds what changed from old_listing to new_listing, pairing as the rules
// say. False when memory was refused.
[[nodiscard]] bool diff_listings(const Listing& old_listing, const Listing& new_listing, const PairingRules& rules,
                                 ListingDifferences* differences);
