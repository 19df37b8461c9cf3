// kestu-map's command line: [OLD] LISTING -o PAGE.html, or --help and
// --version.
#pragma once

struct MapRequest {
  const char* listing_path = nullptr;
  const char* old_listing_path = nullptr;  // null without an older listing
  const char* page_path = nullptr;         // "-" for standard output
};

// Reads the arguments. Answers --help and --version on standard output and
// ends the process with status 0; ends it with kExitTrouble and a usage
// line on standard error when the arguments ask for no page, or for one
// that would take the place of a listing or of any file but a page of
// kestu-map's.
MapRequest read_map_command_line(int argc, char** argv);
