// Host names handed to the 8.3 name assignment as a directory read in one
// batch gives them: one after another in directory order, then the aliases
// at its end.
#pragma once

#include <string>
#include <vector>

#include "dos/host/short_names.h"

// The 8.3 name of every host name, in the same order, into *dos_names;
// false when the assignment was refused memory.
inline bool assign_short_names_of(const std::vector<std::string>& host_names,
                                  std::vector<DosName>* dos_names) {
  dos_names->assign(host_names.size(), DosName{});
  ShortNameTables tables;
  start_short_names(&tables);
  if (!expect_names(host_names.size(), &tables)) return false;
  for (std::size_t i = 0; i < host_names.size(); ++i)
    if (!name_entry(host_names[i], (*dos_names)[i].data(), &tables)) return false;
  return finish_short_names(reinterpret_cast<char*>(dos_names->data()), dos_names->size(),
                            sizeof(DosName), &tables);
}
