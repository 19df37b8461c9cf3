// kestu-diff: what changed from an older listing of a drive to a newer one.
#include <cstring>

#include "base/process.h"
#include "kept/companion.h"
#include "kept/companion_output.h"
#include "kept/diff_report.h"
#include "kept/listing_diff.h"
#include "kept/listing_reader.h"

namespace {

// Plain ASCII, lines under 80 columns: read in a terminal or a pager.
constexpr char kHelpText[] =
    "Usage: kestu-diff [--csv] OLD NEW\n"
    "       kestu-diff --help | --version\n"
    "\n"
    "Shows what changed from the older kestu listing OLD to the newer listing\n"
    "NEW of the same drive: directories added and removed, with the files and\n"
    "bytes below them; files added, removed, changed (size, or time and date)\n"
    "and renamed; each directory whose total with all below it changed,\n"
    "largest change first; then a summary and the drive total old -> new.\n"
    "\n"
    "Each change is a line behind a sign: + added, - removed, ~ changed,\n"
    "> renamed. Within a directory, files are paired by name, size, time and\n"
    "date (unchanged); then by size, time and date under another name, where\n"
    "one old file and one new file alone share them (renamed: an 8.3 alias\n"
    "such as QUARTE~2.PDF that became QUARTE~1.PDF when a sibling was\n"
    "deleted); then by name alone (changed); then by size, time and date once\n"
    "more among the files left, so that a file paired by its name is no\n"
    "longer a candidate for a rename. Files left that could still be renamed\n"
    "in more than one way are not paired, and a line behind ? names them.\n"
    "\n"
    "  --csv   the same changes as CSV (RFC 4180), one a row, with the header\n"
    "          kind,path,old_path,old_size,new_size,old_time,new_time\n"
    "\n"
    "Listings are read as kestu and the DOS program wrote them; neither is\n"
    "changed. - for OLD or NEW reads that one from standard input. Where a\n"
    "listing disagrees with itself a warning says so.\n"
    "\n"
    "Exit status: 0 no differences, 1 differences, 2 trouble (a listing that\n"
    "cannot be read, named with its line).\n"
    "\n"
    "See man kestu-diff.\n";

const char* const kOptions[] = {"--csv", nullptr};

}  // namespace

int main(int argc, char** argv) {
  start_companion("kestu-diff");
  const char* listing_paths[2] = {};
  const char* format = read_command_line({"kestu-diff [--csv] OLD NEW", kHelpText, kOptions, 2}, argc,
                                         argv, listing_paths);
  if (is_standard_input(listing_paths[0]) && is_standard_input(listing_paths[1]))
    fail_with_trouble("OLD and NEW cannot both be standard input (-): it holds one listing");
  Listing old_listing;
  read_listing(listing_paths[0], &old_listing);
  Listing new_listing;
  read_listing(listing_paths[1], &new_listing);
  ListingDifferences differences;
  if (!diff_listings(old_listing, new_listing, &differences)) fail_with_trouble("Error allocating memory");
  if (format != nullptr && std::strcmp(format, "--csv") == 0)
    print_differences_as_csv(old_listing, new_listing, differences);
  else
    print_differences(old_listing, new_listing, differences);
  flush_output();
  end_process(differences.changes.size() > 0 ? kExitDifferent : kExitSame);
}
