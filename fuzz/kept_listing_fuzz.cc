// Fuzz target: a kept listing read back by the reader of kestu-diff and
// kestu-export. The input is the listing's bytes. Checks that what is read
// is a tree (each directory after its parent, one deeper, its files and its
// subtree where it says) whose directories' DOS paths tell them apart, that
// totals add up, and that the listing written out again from what was read
// reads back the same.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "base/dos_text_file.h"
#include "kept/listed_time.h"
#include "kept/listing_reader.h"
#include "memory_file.h"

namespace {

// Ends the process through abort when a condition does not hold, which the fuzzer records as a
// crash and keeps the input for. The message on stderr tells which rule was broken.
void check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "kept_listing_fuzz: %s\n", what);
  std::abort();
}

// Serves both the fuzzer's input and the listing written again. A refusal is an ordinary result
// here as long as the fault says why; the caller decides whether it counts as a failure.
bool read(const std::string& contents, Listing* listing) {
  const MemoryFile file(contents);
  TextReader text;
  check(text.open(file.path()), "the listing did not open");
  ListingFault fault;
  const bool is_read = parse_listing(&text, listing, nullptr, &fault);
  check(is_read || !fault.what.empty(), "a listing refused without a reason");
  return is_read;
}

// Recomputes from parents, depths and file sizes what the reader stored as ranges and totals, so
// that each stored value is held against an independent one.
void check_tree(const Listing& listing) {
  const auto count = static_cast<std::uint32_t>(listing.directories.size());
  check(count > 0 && listing.directories[0].parent == kNoDirectory && listing.directories[0].depth == 0,
        "no root first");
  // Where the next directory's files must begin. With file counts 2, 0 and 3, first_file must be
  // 0, 2 and 2, and the 5 reached at the end must be the number of files.
  std::uint32_t next_file = 0;
  for (std::uint32_t d = 0; d < count; ++d) {
    const ListedDirectory& directory = listing.directories[d];
    check(directory.name < listing.names.size(), "a name past the names");
    check(directory.first_file == next_file, "files out of their directories' order");
    next_file += directory.file_count;
    // subtree_end is one past the last directory below, so a directory with none has d + 1.
    // Checked before the loop below, which uses it as its bound for indexing.
    check(directory.subtree_end > d && directory.subtree_end <= count, "a subtree out of the listing");
    WideTotal subtree_total = directory.total;
    std::uint64_t subtree_files = directory.file_count;
    for (std::uint32_t below = d + 1; below < directory.subtree_end; ++below) {
      const ListedDirectory& child = listing.directories[below];
      check(child.depth > directory.depth, "a subtree holding a directory no deeper");
      // Deeper descendants are skipped because their child's subtree_total already holds them: own
      // files of 10 bytes and a child's subtree of 5, 2 of them a grandchild's, make 15, not 17.
      if (child.parent != d) continue;
      check(child.depth == directory.depth + 1, "a child not one deeper");
      subtree_total += child.subtree_total;
      subtree_files += child.subtree_files;
    }
    check(subtree_total == directory.subtree_total, "a subtree total that does not add up");
    check(subtree_files == directory.subtree_files, "a subtree's files that do not add up");
    // The root is left out because its parent is kNoDirectory. Depth 1 or more for the others
    // means there is just one root, and a parent below d means that climbing parents must end.
    if (d > 0) check(directory.parent < d && directory.depth >= 1, "a directory before its parent");
    WideTotal total = 0;
    for (std::uint32_t f = 0; f < directory.file_count; ++f) total += listing.files[directory.first_file + f].size;
    check(total == directory.total, "a total that is not its files' sizes");
  }
  check(next_file == listing.files.size(), "files that belong to no directory");
  std::set<std::string> paths;
  for (std::uint32_t d = 0; d < count; ++d) {
    std::string path;
    append_dos_path(listing, d, &path);
    check(paths.insert(path).second, "two directories of one DOS path");
  }
}

