// One read of a host directory for the directory search: its entries in
// readdir order, each taken with lstat and given its DOS attributes, time,
// size and 8.3 name.
#pragma once

#include <sys/types.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "dos/dos_host.h"

struct HostDirectoryRules {
  dev_t drive_device;     // directories on another device belong to another drive
  bool with_dot_entries;  // "." and ".." first, as every directory but the root has
  // Host names of the directories here that are mount points; null for none.
  const std::unordered_set<std::string>* mount_point_names;
};

// A subdirectory found by the read: its place in the entries and host name.
struct HostSubdirectory {
  std::size_t index;
  std::string host_name;
};

struct HostDirectory {
  std::vector<ListedEntry> entries;
  std::vector<HostSubdirectory> subdirectories;  // in entry order, "." and ".." not included
};

// Reads the directory open as dir_fd, which it closes. Entries that vanish or
// cannot be lstat'ed are left out, and so are directories of other drives.
// False when the directory cannot be read at all.
bool read_host_directory(int dir_fd, const HostDirectoryRules& rules, HostDirectory* directory);
