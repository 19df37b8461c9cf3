// What changed between two listings, written for a person (a line a change,
// behind a sign to grep for) or as CSV for scripts.
#pragma once

#include "kept/listing_diff.h"
#include "kept/listing_names.h"
#include "kept/listing_reader.h"

// The two listings the differences are of, with their names files (which
// the report uses where the differences were found by host names).
struct ComparedListings {
  const Listing& old_listing;
  const ListingNames& old_names;
  const Listing& new_listing;
  const ListingNames& new_names;
};

// Writes the changes, section by section, then a summary with the drive
// total old -> new. The lines of changes begin with a sign: + added,
// - removed, ~ changed (a file, or a subtree total), > renamed, = an alias
// that moved (only where are_aliases_shown), and ? for files left unpaired
// because they could be renames in more than one way. Paths are DOS paths,
// or host paths where the differences were found by host names.
void print_differences(const ComparedListings& listings, const ListingDifferences& differences,
                       bool are_aliases_shown);

// Writes the changes as CSV, a header row and one row a change, in the same
// order, aliases that moved among them; files left unpaired as lookalikes
// are told of on standard error.
void print_differences_as_csv(const ComparedListings& listings, const ListingDifferences& differences);

// The warning, one line, where the times of most files that kept their
// name and size moved by one offset; empty where none is due.
std::string time_shift_warning(const TimeShift& shift);
