// The host names and paths a listing's names file holds, where one came
// with it: the seam through which adding a listing reads them.
#pragma once

#include <string>
#include <vector>

#include "kept/listing_reader.h"

// For each directory of a listing, in listing order, its host path relative
// to the drive ("" for the root, "games/doom"); for each file, in the order
// of Listing::files, its host name. Bytes as the host has them.
struct ListingHostNames {
  std::vector<std::string> directory_paths;
  std::vector<std::string> file_names;
};

// Reads the names file that belongs to the listing read from listing_path
// (open as listing_fd) into *names. False when there is none, or when it
// does not belong to the listing (said in one line on standard error): the
// listing is then added without host names.
bool read_listing_host_names(const char* listing_path, int listing_fd, const Listing& listing,
                             ListingHostNames* names);
