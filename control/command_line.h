// The command line: what a run's arguments ask for, read once from them,
// with the checks they must pass.
#pragma once

// What the arguments ask for. Names and masks point into the arguments,
// where the sub-listing converts a mask in place.
struct CommandLine {
  // An unacceptable first argument (one that could name a drive, a path or a
  // wild card), or -n without a mask: the usage screen is all there is.
  bool is_usage_shown = false;
  // Any argument at all: the listing goes into a file, named or temporary,
  // not to standard output.
  bool is_listing_in_file = false;
  // The first argument unless it is -n: the listing file's name.
  const char* listing_name = nullptr;
  // The first argument as messages show it: the listing file's name, or,
  // where it is a host path, that path.
  const char* shown_name = nullptr;
  // NAME -n MASK: the kept listing NAME and the mask its sub-listing is
  // shown for when it exists; otherwise the create question decides.
  const char* kept_name = nullptr;
  char* kept_mask = nullptr;
  // The mask of the sub-listing that follows the survey; null for none.
  char* mask = nullptr;
};

// Reads argv[1] to argv[argc - 1] as the run's command line. With
// is_host_path (kestu-dir's listing PATH, whose directory it handed over)
// the first argument is a host path, which may hold any character: the
// listing's name is its last component.
CommandLine read_command_line(int argc, char** argv, bool is_host_path = false);
