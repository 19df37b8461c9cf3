// The host names of a listing for the catalogue, from the names file
// beside it as every command that reads kept listings reads it.
#include "kept/catalog_host_names.h"

#include "kept/listing_names.h"

bool read_listing_host_names(const char* listing_path, int listing_fd, const Listing& listing,
                             ListingHostNames* names) {
  ListingNames read;
  if (!read_listing_names(listing_path, listing_fd, listing, &read)) return false;
  names->directory_paths.clear();
  names->file_names.clear();
  names->directory_paths.reserve(listing.directories.size());
  names->file_names.reserve(listing.files.size());
  std::string path;
  for (std::uint32_t d = 0; d < listing.directories.size(); ++d) {
    path.clear();
    // The catalogue's root is "", the names file's ".".
    if (d > 0) append_host_path(listing, read, d, &path);
    names->directory_paths.push_back(path);
  }
  for (std::uint32_t f = 0; f < listing.files.size(); ++f)
    names->file_names.emplace_back(host_name(read, read.files[f].name));
  return true;
}
