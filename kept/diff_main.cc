// kestu-diff: what changed from an older listing of a drive to a newer one.
#include <cstring>

#include "base/process.h"
#include "kept/companion.h"
#include "kept/companion_output.h"
#include "kept/diff_report.h"
#include "kept/listing_diff.h"
#include "kept/listing_names.h"
#include "kept/listing_reader.h"

namespace {

// Plain ASCII, lines under 80 columns: read in a terminal or a pager.
constexpr char kHelpText[] =
    "Usage: kestu-diff [--csv] [--aliases] [--ignore-time] OLD NEW\n"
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
    "one old file and one new file alone share them (renamed); then by name\n"
    "alone (changed); then by size, time and date once more among the files\n"
    "left, so that a file paired by its name is no longer a candidate for a\n"
    "rename. Files left that could still be renamed in more than one way are\n"
    "not paired, and a line behind ? names them.\n"
    "\n"
    "A rename from one 8.3 alias to another of the same stem (QUARTE~2.PDF\n"
    "that became QUARTE~1.PDF when a sibling was deleted) is an alias that\n"
    "moved: no change of the file, counted in the summary and shown only with\n"
    "--aliases. Two aliases are of one stem where each is a base, ~, a number\n"
    "and an extension, the extensions are the same, and the bases are the\n"
    "same as far as the shorter goes, cut only to make room for its number\n"
    "(LETTER~9.TXT and LETTE~10.TXT).\n"
    "\n"
    "Where both listings have names files beside them (LISTING.names, which\n"
    "kestu-dir --names writes), directories are paired by host path and files\n"
    "by host name, so an alias that moved is no change at all; a file renamed\n"
    "on the host is a rename where its inode, or its size and modification\n"
    "time, say so; sizes and modification times to the nanosecond are\n"
    "compared, and paths are shown as host paths.\n"
    "\n"
    "  --csv          the same changes as CSV (RFC 4180), one a row, aliases\n"
    "                 that moved among them, with the header\n"
    "                 kind,path,old_path,old_size,new_size,old_time,new_time,\n"
    "                 host_path,old_host_path\n"
    "  --aliases      also show the aliases that moved, behind =\n"
    "  --ignore-time  compare sizes and names alone: for listings made under\n"
    "                 two time zones, of which a warning tells\n"
    "\n"
    "Listings are read as kestu and the DOS program wrote them; neither is\n"
    "changed. - for OLD or NEW reads that one from standard input. Where a\n"
    "listing disagrees with itself a warning says so.\n"
    "\n"
    "Exit status: 0 no differences (aliases that moved alone are none),\n"
    "1 differences, 2 trouble (a listing that cannot be read, named with its\n"
    "line).\n"
    "\n"
    "See man kestu-diff.\n";

// The place of an option here is its bit in given: read_command_line sets bit i for kOptions[i].
// Reordering or inserting an option means changing the constants below as well. The null ends the
// search.
const char* const kOptions[] = {"--csv", "--aliases", "--ignore-time", nullptr};
constexpr std::uint32_t kCsvGiven = 1 << 0;
constexpr std::uint32_t kAliasesGiven = 1 << 1;
constexpr std::uint32_t kIgnoreTimeGiven = 1 << 2;

}  // namespace

// Reads the command line, then both listings with their names, pairs them under the rules, warns
// of a time shift and prints one of two reports. Trouble on the way ends the process with
// kExitTrouble, so the last line is reached with a finished comparison.
int main(int argc, char** argv) {
  // Comes first, so that the messages of all that follows, memory running out included, bear this
  // command's name.
  start_companion("kestu-diff");
  const char* listing_paths[2] = {};
  std::uint32_t given = 0;
  // Returns with both paths filled in, since any other count of operands ends the process. The
  // option it returns is not used: given tells of all three, not just the last.
  read_command_line({"kestu-diff [--csv] [--aliases] [--ignore-time] OLD NEW", kHelpText, kOptions, 2}, argc, argv,
                    listing_paths, &given);
  // Standard input can be read through once, so it cannot serve both sides.
  if (is_standard_input(listing_paths[0]) && is_standard_input(listing_paths[1]))
    fail_with_trouble("OLD and NEW cannot both be standard input (-): it holds one listing");
  Listing old_listing;
  ListingNames old_names;
  Listing new_listing;
  ListingNames new_names;
  // Old is at index 0 and new at 1 in both arrays, as in listing_paths; the three must keep the
  // same order.
  Listing* both_listings[2] = {&old_listing, &new_listing};
  ListingNames* both_names[2] = {&old_names, &new_names};
  read_two_listings_and_names(listing_paths, both_listings, both_names);
  // The names files decide the rules first; the option then sets the one field that concerns time.
  PairingRules rules = pairing_rules_of(old_names, new_names);
  rules.is_time_ignored = (given & kIgnoreTimeGiven) != 0;
  ListingDifferences differences;
  if (!diff_listings(old_listing, new_listing, rules, &differences)) fail_with_trouble("Error allocating memory");
  // The text is empty where there is no shift to tell of. It goes through "%s" so that it is not
  // itself read as a format.
  const std::string time_shift = time_shift_warning(differences.time_shift);
  if (!time_shift.empty()) write_warning("%s", time_shift.c_str());
  const ComparedListings listings{old_listing, old_names, new_listing, new_names};
  // --csv wins over --aliases: the CSV form takes no such choice and writes the moved aliases in
  // any case.
  if ((given & kCsvGiven) != 0)
    print_differences_as_csv(listings, differences);
  else
    print_differences(listings, differences, (given & kAliasesGiven) != 0);
  // The last part of the report may still be in the buffer. It is pushed out before the status is
  // chosen, so that a failed write ends in trouble and not in 0 or 1.
  flush_output();
  end_process(has_differences(differences) ? kExitDifferent : kExitSame);
}
