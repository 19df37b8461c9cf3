// kestu-dir's command line: its own options first (before PATH, and "--"
// ends them), then DIR, then the listing PATH, then kestu's arguments.
// DIR is the directory of exactly the name given ("-" is the directory
// named "-"); PATH is a host path taken from the caller's working
// directory, as any Linux tool takes one.
#pragma once

struct DirCommandLine {
  const char* host_dir = nullptr;      // DIR
  char* listing_path = nullptr;  // PATH; null when the listing goes nowhere of the user's
  // kestu's arguments after PATH (-n MASK), up to the end of argv.
  char** kestu_arguments = nullptr;
  bool is_names_wanted = false;   // --names
  bool is_hidden_surveyed = false;  // --hidden
};

// Reads the command line. Answers --help or --version on standard output
// and ends the process with status 0; ends it with status 2 and one line
// on standard error for an option it does not know or no DIR.
DirCommandLine read_dir_command_line(int argc, char** argv);
