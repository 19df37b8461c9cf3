// The names file beside a listing, NAME.names: for every directory header
// and file line of the listing, in its order, what the entry is on the
// Linux host (its host name, disk usage, links, link identity and
// modification time to the nanosecond), tied to the listing by the SHA-256
// of its bytes. Read here for every command that reads kept listings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/growing_array.h"
#include "base/sha256.h"
#include "format/names_format.h"
#include "kept/listing_reader.h"


// One directory or file as the host had it.
struct HostEntry {
  std::uint64_t disk_usage;     // bytes: st_blocks x 512
  std::uint64_t links;          // st_nlink
  std::uint64_t device;         // st_dev and st_ino: entries alike in both
  std::uint64_t inode;          //   are links to one file
  std::int64_t mtime_seconds;   // since the epoch, rounded down
  std::uint32_t mtime_nanos;    // 0-999999999 after them
  std::uint32_t name;           // where its host name begins in ListingNames::names
};

// The names of a listing: an entry for each of its directories and files,
// by the same index. A directory's host name is the last name of its host
// path, "." for the root.
struct ListingNames {
  bool is_present = false;  // false without a names file, or with one refused
  GrowingArray<HostEntry> directories;
  GrowingArray<HostEntry> files;
  GrowingArray<char> names;  // host names, each NUL-terminated (no host name holds a NUL)
};

// The host name at offset in names.names.
std::string_view host_name(const ListingNames& names, std::uint32_t offset);

// Appends the host path of the directory relative to the drive's root:
// "." for the root, docs/old letters below it.
void append_host_path(const Listing& listing, const ListingNames& names, std::uint32_t directory,
                      std::string* path);

// Appends the host path of the file of that index, which lies in the
// directory: docs/old letters/to council.txt, readme.txt in the root.
void append_host_file_path(const Listing& listing, const ListingNames& names, std::uint32_t directory,
                           std::uint32_t file, std::string* path);

// The bytes a names file belongs to: the digest and length of the listing
// file as it lies on disk.
struct ListingBytes {
  Sha256Digest digest;
  std::uint64_t length;
};

// Why a names file is not used.
struct NamesFault {
  enum Kind : std::uint8_t {
    kMalformed,     // at line: not a names file's text
    kCutShort,      // no END record
    kNewerVersion,  // version: one this program does not know
    kNotMatching,   // the listing is another: its bytes or its records
    kUnreadable,    // a read failed, with error_number
    kNoMemory,      // more names than the memory left holds
  } kind;
  std::uint64_t line = 0;     // for kMalformed
  std::uint64_t version = 0;  // for kNewerVersion
  int error_number = 0;       // for kUnreadable
};

// Reads the names file open under handle, from where it stands, into
// *names, which must be empty, for listing, which is of the bytes listing
// says. False with *fault when it cannot be used; *names then means nothing.
bool parse_listing_names(int handle, const Listing& listing, const ListingBytes& bytes, ListingNames* names,
                         NamesFault* fault);

// Appends a host name or path as the names file holds it: bytes of
// well-formed UTF-8 characters from U+0020 up but U+007F as they are, a
// backslash as \\, every other byte as \xHH in lower-case hex.
void append_escaped_host_name(std::string_view host_name, std::string* out);

// Reads the names file beside the listing host_path, read from the regular
// file open under listing_handle into listing, into *names; whether it did.
// A names file that cannot be used is named with the reason in one line on
// standard error ("NAME: LISTING.names: does not match LISTING; going on
// without names"); a missing one is not worth a word.
bool read_listing_names(const char* host_path, int listing_handle, const Listing& listing, ListingNames* names);

// Reads the listing file host_path as read_listing does and, where it is a
// file with a names file beside it (never for standard input), that too,
// as read_listing_names does; *names is left without names where there are
// none to be had.
void read_listing_and_names(const char* host_path, Listing* listing, ListingNames* names);
