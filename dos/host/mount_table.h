// The devices mounted in this process's namespace, as its mount table lists
// them: what tells a drive where the host gives no mount ids.
#pragma once

#include <sys/types.h>

#include <string_view>
#include <vector>

// The device (major:minor) of every line of a mountinfo text, in table
// order; a line without one is passed over.
std::vector<dev_t> parse_mount_devices(std::string_view mount_table);

// The devices of the host calls' mount table; false when it cannot be read.
bool read_mount_devices(std::vector<dev_t>* devices);
