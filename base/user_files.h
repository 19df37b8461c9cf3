// Files of the user's written anew without ever losing the one they
// replace, and a finished file put in place of another in one step, synced
// to disk.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

inline constexpr mode_t kPrivateMode = 0600;  // temporary files, and new files until they are in place

// The mode of a file the user creates: 0666 less the umask.
mode_t user_file_mode();

// The mode a new file takes over from the one it replaces: never set-user-
// or set-group-ID, which would make of new content a program run with the
// old file's owner's rights.
mode_t kept_mode(mode_t old_mode);

// Puts the content of handle, the file at from, at to with mode: renamed
// there when from lies on the same filesystem, else copied into a new file
// beside to, and renamed (from is then removed). Without may_replace it
// fails (EEXIST) where to exists, as DOS rename does. False with errno; to
// is then as it was.
bool put_in_place(int handle, const char* from, const char* to, mode_t mode, bool may_replace);

// The directory host_path's last component lies in: "." for a bare name.
std::string directory_of(const char* host_path);

// The first bytes of the file at host_path, at most size of them, read
// without waiting on a pipe or taking a terminal: what a file holds, seen
// before it is replaced. The count read, or -1 with errno.
ssize_t read_file_head(const char* host_path, char* head, std::size_t size);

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
