// The DOS directory search: find first / find next, one entry a step, with the
// whole state of a search in the caller's FindEntry so that searches can nest.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dos/dos_rules.h"  // the name size, the attribute bits and the search masks

inline constexpr std::size_t kSearchStateSize = 21;

// The name part of every search pattern: all names of the directory.
inline constexpr char kAllNamesPattern[] = "\\*.*";

struct FindEntry {
  // Kept by the search between find_first and find_next; the program never
  // reads it, and the survey's records leave it out.
  unsigned char search_state[kSearchStateSize];
  std::uint8_t attributes;
  std::uint16_t write_time;  // bits 15-11 hours, 10-5 minutes, 4-0 seconds / 2
  std::uint16_t write_date;  // bits 15-9 year - 1980, 8-5 month, 4-0 day
  std::int64_t size;         // bytes; 0 for directories
  char name[kDosNameSize];   // 8.3 name, upper case
};

// Starts a search of dos_pattern ("C:\*.*", "C:\DOS\UTIL\*.*") for entries
// matching attribute_mask. Returns 0 with the first entry in *entry, or
// non-zero when none matches or the path names no readable directory.
int find_first(const char* dos_pattern, std::uint8_t attribute_mask, FindEntry* entry);

// Continues the search whose state *entry holds. Returns 0 with the next
// entry, or non-zero when there are no more.
int find_next(FindEntry* entry);
