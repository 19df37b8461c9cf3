// Entries on the real disk as tests look at them and set them up.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <string>
#include <vector>

// The names in a host directory in readdir order, "." and ".." left out:
// the order in which the program finds them.
std::vector<std::string> readdir_order(const std::string& host_path);

// Sets the modification time of host_path (a link itself, not its target);
// a failure is a test failure.
void set_mtime(const std::string& host_path, std::time_t mtime);

// Whether host_path names anything, a dangling link too.
bool exists(const std::string& host_path);
// The names in a host directory, sorted.
std::vector<std::string> names_in(const std::string& host_dir);
// The permission bits of what host_path leads to.
mode_t mode_of(const std::string& host_path);
// The mode a new file of the user's gets: 0666 less the umask.
mode_t user_mode();
