// A listing for scripts: one record per directory and per file, in listing
// order, as CSV or as JSON Lines.
#pragma once

#include "kept/listing_reader.h"

// Writes the listing as CSV (RFC 4180) with the header row
// kind,path,name,size,time,subtree_total,files.
void export_as_csv(const Listing& listing);

// Writes the listing as JSON Lines: one object a line with the keys of the
// CSV's columns, numbers as numbers and absent values as null.
void export_as_json_lines(const Listing& listing);
