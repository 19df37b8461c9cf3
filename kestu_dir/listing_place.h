// Where kestu-dir's listing PATH goes: checked and its directory opened in
// the caller's view, before the drive is made.
#pragma once

#include <string_view>

// Whether text, the first bytes of a file, begins as a listing does, as
// kestu writes one into a file (CR LF) or to standard output (LF) and as
// the DOS program wrote them: after empty lines, the root's header ("ROOT"
// padded with blanks, a tab, a blank and its total in digits) and the next
// line beginning with the top rule "<>-".
bool is_listing_start(std::string_view text);

// The directory listing_path lies in, opened as a place, once the file is
// known to be one kestu can write and one that holds nothing but a listing
// (or nothing) if it exists. Ends the process with status 1 and one line
// naming listing_path where it cannot be written or must not be replaced.
int open_listing_place(const char* listing_path);
