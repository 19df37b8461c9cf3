// The mount points of this process, as its mount table lists them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The mount point of every line of a mountinfo text, unescaped ("\040" is a
// space), in table order.
std::vector<std::string> parse_mount_points(std::string_view mount_table);

// The mount points of the table at mount_table_path; empty when it cannot be
// read.
std::vector<std::string> read_mount_points();
