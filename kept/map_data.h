// The data of kestu-map's page, as compact JSON: a listing's directory tree
// with each directory's own total and file count, its largest files, and,
// beside an older listing, what each of them was there; with a names file,
// each one's host name and disk usage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kept/listing_names.h"
#include "kept/listing_reader.h"
#include "kept/map_changes.h"

// How many of a listing's files the page names, largest first: all of a
// small listing, a tenth of a large one within bounds, so that the page
// stays a fraction of the listing's size and opens quickly.
std::size_t held_file_count(std::size_t file_count);

// The indices of the held files in listing order.
std::vector<std::uint32_t> pick_held_files(const Listing& listing);

struct MapSources {
  const char* listing_name;  // as given on the command line
  const Listing* listing;
  const char* old_name = nullptr;  // the older listing, when there is one
  const Listing* old_listing = nullptr;
  const MapChanges* changes = nullptr;  // from the older listing to the newer
  const ListingNames* names = nullptr;      // the listing's, where it has them
  const ListingNames* old_names = nullptr;  // the older listing's, likewise
};

// The disk usage of each file of the listing as the map counts it: the
// names file's, but 0 for a hard link to a file met before in listing
// order, so that a file of many names takes its room once, as du counts it.
std::vector<std::uint64_t> counted_disk_usage(const ListingNames& names);

// Appends the page's data. Names go in UTF-8, and no '<' appears outside a
// \u escape, so that the text can stand inside the page's script element.
// With names the directories and files have their host names (a byte that
// could mean anything to the page as \xHH); disk usage where every listing
// drawn has names: a directory's own is its own and its files'.
void append_map_data(const MapSources& sources, std::string* json);
