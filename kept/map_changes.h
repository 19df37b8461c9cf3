// What a newer listing's directories and files were in an older listing of
// the same drive: directories matched by DOS path, the files of each pair
// of directories as kestu-diff pairs them, so that an 8.3 alias that moved
// to another file is seen as the rename it is.
#pragma once

#include <cstdint>
#include <vector>

#include "kept/listing_reader.h"

inline constexpr std::uint32_t kNoFile = UINT32_MAX;

struct MapChanges {
  // Per directory of the newer listing: its index in the older one, or
  // kNoDirectory when it is new.
  std::vector<std::uint32_t> old_directory;
  // Per file of the newer listing: the older listing's file it pairs with
  // (unchanged, renamed or changed), or kNoFile when it is new.
  std::vector<std::uint32_t> old_file;
};

void find_map_changes(const Listing& old_listing, const Listing& new_listing, MapChanges* changes);
