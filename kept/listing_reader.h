// Reading a kept listing back, whoever wrote it: its directories (DOS path,
// own total, files) and its files (line number, 8.3 name, size, time and
// date), checked where a listing's numbers can disagree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/growing_array.h"
#include "format/byte_total.h"  // WideTotal

class TextReader;

inline constexpr std::uint32_t kNoDirectory = UINT32_MAX;
inline constexpr std::uint32_t kNoFile = UINT32_MAX;

struct ListedFile {
  std::uint64_t size;        // bytes
  std::uint32_t name;        // where its 8.3 name begins in Listing::names
  std::uint32_t number;      // the number its line shows: 1, 2, 3 ... in its directory
  std::uint16_t write_time;  // hours and minutes packed as DOS packs them (ListedTime)
  std::uint16_t write_date;  // year, month and day packed likewise
};

// Totals are wide: a directory of files near 2^64 bytes each passes 64 bits.
struct ListedDirectory {
  WideTotal total;              // its own files' sizes added up
  WideTotal header_total;       // what its header shows; a negative DOS total as its 32 bits
  WideTotal subtree_total;      // total of it and of every directory below it
  std::uint64_t subtree_files;  // files of it and of every directory below it
  std::uint64_t line;           // its header's line in the listing
  std::uint32_t name;           // where its 8.3 name begins in Listing::names; ROOT for the root
  std::uint32_t parent;         // its parent's index; kNoDirectory for the root
  std::uint32_t depth;          // 0 for the root, 1 for a directory in it, ...
  std::uint32_t first_file;     // the index of its first file in Listing::files
  std::uint32_t file_count;     // its own files
  std::uint32_t subtree_end;    // the index of the first directory not below it
};

// A listing read back. Directories are in listing order, which is depth
// first: the root, then each directory followed by all below it. Files are
// in listing order too, each directory's together.
struct Listing {
  GrowingArray<ListedDirectory> directories;
  GrowingArray<ListedFile> files;
  GrowingArray<char> names;  // the 8.3 names as listed (code page 437), each NUL-terminated
  bool has_grand_total = false;  // false for a listing cut short
  double grand_total = 0;        // as the grand-total line shows it
  std::uint64_t line_count = 0;  // lines read
};

// The 8.3 name at offset in listing.names.
std::string_view listed_name(const Listing& listing, std::uint32_t offset);

// Appends the DOS path of the directory: C:\ for the root, C:\DOS\UTIL
// below it; code page 437 as listed.
void append_dos_path(const Listing& listing, std::uint32_t directory, std::string* path);

// Appends the DOS path of a file of the directory: C:\DOS\UTIL\FORMAT.COM.
void append_file_path(const Listing& listing, std::uint32_t directory, const ListedFile& file,
                      std::string* path);

// Where and why a listing cannot be read; line 0 when no one line is to blame.
struct ListingFault {
  std::uint64_t line = 0;
  std::string what;
};

// Told of each disagreement found (line 0 for the listing as a whole): a
// directory's files that do not add up to its header's total, directories'
// totals that do not add up to the grand total, file numbers out of step, a
// listing cut short.
using ListingWarning = std::function<void(std::uint64_t line, const std::string& what)>;

// Reads the listing text gives into *listing, which must be empty. False
// with *fault when something in it cannot be read; *listing then holds what
// was read before.
bool parse_listing(TextReader* text, Listing* listing, const ListingWarning& warn,
                   ListingFault* fault);

// The operand that stands for standard input, as the tools it is piped
// from and into take it.
inline constexpr char kStandardInputOperand[] = "-";

// Whether host_path is "-", standard input.
bool is_standard_input(const char* host_path);

// How a message names the listing host_path: as given, or "standard input".
const char* listing_name_in_messages(const char* host_path);

// Reads the listing file host_path ("-": standard input, from where it
// stands) into *listing. Each disagreement goes to standard error as
// "NAME: host_path: line N: what"; a listing that cannot be read ends the
// process that way with kExitTrouble.
void read_listing(const char* host_path, Listing* listing);

// Reads the listing file open under handle, from its start, as read_listing
// reads the file host_path.
void read_open_listing(const char* host_path, int handle, Listing* listing);
