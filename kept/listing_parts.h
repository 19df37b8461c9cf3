// Reading a large listing in parts at once: cut at line starts, each part's
// file lines read straight into the listing's files and names, its headers
// and grand total kept for the listing reader to take in order. Only a
// listing of the usual shape is read so; any other is for the reader to
// read line by line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/growing_array.h"
#include "format/byte_total.h"
#include "kept/listing_reader.h"

// File lines one after the other, of one directory.
struct FileRun {
  std::uint64_t first_line;  // the line number of the first
  std::uint32_t first_file;  // its index in Listing::files
  std::uint32_t count;
  WideTotal total;             // their sizes added up
  std::uint32_t first_number;  // the number the first shows
  std::uint32_t in_step;       // how many from the first show the numbers one up from first_number
};

// A header line with the rule under it, and its directory's file lines in
// the part.
struct PartHeader {
  std::uint64_t line;    // the header's line number
  std::uint32_t text;    // where its text begins in ListingPart::text
  std::uint32_t length;
  bool is_deeper;        // under the rule of a deeper directory
  bool is_usual;         // read as read_usual_header reads it, into the rest:
  std::uint32_t depth;   //   its fields, each text within the header's
  WideTotal total;
  std::uint32_t path_length;    // the path begins the line
  std::uint32_t parent_length;  // the parent's path begins it too
  std::uint32_t name_at;
  FileRun files;
};

// The lines of one part but its file lines: file lines before its first
// header, which belong to a directory headed before it; the headers; the
// grand total, in the part that holds it.
struct ListingPart {
  FileRun leading_files{};
  HostArray<PartHeader> headers;
  HostArray<char> text;  // the headers' text, and the grand total's
  bool has_grand_total = false;
  std::uint64_t grand_total_line = 0;
  std::uint32_t grand_total_text = 0;
  std::uint32_t grand_total_length = 0;
};

struct ListingParts {
  std::vector<ListingPart> parts;  // in listing order
  std::uint64_t line_count = 0;    // every line, as the reader counts them
};

// The fewest bytes a part of a listing is worth reading at once.
inline constexpr std::size_t kLeastListingPart = std::size_t{1} << 20;

// Reads the listing of size bytes, a regular file open under handle, in
// part_count parts at once: its file lines into listing->files, their names
// into listing->names (each part's in a room of its own, as long as its
// lines: names holds the file's size in bytes, then what is appended), and
// the rest into *parts; listing and parts must be empty. The usual shape:
// before each header only empty lines or the file lines of the directory
// before, a rule under each header and the directory's file lines right
// under the rule, each file line as read_usual_file_line reads it, no
// line longer than a top directory's header may be, no NUL in a header,
// the grand total last with only empty lines after it, no Ctrl-Z. False
// where the listing is not of that shape or cannot be read so; listing and
// parts then mean nothing.
bool read_listing_in_parts(int handle, std::uint64_t size, std::size_t part_count, Listing* listing,
                           ListingParts* parts);
