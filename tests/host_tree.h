// Entries on the real disk as tests look at them and set them up.
#pragma once

#include <ctime>
#include <string>
#include <vector>

// The names in a host directory in readdir order, "." and ".." left out:
// the order in which the program finds them.
std::vector<std::string> readdir_order(const std::string& host_path);

// Sets the modification time of host_path (a link itself, not its target);
// a failure is a test failure.
void set_mtime(const std::string& host_path, std::time_t mtime);
