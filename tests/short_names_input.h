// Host names handed to the 8.3 name assignment as a directory read gives
// them: NUL-ended, one after another in one text, found by their offsets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dos/host/short_names.h"

// The 8.3 name of every host name, in the same order, into *dos_names;
// false when the assignment was refused memory.
inline bool assign_short_names_of(const std::vector<std::string>& host_names,
                                  std::vector<DosName>* dos_names) {
  std::string text;
  std::vector<std::uint32_t> offsets;
  for (const std::string& host_name : host_names) {
    offsets.push_back(static_cast<std::uint32_t>(text.size()));
    text.append(host_name.c_str(), host_name.size() + 1);
  }
  dos_names->assign(host_names.size(), DosName{});
  ShortNameTables tables;
  return assign_short_names(text.data(), offsets.data(), offsets.size(),
                            reinterpret_cast<char*>(dos_names->data()), sizeof(DosName), &tables);
}
