// The sub-listing: the lines of a listing that hold a mask, the total of the
// first number on each, and the dialog that saves them as NAME.lst.
#pragma once

#include <cstddef>

#include "format/byte_total.h"

// Set by run control when the listing file is the user's: the sub-listing
// then leaves it in place.
extern int keep_listing;

// Shows and totals the lines of listing_path that contain mask (converted to
// the console's code page and upper-cased in place), offers to save them,
// deletes the listing unless keep_listing is set, and ends the process.
// listing_handle is the open listing this run wrote, read through it; -1
// opens a listing kept from before by its name.
[[noreturn]] void run_sublisting(const char* listing_path, int listing_handle, char* mask,
                                 const ByteTotal& grand_total);
