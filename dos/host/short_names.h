// 8.3 names for the entries of one host directory, as a VFAT volume shows
// them to DOS: exact names where they fit, then unique ~N aliases.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dos/find_entry.h"
#include "dos/host/host_buffer.h"

using DosName = std::array<char, kDosNameSize>;  // NUL padded

// The working tables of the name assignment. A reader keeps one set from one
// directory to the next so that their memory is reused; what they hold
// between two assignments means nothing.
struct ShortNameTables {
  struct NameSlot {  // an 8.3 name or an alias stem, NUL padded; empty when free
    std::uint64_t head;
    std::uint32_t tail;
    std::uint32_t number;  // for a stem, the next ~N to try
  };
  struct PendingAlias {  // an entry still to be given an alias; one per name at worst
    std::uint32_t index;
    char base[6];  // the most of a base any alias keeps: "~1" takes two of eight
    char extension[3];
    std::uint8_t base_length;
    std::uint8_t extension_length;  // 0: the alias has none
  };
  HostArray<NameSlot> taken;        // names given out so far
  HostArray<NameSlot> next_number;  // by alias base and extension
  HostArray<PendingAlias> aliased;  // in directory order
  HostArray<char> name;             // one host name in code page 437
};

// Gives each of the count host names of one directory, in its order (name i
// NUL-terminated at host_names + name_offsets[i]), its 8.3 name, unique
// within it: the kDosNameSize bytes at dos_names + i * dos_name_stride, so
// that the names go straight where they are kept. False when memory is
// refused (or count is beyond 32 bits), with those bytes then meaning nothing.
bool assign_short_names(const char* host_names, const std::uint32_t* name_offsets,
                        std::size_t count, char* dos_names, std::size_t dos_name_stride,
                        ShortNameTables* tables);
