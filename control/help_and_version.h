// The two options a Linux user tries first, answered before anything is
// surveyed. Only these exact spellings, and only as the first argument: every
// other command line reads as it always has (a first argument -h still names
// a listing file).
#pragma once

// When argv[1] is "--help" or "--version", writes the help text or the
// version to standard output and ends the process with status 0; otherwise
// returns without doing anything.
void answer_help_or_version(int argc, char** argv);
