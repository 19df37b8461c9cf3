// 8.3 names for the entries of one host directory, as a VFAT volume shows
// them to DOS: exact names where they fit, then unique ~N aliases.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/growing_array.h"
#include "dos/find_entry.h"

using DosName = std::array<char, kDosNameSize>;  // NUL padded

// The working tables of the name assignment. A reader keeps one set from one
// directory to the next so that their memory is reused; what they hold
// between two directories means nothing.
struct ShortNameTables {
  // One open-addressing table in one block: nothing is allocated per name,
  // however many names a directory holds.
  template <typename Slot>
  struct Table {
    HostArray<Slot> slots;
    std::size_t key_count = 0;
  };
  struct GivenSlot {  // an 8.3 name given out, NUL padded; all NUL when free
    std::uint32_t key[3];
  };
  struct StemSlot {  // an alias base and extension, NUL padded; all NUL when free
    std::uint32_t key[3];
    std::uint32_t number;  // the next ~N to try
  };
  Table<GivenSlot> given;       // names given out so far
  Table<StemSlot> next_number;  // by alias base and extension
  std::size_t pending_count = 0;  // entries named so far still waiting for an alias
  HostArray<char> name;           // one host name in code page 437
};

// The names of one directory are given in three steps: start_short_names,
// then name_entry for each entry in directory order as it is read, then
// finish_short_names once the directory has been read to its end. No host
// name needs to be kept meanwhile. The steps that need memory are false
// when it is refused, and the names then mean nothing.

// Empties the tables for a new directory.
void start_short_names(ShortNameTables* tables);

// Makes the tables ready at once for count names about to be named, where
// they hold none yet: a directory named in one batch never grows them.
// Optional; false when memory is refused.
bool expect_names(std::size_t count, ShortNameTables* tables);

// Gives the entry of this host name its exact 8.3 name in the kDosNameSize
// bytes at dos_name, when it has one that no entry before it took; else
// leaves there what its alias is to be made of, for finish_short_names.
bool name_entry(std::string_view host_name, char* dos_name, ShortNameTables* tables);

// Gives every entry left waiting for an alias, in directory order, the one
// with the smallest number free. The count entries' names lie at
// dos_names + i * dos_name_stride, as name_entry left them, so that the
// names go straight where they are kept.
bool finish_short_names(char* dos_names, std::size_t count, std::size_t dos_name_stride,
                        ShortNameTables* tables);
