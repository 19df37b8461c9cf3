// Drive, working directory and the file operations of DOS: existence test,
// rename that never replaces, delete, and temporary names.
#pragma once

#include <string>

inline constexpr int kCurrentDrive = 3;  // the drive holding the working directory is always C:

// The current drive, 1 for A:.
int current_drive();

// The working directory as a host path; empty when it cannot be had.
std::string get_working_directory();
// Returns true when the working directory is now host_path.
bool set_working_directory(const std::string& host_path);

// True when a file or a directory of that name exists.
bool file_exists(const char* host_name);

// Moves from to to; fails (false) when to exists or cannot be made, and then
// leaves from whole. Works across filesystems.
bool rename_file(const char* from, const char* to);

// Gives host_name the mode a file the user creates gets (0666 less the
// umask): a private temporary file that is kept becomes an ordinary one.
void give_user_mode(const char* host_name);

// Removes a file, never a directory. Failures are ignored, as DOS callers do.
void delete_file(const char* host_name);

// Creates a fresh, empty temporary file (exclusively, mode 0600) in the
// host's temporary directory and returns its path; empty when none could be
// made. The file is removed by end_process and on Ctrl-C unless it was
// deleted or renamed before.
std::string make_temp_name();