// The listing as kestu would write what was read: its own formats.
std::string write_again(const Listing& listing) {
  // A packed DOS date gives the month four bits, so 0 and 13 to 15 can turn up as well; they have
  // entries here to keep the lookup within the table.
  static const char* const kMonths[] = {"???", "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec", "???",
                                        "???", "???"};
  std::string text;
  char line[400];  // the widest a double's %.0f can be, and more
  for (std::uint32_t d = 0; d < listing.directories.size(); ++d) {
    const ListedDirectory& directory = listing.directories[d];
    std::string path(listed_name(listing, directory.name));
    // Climbs to the top directory and stops short of the root, whose name is not part of a path: C
    // in B in A gives A->B->C.
    for (std::uint32_t up = directory.parent; up != kNoDirectory && listing.directories[up].depth > 0;
         up = listing.directories[up].parent)
      path = std::string(listed_name(listing, listing.directories[up].name)) + "->" + path;
    const bool is_top = directory.depth <= 1;
    // The total's type is wider than 64 bits, so a value that PRIu64 cannot print goes through
    // wide_total_digits. The precision sets a least width: 42 is written 0000042.
    if (directory.header_total <= UINT64_MAX) {
      std::snprintf(line, sizeof line, "\t %.7" PRIu64 "\n", static_cast<std::uint64_t>(directory.header_total));
    } else {
      char digits[kWideTotalDigits + 1];
      wide_total_digits(directory.header_total, digits);
      std::snprintf(line, sizeof line, "\t %s\n", digits);
    }
    // Only the root and the directories right below it are padded, to 12 characters: a name of 3
    // gets 9 spaces.
    text += "\n\n" + (is_top && path.size() < 12 ? path + std::string(12 - path.size(), ' ') : path) + line;
    text += is_top ? "<>----------------------------------------------------\n"
                   : "<><>--------------------------------------------------\n";
    for (std::uint32_t f = 0; f < directory.file_count; ++f) {
      const ListedFile& file = listing.files[directory.first_file + f];
      const ListedTime time = unpack_listed_time(file.write_time, file.write_date);
      // Midnight and noon both show as 12, told apart by am and pm; 13 becomes 1.
      const int hour = time.hour == 0 ? 12 : time.hour > 12 ? time.hour - 12 : time.hour;
      std::snprintf(line, sizeof line, "%.3" PRIu32 "\t", file.number);
      // The name is appended to the string and not formatted into line, so its length cannot cut
      // the record short.
      text += line + std::string(listed_name(listing, file.name));
      std::snprintf(line, sizeof line, " \t%.6" PRIu64 "\t%2d:%02d%s   %s %02d, %4d\n", file.size, hour,
                    time.minute, time.hour >= 12 ? "pm" : "am", kMonths[time.month], time.day, time.year);
      text += line;
    }
  }
  if (listing.has_grand_total) {
    std::snprintf(line, sizeof line, "\n\n\nTOTAL BYTES => %.0f", listing.grand_total);
    text += line;
  }
  return text;
}

void check_same(const Listing& first, const Listing& again) {
  // The counts come first because the loops below index both listings by the first one's sizes.
  check(first.directories.size() == again.directories.size(), "directories differ read again");
  check(first.files.size() == again.files.size(), "files differ read again");
  check(first.has_grand_total == again.has_grand_total, "the grand total differs read again");
  for (std::uint32_t d = 0; d < first.directories.size(); ++d) {
    const ListedDirectory& a = first.directories[d];
    const ListedDirectory& b = again.directories[d];
    // Names are compared as text, since the stored values are positions in each listing's own
    // names.
    check(listed_name(first, a.name) == listed_name(again, b.name) && a.parent == b.parent &&
              a.header_total == b.header_total && a.file_count == b.file_count,
          "a directory differs read again");
  }
  for (std::uint32_t f = 0; f < first.files.size(); ++f) {
    const ListedFile& a = first.files[f];
    const ListedFile& b = again.files[f];
    // Hour 24, which DOS never writes, shows as 12pm, which reads as noon.
    const ListedTime time = unpack_listed_time(a.write_time, a.write_date);
    const bool is_lossy = time.hour == 24;
    check(listed_name(first, a.name) == listed_name(again, b.name) && a.size == b.size && a.number == b.number &&
              (is_lossy || (a.write_time == b.write_time && a.write_date == b.write_date)),
          "a file differs read again");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string contents(reinterpret_cast<const char*>(data), size);
  Listing listing;
  if (!read(contents, &listing)) return 0;
  // Must come before write_again, which follows the parents and file ranges tested here.
  check_tree(listing);
  Listing again;
  // Unlike the input, this text may not be refused: it was made from a listing the reader had
  // accepted.
  check(read(write_again(listing), &again), "the listing written again cannot be read");
  check_same(listing, again);
  return 0;
}
