// --help and --version.
#include "control/help_and_version.h"

#include <cstring>

#include "base/process.h"
#include "dos/std_output.h"

#ifndef KESTU_VERSION
#error "the build passes the project's version as KESTU_VERSION"
#endif

namespace {

// Plain ASCII and no screen clear: the text is read in a scrolling terminal
// or through a pager.
constexpr char kHelpText[] =
    "Usage: kestu [NAME]\n"
    "       kestu -n MASK\n"
    "       kestu NAME -n MASK\n"
    "       kestu --help | --version\n"
    "\n"
    "Surveys every directory of the current drive and writes a listing: per\n"
    "directory its name or path and the byte total of its files, per file a\n"
    "numbered line with its 8.3 name, size, time and date, then a grand total.\n"
    "\n"
    "  kestu               writes the listing to standard output.\n"
    "  kestu NAME          writes the listing into the file NAME in the current\n"
    "                      directory, replacing it without a question once\n"
    "                      the new listing is complete.\n"
    "  kestu -n MASK       surveys into a temporary listing and shows its\n"
    "                      sub-listing: the lines holding MASK, the total of\n"
    "                      their sizes and the grand total; offers to save them\n"
    "                      as a file NAME.lst; deletes the temporary listing.\n"
    "  kestu NAME -n MASK  when NAME exists: surveys nothing and shows the\n"
    "                      sub-listing of the listing NAME. Otherwise asks\n"
    "                      whether to create NAME (Y), to use a temporary\n"
    "                      listing (N) or to quit (Q).\n"
    "\n"
    "-n may be written -N. NAME is a plain file name, without drive, path or\n"
    "wild card. MASK is plain text, matched upper-cased; quote it for the shell.\n"
    "Only --help and --version, as the first argument, are options: anything\n"
    "else is read as above, so 'kestu -h' writes a listing into the file -h.\n"
    "\n"
    "The drive is the filesystem (mount) that holds the working directory,\n"
    "surveyed from its mount point down: on most machines the whole root\n"
    "filesystem. Other mounts inside it, symbolic links and directories whose\n"
    "names begin with \".\" are not entered. To survey one directory tree, make\n"
    "it a drive of its own:\n"
    "\n"
    "  kestu-dir [--names] [--hidden] DIR [PATH [-n MASK]]\n"
    "\n"
    "runs kestu with DIR as the drive and writes the listing into PATH, a path\n"
    "taken from the working directory, anywhere.\n"
    "\n"
    "KESTU_NAMES=1 in the environment also writes NAME.names beside the listing\n"
    "file NAME: each entry's real name, disk usage, links and time on this\n"
    "machine (man kestu-names). The listing itself stays the same.\n"
    "\n"
    "Exit status: 0 done, also after the usage screen or the answer Q; 1 a file\n"
    "could not be created, written or read, or a directory could not be read\n"
    "(it is listed as an empty one); 253 the heap check failed; 128 + N ended\n"
    "by signal N: 129 a hang-up, 130 Ctrl-C, 131 Ctrl-\\, 141 a broken pipe,\n"
    "143 SIGTERM.\n"
    "\n"
    "See man kestu.\n";

// The adjacent literals are joined at compile time, so KESTU_VERSION must expand to a quoted
// string: "1.2" gives "kestu 1.2" and a newline, while a bare 1.2 would not compile.
constexpr char kVersionText[] = "kestu " KESTU_VERSION "\n";

// Shared last step of both options: it writes the text and ends the process, so its callers need
// neither a return nor an else after it.
[[noreturn]] void answer(const char* text) {
  // The length leaves out the terminating zero, which is therefore not part of the output.
  std_write(text, std::strlen(text));
  // Returning instead would let main go on to the survey, with "--help" then read as the name of a
  // listing file, since it holds no forbidden character.
  end_process(kExitOk);
}

}  // namespace

// A return from here means that neither option was given; argv is left unchanged for
// read_command_line to read later.
void answer_help_or_version(int argc, char** argv) {
  // With no arguments argv[1] is null, which strcmp must not be given.
  if (argc < 2) return;
  // The whole argument must match, case included: "--HELP" and "--help=x" fall through as ordinary
  // names. Later arguments are not looked at, so "--help OUT" still prints the help.
  if (std::strcmp(argv[1], "--help") == 0) answer(kHelpText);
  // Reached only when the first argument is not "--help"; for "--help --version" the help alone is
  // written.
  if (std::strcmp(argv[1], "--version") == 0) answer(kVersionText);
}
