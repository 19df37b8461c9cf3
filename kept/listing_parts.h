// Reading a large listing in parts at once: cut at line starts, each part's
// file lines and headers read straight into the listing's files,
// directories and names; what ties a part's directories to the tree and
// its warnings are left for the listing reader to take in order. Only a
// listing of the usual shape is read so; any other is for the reader to
// read line by line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/growing_array.h"
#include "kept/listing_reader.h"

// File lines one after the other, of one directory.
struct FileRun {
  std::uint64_t first_line;  // the line number of the first
  std::uint32_t first_file;  // its index in Listing::files
  std::uint32_t count;
  std::uint64_t total;         // their sizes added up: a usual size has seven digits at most
  std::uint32_t first_number;  // the number the first shows
  std::uint32_t in_step;       // how many from the first show the numbers one up from first_number
};

// What is known of a part's header besides its directory's record.
enum PartHeaderFlags : std::uint8_t {
  kFilesInStep = 1 << 0,    // the directory's file lines in the part are numbered 1, 2, 3 ...
  kParentUnseen = 1 << 1,   // its parent was headed in a part before: see ListingPart::unseen_parent
};

// A text kept by a part, in ListingPart::text.
struct PartText {
  std::uint32_t at;
  std::uint32_t length;
};

// A line of directories, one a depth, each below the one before: the path
// of the deepest, and where each one's path ends in it.
struct PartChain {
  PartText path;
  std::uint32_t first_depth = 0;
  HostArray<std::uint32_t> ends;  // for each depth from first_depth down
};

// A part's lines but its file lines and headers, whose records are in the
// listing.
struct ListingPart {
  FileRun leading_files{};  // file lines before its first header: a directory's headed before it
  std::uint32_t first_directory = 0;
  std::uint32_t directory_count = 0;
  HostArray<std::uint8_t> header_flags;  // PartHeaderFlags, one for each of its directories
  // The path the parent of its first directory must have, headed before
  // the part; the part's other directories are below its own or its
  // first's ancestors.
  PartText unseen_parent{};
  PartChain last_chain;  // the line of directories the part ends in, for the parts after it
  HostArray<char> text;
  bool has_grand_total = false;
  std::uint64_t grand_total_line = 0;
  PartText grand_total{};
};

struct ListingParts {
  std::vector<ListingPart> parts;  // in listing order
  std::uint64_t line_count = 0;    // every line, as the reader counts them
};

// The fewest bytes a part of a listing is worth reading at once.
inline constexpr std::size_t kLeastListingPart = std::size_t{1} << 20;

// Reads the listing of size bytes, a regular file open under handle, in
// part_count parts at once: its file lines into listing->files, its headers
// into listing->directories (but for each one's parent and subtree end, and
// the directory's file lines in parts after its own), their names into
// listing->names (each part's in a room of its own, as long as its lines:
// names holds the file's size in bytes, then what is appended), and the
// rest into *parts; listing and parts must be empty. listing->directories
// holds its records beyond its size, for the reader to take one by one.
// The usual shape: the root's header first, before each header only empty
// lines or the file lines of the directory before, a rule under each
// header and the directory's file lines right under the rule, each file
// line and header as read_usual_file_line and read_usual_header read them,
// each deeper header below the directory last headed at the depth above
// (where that is in the part), no line longer than a top directory's header
// may be, no NUL in a header, the grand total last with only empty lines
// after it, no Ctrl-Z. False where the listing is not of that shape or
// cannot be read so; listing and parts then mean nothing.
bool read_listing_in_parts(int handle, std::uint64_t size, std::size_t part_count, Listing* listing,
                           ListingParts* parts);
