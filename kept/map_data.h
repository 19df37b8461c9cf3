// The data of kestu-map's page, as compact JSON: a listing's directory tree
// with each directory's own total and file count, its largest files, and,
// beside an older listing, what each of them was there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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
};

// Appends the page's data. Names go in UTF-8, and no '<' appears outside a
// \u escape, so that the text can stand inside the page's script element.
void append_map_data(const MapSources& sources, std::string* json);
