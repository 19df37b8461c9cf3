// One run of the program, from the arguments to the exit.
#pragma once

// Checks the arguments, surveys the drive, writes the listing where they say
// and hands over to the sub-listing when a mask was given. Never returns.
[[noreturn]] void run_kestu(int argc, char** argv);
