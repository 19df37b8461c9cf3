// kestu-dir's options, --help, --version and the usage line.
#include "kestu_dir/dir_command_line.h"

#include <unistd.h>

#include <cstring>

#include "kestu_dir/dir_exit.h"

#ifndef KESTU_VERSION
#error "the build passes the project's version as KESTU_VERSION"
#endif

namespace {

// Parses kestu-dir's arguments in one left-to-right pass and answers the runs that need no drive.
// The reader sorts each argument into an option, DIR or PATH by its spelling and by what has been
// found so far, and passes options to a helper that either sets a flag or ends the process.
// Scanning stops at PATH or at kestu's own switch, and the rest of argv is handed on unread. The
// result points into argv and copies no text.
constexpr char kUsageLine[] = "usage: kestu-dir [--names] [--hidden] DIR [PATH [-n MASK]]\n";

// Plain ASCII, no screen clear, as kestu's own help.
constexpr char kHelpText[] =
    "Usage: kestu-dir [--names] [--hidden] [--] DIR [PATH [-n MASK]]\n"
    "       kestu-dir [--names] [--hidden] [--] DIR -n MASK\n"
    "       kestu-dir --help | --version\n"
    "\n"
    "Runs kestu with the directory DIR as its drive, as SUBST made a directory\n"
    "a drive on DOS: the survey covers DIR and the directories below it, and\n"
    "the listing goes into the file PATH. PATH is a path of this machine taken\n"
    "from the working directory, as any command takes one: anywhere, also\n"
    "outside DIR, on another filesystem, beside a DIR that cannot be written.\n"
    "It is replaced once the new listing is complete; a file there that is\n"
    "neither empty nor a listing is left alone. Without PATH the listing goes\n"
    "to standard output. -n MASK and what follows are kestu's (see kestu\n"
    "--help); a sub-listing is saved in the working directory.\n"
    "\n"
    "DIR is mounted on itself in a private namespace that ends with the run,\n"
    "so nothing stays mounted; the directory DIR names when kestu-dir starts\n"
    "is the one surveyed, even if it is renamed or replaced meanwhile.\n"
    "\n"
    "  --names    also writes PATH.names: every directory's and file's name\n"
    "             on this machine, its disk usage, links and time to the\n"
    "             nanosecond, in the listing's order (man kestu-names).\n"
    "  --hidden   surveys the directories whose names begin with \".\" too.\n"
    "  --         ends the options: a DIR or PATH may then begin with \"-\".\n"
    "\n"
    "Exit status: kestu's; 1 when DIR is not a directory or cannot be made a\n"
    "drive, PATH cannot be written or is neither empty nor a listing, or kestu\n"
    "cannot be run; 2 for an unknown option or no DIR.\n"
    "\n"
    "See man kestu-dir and kestu --help.\n";

constexpr char kVersionText[] = "kestu-dir " KESTU_VERSION "\n";

// A lone "-" is an operand, and so is an empty argument, whose first character is already the
// terminator.
bool is_option(const char* argument) { return argument[0] == '-' && argument[1] != '\0'; }

// kestu's switch, which stands where PATH would when there is none.
bool is_n_switch(const char* argument) {
  return argument[0] == '-' && (argument[1] == 'n' || argument[1] == 'N') && argument[2] == '\0';
}

[[noreturn]] void refuse_option(const char* option) {
  fail_dir(kDirExitUsage, "unknown option %s (kestu-dir --help lists them)", option);
}

// Takes one of kestu-dir's own options.
void take_option(const char* option, DirCommandLine* line) {
  // end_dir_run does not return, so --help answers as soon as the scan reaches it, even with no
  // DIR given; an unknown option before it ends the run first.
  if (std::strcmp(option, "--help") == 0) end_dir_run(STDOUT_FILENO, kHelpText, kDirExitOk);
  if (std::strcmp(option, "--version") == 0) end_dir_run(STDOUT_FILENO, kVersionText, kDirExitOk);
  if (std::strcmp(option, "--names") == 0)
    line->is_names_wanted = true;
  else if (std::strcmp(option, "--hidden") == 0)
    line->is_hidden_surveyed = true;
  else
    refuse_option(option);
}

}  // namespace

DirCommandLine read_dir_command_line(int argc, char** argv) {
  DirCommandLine line;
  bool are_options_over = false;
  int at = 1;
  // Once PATH is set, at still advances before the test fails. For "d out -n X", PATH is argv[2]
  // and the loop ends with at 3, on "-n".
  for (; at < argc && line.listing_path == nullptr; ++at) {
    char* argument = argv[at];
    if (!are_options_over && std::strcmp(argument, "--") == 0) {
      are_options_over = true;
    } else if (line.host_dir != nullptr && is_n_switch(argument) && !are_options_over) {
      // Tested before is_option, which would also match "-n" and have it refused as unknown. The
      // break skips ++at, so "d -n X" leaves at 2 and kestu receives the switch itself. Before
      // DIR, "-n" is still refused.
      break;  // kestu's -n MASK, with no PATH before it
    } else if (!are_options_over && is_option(argument)) {
      take_option(argument, &line);
    } else if (line.host_dir == nullptr) {
      line.host_dir = argument;
    } else {
      line.listing_path = argument;
    }
  }
  // An empty DIR, as from an unset quoted shell variable, counts as none.
  if (line.host_dir == nullptr || line.host_dir[0] == '\0')
    end_dir_run(STDERR_FILENO, kUsageLine, kDirExitUsage);
  // At most argv + argc, the terminating null, so a caller walking to null finds an empty list
  // when nothing follows.
  line.kestu_arguments = argv + at;
  return line;
}
