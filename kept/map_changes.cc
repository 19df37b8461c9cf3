// Pairing a newer listing with an older one for the map: the directories,
// then the files of each pair of directories, with kestu-diff's pairing.
#include "kept/map_changes.h"

#include <algorithm>

#include "kept/listed_time.h"

bool find_map_changes(const Listing& old_listing, const Listing& new_listing, const PairingRules& rules,
                      MapChanges* changes) {
  // The directories must be paired before the loop below, which looks up each old directory in
  // old_of_new. On false the caller may be left with half-filled changes and must not use them.
  if (!pair_directories(old_listing, new_listing, rules, &changes->directories)) return false;
  // Everything starts as kNoFile, so files in a new directory, which the loop skips, and files
  // that pair_files leaves without a partner count as new.
  changes->old_file.assign(new_listing.files.size(), kNoFile);
  FilePairing files;
  for (std::uint32_t n = 0; n < new_listing.directories.size(); ++n) {
    const std::uint32_t o = changes->directories.old_of_new[n];
    if (o == kNoDirectory) continue;
    if (!pair_files(old_listing, o, new_listing, n, rules, &files)) return false;
    for (std::size_t k = 0; k < files.pairs.size(); ++k) {
      changes->old_file[files.pairs[k].new_file] = files.pairs[k].old_file;
    }
  }
  return true;
}

std::uint32_t newest_write(const Listing& listing) {
  std::uint32_t newest = 0;
  for (std::size_t i = 0; i < listing.files.size(); ++i) {
    const ListedFile& file = listing.files[i];
    // The date takes the high 16 bits, so a later date wins whatever the time: date 2 at time 0 is
    // 0x20000, above date 1 at time 0xFFFF, 0x1FFFF.
    newest = std::max(newest, std::uint32_t{file.write_date} << 16 | file.write_time);
  }
  return newest;
}

namespace {

void append_write(std::uint32_t write, std::string* text) {
  const ListedTime time = unpack_listed_time(static_cast<std::uint16_t>(write & 0xFFFF),
                                             static_cast<std::uint16_t>(write >> 16));
  if (is_real_time(time))
    append_iso_time(time, ' ', text);
  else
    append_listing_time(time, text);
}

}  // namespace

std::string out_of_order_warning(const char* old_name, const Listing& old_listing, const char* new_name,
                                 const Listing& new_listing) {
  const std::uint32_t old_newest = newest_write(old_listing);
  const std::uint32_t new_newest = newest_write(new_listing);
  // Equal newest times give no warning. An empty new listing has newest 0, which would lose to
  // almost any old one, so it is let through.
  if (old_newest <= new_newest || new_listing.files.empty()) return {};
  std::string text = std::string(old_name) + ", given first as the older listing, holds a file of ";
  append_write(old_newest, &text);
  text += ", newer than any of " + std::string(new_name) + " (";
  append_write(new_newest, &text);
  text += "): the older listing goes first, as kestu-diff takes them";
  return text;
}
