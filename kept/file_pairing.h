// What two listings of one drive have in common: directories paired by
// their DOS path, and within a directory files paired first as unchanged,
// then as renamed (an 8.3 alias that moved), then as changed.
#pragma once

#include <cstdint>

#include "base/growing_array.h"
#include "kept/listing_reader.h"

// For each directory of one listing, the index of the directory with the
// same DOS path in the other, or kNoDirectory.
struct DirectoryPairing {
  GrowingArray<std::uint32_t> old_of_new;  // by index in the newer listing
  GrowingArray<std::uint32_t> new_of_old;  // by index in the older one
};

// Pairs the directories of the two listings by DOS path. False when memory
// was refused.
[[nodiscard]] bool pair_directories(const Listing& old_listing, const Listing& new_listing,
                                    DirectoryPairing* pairing);

enum class FilePairKind : std::uint8_t {
  kUnchanged,  // the same name, size, time and date
  kRenamed,    // the same size, time and date under another name
  kChanged,    // the same name, another size, or time and date
};

struct FilePair {
  std::uint32_t old_file;  // index in the older listing's files
  std::uint32_t new_file;  // index in the newer listing's files
  FilePairKind kind;
};

// Files of one size, time and date under other names, more than one on a
// side, which could be renames of each other in more than one way: they are
// left unpaired rather than paired by a guess.
struct LookalikeGroup {
  std::uint32_t first_old, old_count;  // in FilePairing::lookalike_old
  std::uint32_t first_new, new_count;  // in FilePairing::lookalike_new
};

// The files of one directory in the two listings, paired. Indices are those
// of the listings' files, each list in listing order.
struct FilePairing {
  GrowingArray<FilePair> pairs;          // in the newer listing's order
  GrowingArray<std::uint32_t> removed;   // files of the older listing left unpaired
  GrowingArray<std::uint32_t> added;     // files of the newer listing left unpaired
  GrowingArray<LookalikeGroup> lookalikes;
  GrowingArray<std::uint32_t> lookalike_old;
  GrowingArray<std::uint32_t> lookalike_new;
  // Room the pairing works in, kept from one directory to the next.
  GrowingArray<std::uint32_t> old_order, new_order;
  GrowingArray<bool> is_old_paired, is_new_paired;
};

// Pairs the files of old_directory in old_listing with those of
// new_directory in new_listing, in three steps: by name, size, time and
// date; then by size, time and date alone, where that pairs one file with
// one; then by name alone, after which the second step is tried again on
// what is left. What is left then is added or removed, and those alike in
// size, time and date are noted as lookalikes. Replaces what *pairing held.
// False when memory was refused.
[[nodiscard]] bool pair_files(const Listing& old_listing, std::uint32_t old_directory,
                              const Listing& new_listing, std::uint32_t new_directory,
                              FilePairing* pairing);
