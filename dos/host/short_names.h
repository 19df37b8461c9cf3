// 8.3 names for the entries of one host directory, as a VFAT volume shows
// them to DOS: exact names where they fit, then unique ~N aliases.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "dos/find_entry.h"

using DosName = std::array<char, kDosNameSize>;

// The 8.3 name of every host name of one directory, in the same order; each
// is unique within the directory.
std::vector<DosName> assign_short_names(const std::vector<std::string>& host_names);
