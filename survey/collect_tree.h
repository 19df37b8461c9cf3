// Tree collection: the directory list of the drive, from the record "ROOT"
// down, in depth-first pre-order with depths.
#pragma once

#include <string>

// Builds the list from dir_list_head and leaves dir_cursor on its spare.
// drive_spec is "C:", root_pattern "C:\*.*". Without memory for the root
// record or its spare, dir_list_head stays null.
void collect_tree(const std::string& drive_spec, const std::string& root_pattern);

// Appends the subtree below dir (a name in the root, or a full path with the
// drive) of the given depth; dir_cursor's next is the spare to fill first.
// Its machine stack does not grow with the depth of the tree. A directory
// whose path cannot be held is left out with its subtree, as one whose
// record cannot be had, and with the same message.
void scan_subdirectories(const std::string& drive_spec, const std::string& dir, unsigned depth);
