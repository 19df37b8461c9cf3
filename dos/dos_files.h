// Drive, working directory and the file operations of DOS: existence test,
// delete, and temporary files, saved without ever losing the file they
// replace.
#pragma once

#include <sys/types.h>

#include <string>

inline constexpr int kCurrentDrive = 3;  // the drive holding the working directory is always C:

// The current drive, 1 for A:.
int current_drive();

// The working directory, held as the directory itself: its path may lead
// elsewhere by the time the run returns to it.
struct WorkingDirectory {
  int handle = -1;  // a descriptor of the directory; -1 when none could be had
};

// The working directory now; handle -1 when it cannot be had.
WorkingDirectory get_working_directory();
// Makes dir the working directory again; returns true when it now is.
bool set_working_directory(const WorkingDirectory& dir);

// True when a file or a directory of that name exists.
bool file_exists(const char* host_name);

// Removes a file, never a directory. Failures are ignored, as DOS callers do.
void delete_file(const char* host_name);

// A temporary file of this run, open for reading and writing.
struct TempFile {
  std::string host_path;
  int handle = -1;  // the descriptor of its exclusive creation, the only way it is used
  std::string error;  // when handle is -1: where and why, "/tmp: Permission denied"
};

// Creates a fresh, empty temporary file (exclusively, mode 0600) in the
// host's temporary directory; handle -1 when none could be made, with the
// directory and the reason in error. The file is removed by end_process and
// on Ctrl-C unless it was deleted or moved before.
TempFile make_temp_file();

// How a move of a temporary file ended.
enum class MoveResult {
  kMoved,
  kNameTaken,  // a file (no directory) has the name, which it may replace
  kFailed,     // for the reason given
};

// Moves the temporary file to host_name, where it becomes an ordinary file of
// the user's (0666 less the umask), synced to disk with its directory. Never
// replaces what has the name; when the move fails both are as they were.
// Works across filesystems.
MoveResult move_temp_file(const TempFile& file, const char* host_name, std::string* error);

// Puts the temporary file in host_name's place in one step, synced to disk
// before and its directory after; an existing file keeps its mode. False
// with the reason in *error when that fails, and then host_name is as it
// was; a directory is never replaced.
bool replace_by_temp_file(const TempFile& file, const char* host_name, std::string* error);
