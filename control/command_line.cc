// The command line: the forms of a run's arguments and the checks they must
// pass.
#include "control/command_line.h"

#include <cstring>

namespace {

constexpr char kForbiddenChars[] = "*?/\\:[]{}()\"|<>+=;,";

// False when name holds a character that could make it a drive, a path or a
// wild card (or one DOS forbids in names).
bool is_acceptable_name(const char* name) { return std::strpbrk(name, kForbiddenChars) == nullptr; }

// True for "-n" in either case.
bool is_n_switch(const char* argument) {
  return argument[0] == '-' && (argument[1] == 'n' || argument[1] == 'N') && argument[2] == '\0';
}

// The last component of a host path.
const char* last_component(const char* host_path) {
  const char* slash = std::strrchr(host_path, '/');
  return slash == nullptr ? host_path : slash + 1;
}

}  // namespace

CommandLine read_command_line(int argc, char** argv, bool is_host_path) {
  CommandLine line;
  if (argc < 2) return line;
  const char* first = argv[1];
  const bool is_first_n = is_n_switch(first);
  // -n is a switch as the first or the second argument only; the mask is the
  // argument after it, and -n first wins.
  const bool is_second_n = argc > 2 && is_n_switch(argv[2]);
  line.is_usage_shown = (!is_host_path && !is_acceptable_name(first)) ||
                        (is_first_n && argc < 3) || (is_second_n && argc < 4);
  line.is_listing_in_file = true;
  const char* name = is_host_path && !is_first_n ? last_component(first) : first;
  if (!is_first_n) {
    line.listing_name = name;
    line.shown_name = first;
  }
  if (is_second_n && argc > 3) {
    line.kept_name = name;
    line.kept_mask = argv[3];
  }
  if (is_first_n && argc > 2)
    line.mask = argv[2];
  else if (is_second_n && argc > 3)
    line.mask = argv[3];
  return line;
}
