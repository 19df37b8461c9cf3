// What a read of a directory keeps of its files for a names file: each
// file's place among the entries, host facts and host name, in entry
// order, as one stream of bytes read back in that order, ended by a mark.
// It is held with the listing between the survey's two reads of the
// directory, so it is small: numbers as variable-length integers, a place,
// an inode and a time as their difference from the file's before, the
// device only where it is not the drive's. Read back, it needs nothing of
// the listing, whose entries a search may have given back as it passed.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/growing_array.h"
#include "dos/host_facts.h"

// The facts statx gave of an entry, asked with kNamesFacts besides.
inline constexpr unsigned kNamesFacts = STATX_BLOCKS | STATX_NLINK | STATX_INO;
HostFacts facts_of(const struct statx& st);

// Where a stream stands, writing or reading: after the file before, which
// the next one's numbers are told from.
struct FactsStreamPlace {
  const char* next = nullptr;    // reading: the next file's bytes
  std::size_t next_entry = 0;    // the entry after the file before
  std::uint64_t inode = 0;
  std::int64_t mtime_seconds = 0;
};

// Appends the next file, the entry at entry_index (past the one before);
// false when the memory is refused.
bool append_file_facts(std::size_t entry_index, const HostFacts& facts, const char* host_name,
                       std::uint64_t drive_device, FactsStreamPlace* place,
                       HostArray<char>* stream);

// Ends a stream of one file or more; false when the memory is refused.
bool end_file_facts(HostArray<char>* stream);

// Reads the next file at place->next and moves past it: its entry's index,
// facts and host name, which lies in the stream. False, without moving, at
// the stream's end.
bool read_file_facts(FactsStreamPlace* place, std::uint64_t drive_device, std::size_t* entry_index,
                     HostFacts* facts, std::string_view* host_name);
