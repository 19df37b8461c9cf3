// What two listings of one drive have in common: directories paired by
// their DOS path, and within a directory files paired first as unchanged,
// then as renamed (an 8.3 alias that moved), then as changed. Where both
// listings have names files, directories pair by host path and files by
// host name, and then by what the host says of them.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/growing_array.h"
#include "kept/listing_names.h"
#include "kept/listing_reader.h"

// How entries of two listings are told to be the same.
struct PairingRules {
  // Both, or neither: the pairing goes by host names only where both
  // listings have them.
  const ListingNames* old_names = nullptr;
  const ListingNames* new_names = nullptr;
  bool is_time_ignored = false;  // sizes and names alone are compared

  bool uses_host_names() const { return old_names != nullptr && new_names != nullptr; }
};

// The rules for two listings read with their names files: by host names
// where both names files are there, by 8.3 names otherwise.
inline PairingRules pairing_rules_of(const ListingNames& old_names, const ListingNames& new_names) {
  PairingRules rules;
  if (old_names.is_present && new_names.is_present) {
    rules.old_names = &old_names;
    rules.new_names = &new_names;
  }
  return rules;
}

// For each directory of one listing, the index of the directory with the
// same DOS path in the other, or kNoDirectory.
struct DirectoryPairing {
  GrowingArray<std::uint32_t> old_of_new;  // by index in the newer listing
  GrowingArray<std::uint32_t> new_of_old;  // by index in the older one
};

// Pairs the directories of the two listings by DOS path, or by host path
// where the rules have host names. False when memory was refused.
[[nodiscard]] bool pair_directories(const Listing& old_listing, const Listing& new_listing,
                                    const PairingRules& rules, DirectoryPairing* pairing);

enum class FilePairKind : std::uint8_t {
  kUnchanged,   // the same name, size, time and date
  kRenamed,     // the same size, time and date under another name
  kChanged,     // the same name, another size, or time and date
  kAliasMoved,  // renamed from one 8.3 alias to another of the same stem
};

// Whether the two 8.3 names are aliases of one stem: each a base, ~, a
// number and its extension (LETTER~2.TXT), or one of them the exact name
// whose stem the other is an alias of (LETTER.TXT), of one extension and
// of bases that agree as far as the shorter goes, the shorter cut only as
// far as an alias's number needed room: LETTER~9.TXT and LETTE~10.TXT,
// MESSAG~1.JPG and MESSAGE.JPG, not AB~1.TXT and ABCDEF~2.TXT.
bool are_aliases_of_one_stem(std::string_view dos_name, std::string_view other_dos_name);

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
  GrowingArray<bool> is_old_paired, is_new_paired;
  GrowingArray<std::uint32_t> key_slots, next_alike;
};

// Pairs the files of old_directory in old_listing with those of
// new_directory in new_listing, in three steps: by name, size, time and
// date; then by size, time and date alone, where that pairs one file with
// one; then by name alone, after which the second step is tried again on
// what is left. A rename between aliases of one stem is an alias that
// moved. With host names: by host name, size and modification time; by
// host name alone; by link identity where one file alone has it on each
// side and its size or modification time is still the same; then by size
// and modification time, one file with one. What is left then is added
// or removed, and those alike in size and time are noted as lookalikes.
// Replaces what *pairing held. False when memory was refused.
[[nodiscard]] bool pair_files(const Listing& old_listing, std::uint32_t old_directory,
                              const Listing& new_listing, std::uint32_t new_directory,
                              const PairingRules& rules, FilePairing* pairing);
