// What a newer listing's directories and files were in an older listing of
// the same drive, paired as kestu-diff pairs them: directories by DOS path,
// files so that an 8.3 alias that moved to another file is the rename it is;
// by host path and host name where both listings have names files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kept/file_pairing.h"
#include "kept/listing_reader.h"

struct MapChanges {
  DirectoryPairing directories;  // old_of_new: kNoDirectory for a new directory
  // Per file of the newer listing: the older listing's file it pairs with
  // (unchanged, renamed or changed), or kNoFile when it is new.
  std::vector<std::uint32_t> old_file;
};

// Pairs the newer listing's directories and files with the older one's, as
// the rules say. False when memory was refused.
[[nodiscard]] bool find_map_changes(const Listing& old_listing, const Listing& new_listing,
                                    const PairingRules& rules, MapChanges* changes);

// The newest write time and date among the listing's files, as DOS packs
// them, date above time, so that a later one is larger; 0 for a listing
// without files.
std::uint32_t newest_write(const Listing& listing);

// The warning, one line, when the listing given as the older one holds a
// file newer than any of the newer one's: the two were given the wrong way
// round, and every change would be drawn inverted. Empty when none is due.
std::string out_of_order_warning(const char* old_name, const Listing& old_listing, const char* new_name,
                                 const Listing& new_listing);
