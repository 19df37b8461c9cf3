// Drive, working directory and the file operations of DOS: existence test,
// delete, temporary files, and the user's files written or saved without
// ever losing the one they replace.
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

// Why a new file under host_name can never be written: it is a directory, a
// file that is not writable or may not be replaced (one of another user's in
// a sticky directory), or in a directory that takes no new file. Links are
// followed, as the shell's ">" does. Empty when it can be written.
std::string why_not_writable(const char* host_name);

// A file of the user's being written anew. The new content goes into a file
// beside it, which takes its place only once complete; a device or a pipe is
// written in place.
struct UserFile {
  int handle = -1;          // where the new content is written
  std::string target_path;  // the file replaced: the name given, or where its links lead
  std::string beside_path;  // the new file until it is put in place; empty when in place
  mode_t mode = 0;          // the old file's, or that of a file the user creates
  uid_t owner = 0;
  gid_t group = 0;
  bool has_owner = false;   // the old file's owner is kept where the host allows
  bool is_replacing = false;  // an old file has the name until the new one is put in place
};

// Begins writing host_name anew; false with the reason in *error.
bool create_user_file(const char* host_name, UserFile* file, std::string* error);

// Flushes the new content to disk and puts it in place of the old file, then
// syncs the directory; false with the reason in *error, and the old file is
// then as it was.
bool put_user_file_in_place(UserFile* file, std::string* error);

// The three steps of put_user_file_in_place, for files put in place
// together: the new content given its owner and mode and flushed to disk;
// renamed over the old file; the directory synced.
bool ready_user_file(UserFile* file, std::string* error);
bool rename_user_file(UserFile* file, std::string* error);
void sync_user_file_directory(const UserFile& file);
