// The arguments of kestu-map, its help and its version.
#include "kept/map_command_line.h"

#include <sys/stat.h>

#include <cstring>
#include <initializer_list>

#include "kept/companion.h"
#include "kept/listing_reader.h"
#include "kept/map_page.h"

namespace {

constexpr int kStandardInput = 0;

constexpr char kHelpText[] =
    "Usage: kestu-map [OLD] LISTING -o PAGE.html\n"
    "       kestu-map --help | --version\n"
    "\n"
    "Draws a KESTU listing as a treemap in one HTML page: each directory a\n"
    "rectangle whose area is the bytes of its subtree, nested; its own files a\n"
    "block inside it, the largest files blocks of their own. The page needs\n"
    "nothing but itself: no network, no other file. Open it in a browser:\n"
    "hover shows a rectangle's DOS path and totals, a click zooms into a\n"
    "directory, the breadcrumb and the back button lead back up, the search box\n"
    "marks the directories and files whose names hold a text, with their total.\n"
    "\n"
    "  OLD           an older listing of the same drive, given first, as\n"
    "                kestu-diff takes them: the areas stay those of LISTING, the\n"
    "                colours show what grew and what shrank since OLD; an 8.3\n"
    "                alias that moved to another file is seen as the rename it\n"
    "                is, as kestu-diff sees it. Where OLD holds newer files than\n"
    "                LISTING, a warning says the two seem swapped.\n"
    "  LISTING       the listing drawn, as kestu wrote it (or the DOS program).\n"
    "                - for OLD or LISTING reads that one from standard input.\n"
    "  -o PAGE.html  the page written, - for standard output. A file of that name\n"
    "                is replaced only when it is empty or a page kestu-map wrote,\n"
    "                and only once the new page is complete.\n"
    "  --            ends the options: what follows are names.\n"
    "\n"
    "A large listing's page names its largest files (all of them up to 10,000,\n"
    "a tenth of them past that, at most 100,000); every directory is in it.\n"
    "\n"
    "With the names file LISTING.names beside a listing (kestu-dir --names\n"
    "writes it), the page shows host names and paths, and a switch draws disk\n"
    "usage (the default, hard links counted once) or apparent size.\n"
    "\n"
    "Exit status: 0 the page is written; 2 trouble (a listing that cannot be\n"
    "read, a page that cannot be written, a command line that asks for none).\n"
    "\n"
    "See man kestu-map.\n";

// Does not return, and the parser relies on that: after each check it goes on as if the condition
// held, without an else or a return.
[[noreturn]] void usage_trouble(const char* what, const char* argument = "") {
  // The texts go in as %s arguments, so a percent sign in an option the user typed is printed and
  // not read as a format.
  fail_with_trouble("%s%s\nUsage: kestu-map [OLD] LISTING -o PAGE.html (kestu-map --help tells more)",
                    what, argument);
}

// The file a listing operand names; standard input for "-", which may be a
// listing redirected from a file.
bool stat_listing(const char* listing_path, struct stat* info) {
  // With "-" there is no path to look up, so the open descriptor is asked. For a redirected file
  // it gives that file's device and inode, so "kestu-map - -o a.txt < a.txt" is caught.
  if (is_standard_input(listing_path)) return fstat(kStandardInput, info) == 0;
  return stat(listing_path, info) == 0;
}

// Compares the files themselves and not their names, so "a.txt", "./a.txt" and a link to it all
// match. A page that does not exist yet fails stat and is the same as nothing.
bool is_same_file(const char* page_path, const char* listing_path) {
  struct stat page;
  struct stat listing;
  // An inode number is unique only within its device, so both must match. The two stat calls come
  // first in the chain because the structures hold nothing usable until they succeed.
  return stat(page_path, &page) == 0 && stat_listing(listing_path, &listing) &&
         page.st_dev == listing.st_dev && page.st_ino == listing.st_ino;
}

// The page replaces the file of its name, and a listing must never be lost
// to it: not by a slip of the arguments, nor through a link. A listing on
// standard input is the file it was redirected from; one piped in from a
// file is kept as every file but a page is.
void refuse_page_over_listing(const MapRequest& request) {
  // The older path comes first and is null when only one listing was given, hence the null test
  // before it is used.
  for (const char* listing_path : {request.old_listing_path, request.listing_path}) {
    if (listing_path != nullptr && is_same_file(request.page_path, listing_path)) {
      fail_with_trouble("cannot write the page, on %s: it is the listing %s", request.page_path,
                        is_standard_input(listing_path) ? "on standard input" : listing_path);
    }
  }
}

}  // namespace

// The request keeps pointers into argv and copies no text, so argv must outlive it.
MapRequest read_map_command_line(int argc, char** argv) {
  // Help and version are answered only as the first argument, before anything else is checked.
  // Further along, "--help" is refused as an unknown option, or taken as a name after "--".
  if (argc >= 2 && std::strcmp(argv[1], "--help") == 0) answer_help(kHelpText);
  if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) answer_version();
  MapRequest request;
  const char* listings[2] = {};
  int listing_count = 0;
  bool are_options_over = false;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    // Only the first "--" is swallowed; a second one is a name. Since -o is no longer recognised
    // after it either, the page has to be given before: "-o p.html -- -odd.lst".
    if (!are_options_over && std::strcmp(argument, "--") == 0) {
      are_options_over = true;
    } else if (!are_options_over && std::strcmp(argument, "-o") == 0) {
      if (i + 1 >= argc) usage_trouble("-o needs the name of the page");
      if (request.page_path != nullptr) usage_trouble("one page at a time: -o is given twice");
      // The next argument is taken whatever it looks like, so "-o -" means standard output and "-o
      // --" names a page called "--". The increment keeps the loop from reading it again as a
      // listing.
      request.page_path = argv[++i];
    } else if (!are_options_over && argument[0] == '-' && argument[1] != '\0') {
      // A lone "-" ends at argument[1] and so passes on as a listing, as does an empty argument.
      // "-opage.html" written together ends here, since only a separate -o is matched.
      usage_trouble("unknown option ", argument);
    } else if (listing_count == 2) {
      usage_trouble("at most two listings: an OLD one and LISTING");
    } else {
      // The branch above stops at two, so the index here is 0 or 1 and stays within the array.
      listings[listing_count++] = argument;
    }
  }
  if (listing_count == 0) usage_trouble("no listing given");
  if (request.page_path == nullptr) usage_trouble("no page named: give -o PAGE.html");
  // An empty name, as from -o "", is not null and would pass the check above.
  if (request.page_path[0] == '\0') usage_trouble("-o needs the name of the page");
  // Given as [OLD] LISTING, in kestu-diff's order: the last is the one drawn.
  request.listing_path = listings[listing_count - 1];
  // With one listing old_listing_path stays null, which marks that there is nothing to compare
  // with.
  if (listing_count == 2) request.old_listing_path = listings[0];
  if (listing_count == 2 && is_standard_input(listings[0]) && is_standard_input(listings[1]))
    usage_trouble("OLD and LISTING cannot both be standard input (-): it holds one listing");
  // Standard output replaces no file by name, so neither of the checks below applies.
  if (is_standard_output(request.page_path)) return request;
  // Goes before the general check, so that a page aimed at one of the listings gets the message
  // that names that listing.
  refuse_page_over_listing(request);
  refuse_page_over_other_file(request.page_path);
  return request;
}
