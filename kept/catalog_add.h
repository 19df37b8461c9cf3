// Adding kept listings to the catalogue, each in a transaction of its own.
#pragma once

#include <string>

#include "kept/catalog_host_names.h"
#include "kept/catalog_store.h"

struct AddOptions {
  const char* volume = nullptr;  // the volume's name; else the listing's file name
  const char* date = nullptr;    // YYYY-MM-DD; else the newest file time in the listing
};

// Reads the host names that came with a listing: read_listing_host_names,
// or a test's own.
using HostNamesReader = bool (*)(const char* listing_path, int listing_fd, const Listing& listing,
                                 ListingHostNames* names);

// Adds the listing at listing_path, with the host names read_names finds for
// it. False, with the reason said on standard error, when the listing
// cannot be read; the catalogue is then as it was. A listing the catalogue
// holds already (the same bytes) is said so and not added again.
bool add_listing(Catalog* catalog, const char* listing_path, const AddOptions& options,
                 HostNamesReader read_names);

// Whether text is a date YYYY-MM-DD that a calendar has.
bool is_catalog_date(const char* text);

// The volume a listing file is of unless named: its file name without the
// extension, a to z upper-cased as DOS shows names.
std::string default_volume_name(const char* listing_path);
