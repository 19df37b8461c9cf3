// The file a run writes its listing into: one of the user's, which takes the
// old file's place only once complete, or a temporary one; and the names
// file beside a listing of the user's, put in place with it.
#pragma once

#include <string>

#include "base/user_files.h"
#include "dos/dos_files.h"
#include "reports/names_file.h"

struct ListingFile {
  std::string host_name;   // the file's name, as it is opened
  std::string shown_name;  // as messages and the sub-listing name it
  int handle = -1;         // where the listing is written, and read back from
  bool is_temporary = false;
  UserFile user_file;      // the user's file being written anew, unless temporary
};

// Ends the run with the message that the listing file cannot be created when
// host_name can never be written (a directory, a file that is not writable, a
// directory that takes no new file). Asked before the survey, so that a drive
// is not surveyed for a listing that cannot be kept, and without touching
// the file, so that an interrupted run leaves an old listing as it was.
// Messages name the file shown_name.
void check_listing_file(const char* host_name, const char* shown_name);

// A new listing file for host_name, whose old file stays as it is until the
// listing is complete, or a fresh temporary file when host_name is null.
// Made only now that the survey is over, so a listing never lists itself.
// Ends the run when none can be made.
ListingFile open_listing_file(const char* host_name, const char* shown_name);

// The listing kept from before that host_name names, open for reading;
// ends the run where it cannot be read.
int open_kept_listing(const char* host_name, const char* shown_name);

// Whether the run writes a names file beside the listing file host_name
// (null for none, as for a temporary listing): where KESTU_NAMES is 1 and
// the listing goes into a file of the user's. Says so in one line where
// names are asked for a listing to standard output, or beside a device, and
// where KESTU_NAMES holds neither 0 nor 1. Ends the run, before the
// survey, when the names file can never be written or is neither empty
// nor a names file.
bool check_names_file(const char* host_name, const char* shown_name, bool is_listing_in_file);

// Begins the names file beside the listing host_name, while the survey is
// under way; ends the run when it cannot be made.
void open_names_file(const char* host_name, const char* shown_name, NamesFile* names);

// Puts a complete listing of the user's in place of the old file, and with
// it its names file where there is one (null for none): the names file
// first, the two renamed one right after the other with the run's signals
// held back between them, so that after any interruption both are old or
// both new. Without a names file, one left beside the listing by an earlier
// run no longer belongs to it and is removed. Ends the run when that fails,
// and the old listing is then as it was. A listing the run knows to be
// incomplete is put nowhere: the old file, or none, stays, and a message
// says so.
void settle_listing_file(ListingFile* listing, NamesFile* names);
