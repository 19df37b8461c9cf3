// A listing for scripts: one record per directory and per file, in listing
// order, as CSV or as JSON Lines, with what its names file tells of each
// where it has one.
#pragma once

#include "kept/listing_names.h"
#include "kept/listing_reader.h"

// Writes the listing as CSV (RFC 4180) with the header row
// kind,path,name,size,time,subtree_total,files,host_name,host_path,disk_usage,links;
// the last four are empty without names.
void export_as_csv(const Listing& listing, const ListingNames& names);

// Writes the listing as JSON Lines: one object a line with the keys of the
// CSV's columns, numbers as numbers and absent values as null.
void export_as_json_lines(const Listing& listing, const ListingNames& names);
