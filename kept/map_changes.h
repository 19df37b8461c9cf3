// What a newer listing's directories and files were in an older listing of
// the same drive, paired as kestu-diff pairs them: directories by DOS path,
// files so that an 8.3 alias that moved to another file is the rename it is.
#pragma once

#include <cstdint>
#include <vector>

#include "kept/file_pairing.h"
#include "kept/listing_reader.h"

struct MapChanges {
  DirectoryPairing directories;  // old_of_new: kNoDirectory for a new directory
  // Per file of the newer listing: the older listing's file it pairs with
  // (unchanged, renamed or changed), or kNoFile when it is new.
  std::vector<std::uint32_t> old_file;
};

// Pairs the newer listing's directories and files with the older one's.
// False when memory was refused.
[[nodiscard]] bool find_map_changes(const Listing& old_listing, const Listing& new_listing,
                                    MapChanges* changes);
