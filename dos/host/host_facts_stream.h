// What a read of a directory keeps of its files for a names file: each
// file's host facts and host name, in entry order, as one stream of bytes
// read back in that order. It is held with the listing between the
// survey's two reads of the directory, so it is small: numbers as
// variable-length integers, an inode and a time as their difference from
// the file's before, the device only where it is not the drive's.
#pragma once

#include <sys/stat.h>

#include <cstdint>

#include "base/growing_array.h"
#include "dos/host_facts.h"

// The facts statx gave of an entry, asked with kNamesFacts besides.
inline constexpr unsigned kNamesFacts = STATX_BLOCKS | STATX_NLINK | STATX_INO;
HostFacts facts_of(const struct statx& st);

// Where a stream stands, writing or reading: the inode and the seconds of
// the file before.
struct FactsStreamPlace {
  const char* next = nullptr;  // reading: the next file's bytes
  std::uint64_t inode = 0;
  std::int64_t mtime_seconds = 0;
};

// Appends the facts and the host name of the next file; false when the
// memory is refused.
bool append_file_facts(const HostFacts& facts, const char* host_name, std::uint64_t drive_device,
                       FactsStreamPlace* place, HostArray<char>* stream);

// Reads the next file's facts at place->next, and moves past them; returns
// its host name, NUL-terminated in the stream.
const char* read_file_facts(FactsStreamPlace* place, std::uint64_t drive_device, HostFacts* facts);
