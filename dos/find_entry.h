// The DOS directory search: find first / find next, one entry a step, with the
// whole state of a search in the caller's FindEntry so that searches can nest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dos/dos_rules.h"  // the name size, the attribute bits and the search masks
#include "dos/host_facts.h"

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

// ---- What entries are on the host ----
//
// Beside the DOS search, for the names file a listing may have: the host
// name and facts of what a search finds. Without a host that kept them,
// each asks finds nothing.

// Asks the host to keep, from now on, what the entries of every directory
// it reads are on the host; asked before the survey.
void keep_host_facts();

// What the entry the search in entry found last (find_first or find_next
// returned 0) is on the host, and its host name, valid until the next
// search. False where the host kept none.
bool find_entry_facts(const FindEntry& entry, HostFacts* facts, std::string_view* host_name);

// What the directory dos_dir names ("C:" for the root, "C:\DOS\UTIL") is on
// the host, and its host path relative to the drive's root (empty for the
// root). False where the host kept none.
bool find_directory_facts(std::string_view dos_dir, HostFacts* facts, std::string* host_path);
