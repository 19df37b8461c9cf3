// Pairing a newer listing with an older one for the map: the directories,
// then the files of each pair of directories, with kestu-diff's pairing.
#include "kept/map_changes.h"

bool find_map_changes(const Listing& old_listing, const Listing& new_listing, MapChanges* changes) {
  if (!pair_directories(old_listing, new_listing, &changes->directories)) return false;
  changes->old_file.assign(new_listing.files.size(), kNoFile);
  FilePairing files;
  for (std::uint32_t n = 0; n < new_listing.directories.size(); ++n) {
    const std::uint32_t o = changes->directories.old_of_new[n];
    if (o == kNoDirectory) continue;
    if (!pair_files(old_listing, o, new_listing, n, &files)) return false;
    for (std::size_t k = 0; k < files.pairs.size(); ++k) {
      changes->old_file[files.pairs[k].new_file] = files.pairs[k].old_file;
    }
  }
  return true;
}
