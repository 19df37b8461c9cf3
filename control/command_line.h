// The checks the command line's arguments must pass.
#pragma once

// False when name holds a character that could make it a drive, a path or a
// wild card (or one DOS forbids in names).
bool is_acceptable_name(const char* name);

// True for "-n" in either case.
bool is_n_switch(const char* argument);
