// Matching a newer listing against an older one: each directory by its DOS
// path, then the files of each matched pair of directories.
#include "kept/map_changes.h"

#include <string>
#include <unordered_map>

namespace {

std::unordered_map<std::string, std::uint32_t> directories_by_path(const Listing& listing) {
  std::unordered_map<std::string, std::uint32_t> by_path;
  by_path.reserve(listing.directories.size());
  std::string path;
  for (std::uint32_t i = 0; i < listing.directories.size(); ++i) {
    path.clear();
    append_dos_path(listing, i, &path);
    by_path.emplace(path, i);
  }
  return by_path;
}

// TODO pairing
void pair_files(const Listing& old_listing, const ListedDirectory& was, const Listing& new_listing,
                const ListedDirectory& now, MapChanges* changes) {
  for (std::uint32_t n = 0; n < now.file_count; ++n) {
    const ListedFile& file = new_listing.files[now.first_file + n];
    for (std::uint32_t o = 0; o < was.file_count; ++o) {
      if (listed_name(old_listing, old_listing.files[was.first_file + o].name) ==
          listed_name(new_listing, file.name))
        changes->old_file[now.first_file + n] = was.first_file + o;
    }
  }
}

}  // namespace

void find_map_changes(const Listing& old_listing, const Listing& new_listing, MapChanges* changes) {
  const std::unordered_map<std::string, std::uint32_t> old_by_path = directories_by_path(old_listing);
  changes->old_directory.assign(new_listing.directories.size(), kNoDirectory);
  changes->old_file.assign(new_listing.files.size(), kNoFile);
  std::string path;
  for (std::uint32_t i = 0; i < new_listing.directories.size(); ++i) {
    path.clear();
    append_dos_path(new_listing, i, &path);
    const auto found = old_by_path.find(path);
    if (found == old_by_path.end()) continue;
    changes->old_directory[i] = found->second;
    pair_files(old_listing, old_listing.directories[found->second], new_listing,
               new_listing.directories[i], changes);
  }
}
