// One run of the program, from the arguments to the exit.
#pragma once

#include "base/dir_handover.h"

// Checks the arguments, surveys the drive, writes the listing where they say
// and hands over to the sub-listing when a mask was given. Never returns.
// With a handover from kestu-dir the listing's name is a host path whose
// directory kestu-dir opened, and the run returns, and saves a sub-listing,
// where kestu-dir was started.
[[noreturn]] void run_kestu(int argc, char** argv, const DirHandover& handover = {});
