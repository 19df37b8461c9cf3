// What changed between two listings, written for a person (a line a change,
// behind a sign to grep for) or as CSV for scripts.
#pragma once

#include "kept/listing_diff.h"
#include "kept/listing_reader.h"

// Writes the changes, section by section, then a summary with the drive
// total old -> new. The lines of changes begin with a sign: + added,
// - removed, ~ changed (a file, or a subtree total), > renamed, and ? for
// files left unpaired because they could be renames in more than one way.
void print_differences(const Listing& old_listing, const Listing& new_listing,
                       const ListingDifferences& differences);

// Writes the changes as CSV, a header row and one row a change, in the same
// order; files left unpaired as lookalikes are told of on standard error.
void print_differences_as_csv(const Listing& old_listing, const Listing& new_listing,
                              const ListingDifferences& differences);
