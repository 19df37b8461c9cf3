// The fields of a names file's records, read back: a record's fields apart
// by tabs, host names with their escapes undone, the facts of an entry,
// the digest in hex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/sha256.h"
#include "kept/listing_names.h"

inline constexpr std::size_t kMostNamesFields = 6;
inline constexpr char kHostPathSeparator = '/';
// A line holds its numbers in under 256 bytes, and a host name in at most
// four bytes for each of its own: 255 bytes (NAME_MAX) are the most most
// filesystems allow, and a name of 255 UTF-16 characters of a Windows
// filesystem is at most 765 in UTF-8. A directory's host path holds a name
// for each level.
inline constexpr std::size_t kNamesRoomForNumbers = 256;
inline constexpr std::size_t kNamesRoomPerName = 4 * 1024;

// Splits line at its tabs into fields; false for more than kMostNamesFields.
bool split_names_fields(std::string_view line, std::string_view* fields, std::size_t* count);

// Digits alone as a number; false for anything else or past 2^64 - 1.
bool read_names_decimal(std::string_view text, std::uint64_t* value);

// A host name or path as its field escapes it, into *host_text: the field
// itself where it holds no escape and is all printable ASCII, as nearly
// every one is, else its bytes unescaped in *room. False for a field no
// names file writes.
bool unescape_host_text(std::string_view field, std::string* room, std::string_view* host_text);

// DISK_USAGE, LINKS, DEV:INO and MTIME, the fields after a record's name.
bool read_host_facts(const std::string_view* fields, HostEntry* entry);

// 64 lower-case hex digits.
bool read_digest_hex(std::string_view text, Sha256Digest* digest);

// One name of a path: neither empty nor . or .., and without a /.
bool is_one_host_name(std::string_view name);
