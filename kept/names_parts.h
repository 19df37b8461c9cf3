// Reading a large names file in parts at once: cut at line starts, each
// part's records read straight into the names' entries, whose places the
// listing gives. Only a names file that belongs to its listing in every
// record is read so; any other is for the names reader to read line by
// line, and to tell what is wrong with it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/sha256.h"
#include "kept/listing_names.h"
#include "kept/listing_reader.h"

// What a names file's END record claims of its listing's bytes.
struct NamesClaim {
  Sha256Digest digest;
  std::uint64_t length;
};

// The fewest bytes a part of a names file is worth reading at once.
inline constexpr std::size_t kLeastNamesPart = std::size_t{1} << 20;

// Reads the names file of size bytes, a regular file open under handle, in
// part_count parts at once, into *names, which must be empty, for listing;
// the digest and length its END record claims into *claim, for the caller
// to hold against the listing's bytes. False where the file is not read so
// (a line too long for any listing, a record not of its listing's entry in
// its place, not as the names file writes it, its END not last, ...);
// names then means nothing.
bool read_names_in_parts(int handle, std::uint64_t size, std::size_t part_count, const Listing& listing,
                         ListingNames* names, NamesClaim* claim);
