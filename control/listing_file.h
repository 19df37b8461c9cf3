// The file a run writes its listing into: one of the user's, which takes the
// old file's place only once complete, or a temporary one.
#pragma once

#include <string>

#include "base/user_files.h"
#include "dos/dos_files.h"

struct ListingFile {
  std::string host_name;  // as messages and the sub-listing name it
  int handle = -1;        // where the listing is written, and read back from
  bool is_temporary = false;
  UserFile user_file;     // the user's file being written anew, unless temporary
};

// Ends the run with the message that the listing file cannot be created when
// host_name can never be written (a directory, a file that is not writable, a
// directory that takes no new file). Asked before the survey, so that a drive
// is not surveyed for a listing that cannot be kept, and without touching
// the file, so that an interrupted run leaves an old listing as it was.
void check_listing_file(const char* host_name);

// A new listing file for host_name, whose old file stays as it is until the
// listing is complete, or a fresh temporary file when host_name is null.
// Made only now that the survey is over, so a listing never lists itself.
// Ends the run when none can be made.
ListingFile open_listing_file(const char* host_name);

// Puts a complete listing of the user's in place of the old file; ends the
// run when that fails, and the old file is then as it was. A listing the run
// knows to be incomplete is put nowhere: the old file, or none, stays, and
// a message says so.
void settle_listing_file(ListingFile* listing);
