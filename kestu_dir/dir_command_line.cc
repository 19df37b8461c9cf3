// --help, --version and the usage line of kestu-dir.
#include "kestu_dir/dir_command_line.h"

#include <unistd.h>

#include <cstring>

#include "kestu_dir/dir_exit.h"

#ifndef KESTU_VERSION
#error "the build passes the project's version as KESTU_VERSION"
#endif

namespace {

// Settles the runs of kestu-dir that need no directory, by looking at the first argument alone. A
// missing or empty one ends the process with the usage line, and an exact --help or --version ends
// it with its text. Whatever else it holds, the function returns, and the caller can rely on
// argv[1] being a non-empty string.
constexpr char kUsageLine[] = "usage: kestu-dir DIR [ARGUMENTS...]\n";

// Plain ASCII, no screen clear, as kestu's own help.
constexpr char kHelpText[] =
    "Usage: kestu-dir DIR [ARGUMENTS...]\n"
    "       kestu-dir --help | --version\n"
    "\n"
    "Runs kestu ARGUMENTS... with the directory DIR as its drive and its\n"
    "working directory, as SUBST made a directory a drive on DOS: the survey\n"
    "covers DIR and the directories below it, and the listing named in\n"
    "ARGUMENTS is written into DIR. DIR is mounted on itself in a private\n"
    "namespace that ends with the run, so nothing stays mounted; the directory\n"
    "DIR names when kestu-dir starts is the one surveyed, even if it is renamed\n"
    "or replaced meanwhile.\n"
    "\n"
    "DIR is the directory of exactly that name: kestu-dir - is the directory\n"
    "named -, and one named --help is given as ./--help.\n"
    "\n"
    "Exit status: kestu's; 1 when DIR is not a directory or cannot be made a\n"
    "drive, or kestu cannot be run; 2 when no DIR is given.\n"
    "\n"
    "See man kestu-dir and kestu --help.\n";

// The pieces are joined at compile time, so KESTU_VERSION has to be defined as a quoted string
// literal.
constexpr char kVersionText[] = "kestu-dir " KESTU_VERSION "\n";

}  // namespace

void check_dir_command_line(int argc, char** argv) {
  // argc is tested first so that argv[1] is read only when it exists; end_dir_run exits, so the
  // comparisons below never see a null pointer.
  if (argc < 2 || argv[1][0] == '\0') end_dir_run(STDERR_FILENO, kUsageLine, kDirExitUsage);
  if (std::strcmp(argv[1], "--help") == 0) end_dir_run(STDOUT_FILENO, kHelpText, kDirExitOk);
  if (std::strcmp(argv[1], "--version") == 0) end_dir_run(STDOUT_FILENO, kVersionText, kDirExitOk);
}
