// kestu-export: a kept listing for scripts, as CSV or JSON Lines.
#include <cstring>

#include "base/process.h"
#include "kept/companion.h"
#include "kept/companion_output.h"
#include "kept/listing_export.h"
#include "kept/listing_names.h"
#include "kept/listing_reader.h"

namespace {

// Plain ASCII, lines under 80 columns: read in a terminal or a pager.
constexpr char kHelpText[] =
    "Usage: kestu-export [--csv | --json] LISTING\n"
    "       kestu-export --help | --version\n"
    "\n"
    "Writes the kestu listing LISTING for scripts: one record per directory\n"
    "and per file, in listing order, with the fields\n"
    "\n"
    "  kind           directory or file\n"
    "  path           the DOS path: C:\\ for the root, C:\\DOS\\UTIL for a\n"
    "                 directory, C:\\DOS\\UTIL\\FORMAT.COM for a file\n"
    "  name           the 8.3 name (ROOT for the root), in UTF-8\n"
    "  size           a file's size; a directory's total of its own files\n"
    "  time           a file's local date and time, 2026-12-25T11:49, without\n"
    "                 a zone; empty or null where the listing shows no real\n"
    "                 clock time or date (DOS can show hours past 23:59)\n"
    "  subtree_total  a directory's total with all directories below it\n"
    "  files          the number of a directory's own files\n"
    "\n"
    "and, from the names file LISTING.names that kestu-dir --names writes\n"
    "beside a listing (empty or null without one):\n"
    "\n"
    "  host_name      the name on the Linux host, its bytes as they are\n"
    "                 (. for the root)\n"
    "  host_path      the host path from the drive's root: . for the root,\n"
    "                 docs/old letters, docs/old letters/to council.txt\n"
    "  disk_usage     the bytes it takes on disk (st_blocks x 512); a\n"
    "                 directory's own, without its files\n"
    "  links          its number of hard links\n"
    "\n"
    "  --csv   CSV (RFC 4180) with a header row of the field names (default)\n"
    "  --json  JSON Lines: an object a line; numbers as numbers, absent\n"
    "          values as null\n"
    "\n"
    "The listing is read as kestu and the DOS program wrote it, and never\n"
    "changed; - reads it from standard input (without names). Where it\n"
    "disagrees with itself a warning says so; a names file that does not\n"
    "belong to it is named in one line, and the export goes on without.\n"
    "\n"
    "Exit status: 0 done, 2 trouble (a listing that cannot be read, named\n"
    "with its line).\n"
    "\n"
    "See man kestu-export.\n";

// The null entry closes the list, so a new option goes before it. --help and --version from the
// usage text are not in this list.
const char* const kOptions[] = {"--csv", "--json", nullptr};

}  // namespace

// Runs straight through once: command line, listing with its names, one of two exports, flush,
// end. No call's result is tested for failure here, so a step that is added must deal with its own
// trouble before the next one runs.
int main(int argc, char** argv) {
  start_companion("kestu-export");
  const char* listing_path = nullptr;
  // Hands back the format option and fills listing_path through its address, so the path must not
  // be used before this call.
  const char* format = read_command_line(
      {"kestu-export [--csv | --json] LISTING", kHelpText, kOptions, 1}, argc, argv, &listing_path);
  Listing listing;
  ListingNames names;
  // Both objects are filled before any output is begun. The export gets names in either case;
  // without a names file its fields come out empty in CSV and null in JSON.
  read_listing_and_names(listing_path, &listing, &names);
  // The null test has to come first, since strcmp must not be given a null pointer. No option and
  // --csv both fall to the else branch: only --json gives strcmp 0 here. An option added to
  // kOptions would also export CSV until it gets a branch of its own.
  if (format != nullptr && std::strcmp(format, "--json") == 0)
    export_as_json_lines(listing, names);
  else
    export_as_csv(listing, names);
  // Must stay between the export and the end of the process, so that records still held in a
  // buffer are written out first.
  flush_output();
  end_process(kExitSame);
}
