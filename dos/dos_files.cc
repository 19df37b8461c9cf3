// Drive, working directory, existence test, delete and temporary files on
// the Linux host.
//
// Sections: drive and working directory; existence and delete; moving a
// temporary file into place; temporary files.
#include "dos/dos_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/temp_files.h"
#include "base/user_files.h"

namespace {

std::string reason(int error) { return std::strerror(error); }

}  // namespace

// ---- Drive and working directory ----

int current_drive() { return kCurrentDrive; }

// A place, not opened for reading: a directory the user may enter but not
// list is a working directory all the same.
WorkingDirectory get_working_directory() {
  return {open(".", O_PATH | O_DIRECTORY | O_CLOEXEC)};
}

bool set_working_directory(const WorkingDirectory& dir) {
  return dir.handle >= 0 && fchdir(dir.handle) == 0;
}

// ---- Existence and delete ----

bool file_exists(const char* host_name) {
  struct stat info;
  return stat(host_name, &info) == 0;
}

void delete_file(const char* host_name) {
  // unlink refuses directories, which is what DOS delete does too.
  unlink(host_name);
  forget_temp_file(host_name);
}

// ---- Moving a temporary file into place ----

MoveResult move_temp_file(const TempFile& file, const char* host_name, std::string* error) {
  if (put_in_place(file.handle, file.host_path.c_str(), host_name, user_file_mode(), false)) {
    forget_temp_file(file.host_path.c_str());
    return MoveResult::kMoved;
  }
  const int move_error = errno;
  // A file that has the name may be replaced instead; a directory never is.
  struct stat info;
  if (lstat(host_name, &info) != 0) {
    *error = reason(move_error);
    return MoveResult::kFailed;
  }
  if (S_ISDIR(info.st_mode)) {
    *error = reason(EISDIR);
    return MoveResult::kFailed;
  }
  return MoveResult::kNameTaken;
}

bool replace_by_temp_file(const TempFile& file, const char* host_name, std::string* error) {
  mode_t mode = user_file_mode();
  struct stat info;
  if (lstat(host_name, &info) == 0) {
    if (S_ISDIR(info.st_mode)) {
      *error = reason(EISDIR);
      return false;
    }
    if (S_ISREG(info.st_mode)) mode = kept_mode(info.st_mode);
  }
  if (!put_in_place(file.handle, file.host_path.c_str(), host_name, mode, true)) {
    *error = reason(errno);
    return false;
  }
  forget_temp_file(file.host_path.c_str());
  return true;
}

// ---- Temporary files ----

namespace {

// One counter for the whole process, advanced before every try and never 0,
// so the first name ends in 2 as it does on DOS.
std::uint16_t temp_counter = 1;

std::string temp_directory() {
  const char* host_dir = std::getenv("TMPDIR");
  return host_dir != nullptr && *host_dir != '\0' ? host_dir : "/tmp";
}

std::string next_temp_candidate(const std::string& host_dir) {
  if (++temp_counter == 0) temp_counter = 1;
  char tail[48];
  std::snprintf(tail, sizeof tail, "/kestu-%ld-%u", static_cast<long>(getpid()),
                static_cast<unsigned>(temp_counter));
  return host_dir + tail;
}

}  // namespace

TempFile make_temp_file() {
  const std::string host_dir = temp_directory();
  for (int tries = 0; tries < 0xFFFF; ++tries) {
    TempFile file{next_temp_candidate(host_dir), -1, {}};
    // Created exclusively and used only through this descriptor, so that no
    // other user can take the name, or plant a link there, to redirect it.
    file.handle = open(file.host_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       kPrivateMode);
    if (file.handle < 0 && errno == EEXIST) continue;
    if (file.handle < 0) break;
    remember_temp_file(file.host_path.c_str());
    return file;
  }
  return TempFile{{}, -1, host_dir + ": " + reason(errno)};
}
