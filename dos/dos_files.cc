// Drive, working directory, existence test, rename, delete and temporary
// names on the Linux host.
//
// Sections: drive and working directory; existence and delete; rename;
// temporary names.
#include "dos/dos_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "dos/process.h"

// ---- Drive and working directory ----

int current_drive() { return kCurrentDrive; }

std::string get_working_directory() {
  std::string host_path(256, '\0');
  for (;;) {
    if (getcwd(host_path.data(), host_path.size()) != nullptr) {
      host_path.resize(host_path.find('\0'));
      return host_path;
    }
    if (errno != ERANGE) return {};
    host_path.resize(host_path.size() * 2);
  }
}

bool set_working_directory(const std::string& host_path) {
  return chdir(host_path.c_str()) == 0;
}

// ---- Existence and delete ----

bool file_exists(const char* host_name) {
  struct stat info;
  return stat(host_name, &info) == 0;
}

void give_user_mode(const char* host_name) {
  const mode_t mask = umask(0);
  umask(mask);
  chmod(host_name, 0666 & ~mask);
}

void delete_file(const char* host_name) {
  // unlink refuses directories, which is what DOS delete does too.
  unlink(host_name);
  forget_temp_file(host_name);
}

// ---- Rename ----

namespace {

bool write_all(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t written = write(fd, data, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
}

// Copies everything from source_fd to target_fd; false on any error.
bool copy_contents(int source_fd, int target_fd) {
  char chunk[65536];
  for (;;) {
    const ssize_t got = read(source_fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    if (!write_all(target_fd, chunk, static_cast<std::size_t>(got))) return false;
  }
}

// Writes a complete copy of the regular file from as the new file to.
// O_EXCL makes the target ours alone: an existing name, or a symbolic link
// planted there, fails the move instead of being written through.
bool copy_to_new_file(const char* from, const char* to) {
  const int source_fd = open(from, O_RDONLY | O_CLOEXEC);
  if (source_fd < 0) return false;
  struct stat info;
  if (fstat(source_fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(source_fd);
    return false;
  }
  const int target_fd =
      open(to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, info.st_mode & 07777);
  if (target_fd < 0) {
    close(source_fd);
    return false;
  }
  bool is_copied = copy_contents(source_fd, target_fd) && fsync(target_fd) == 0;
  close(source_fd);
  if (close(target_fd) != 0) is_copied = false;
  if (!is_copied) unlink(to);
  return is_copied;
}

// A move that cannot be done inside one filesystem: the source goes only once
// its copy is complete and on disk.
bool move_by_copy(const char* from, const char* to) {
  if (!copy_to_new_file(from, to)) return false;
  if (unlink(from) == 0) return true;
  unlink(to);  // keep a failed move a move that did not happen
  return false;
}

bool is_link_refused(int error) {
  return error == EXDEV || error == EPERM || error == ENOTSUP || error == EMLINK;
}

// For filesystems that cannot rename without replacing: link fails when the
// target exists, so nothing is ever overwritten. Where the filesystem has no
// hard links either, an exclusive copy keeps the same promise.
bool move_by_link(const char* from, const char* to) {
  if (link(from, to) != 0) return is_link_refused(errno) && move_by_copy(from, to);
  if (unlink(from) == 0) return true;
  unlink(to);
  return false;
}

bool move_file(const char* from, const char* to) {
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
  if (errno == EXDEV) return move_by_copy(from, to);
  if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) return move_by_link(from, to);
  return false;
}

}  // namespace

bool rename_file(const char* from, const char* to) {
  if (!move_file(from, to)) return false;
  forget_temp_file(from);
  return true;
}

// ---- Temporary names ----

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

std::string make_temp_name() {
  const std::string host_dir = temp_directory();
  for (int tries = 0; tries < 0xFFFF; ++tries) {
    std::string host_path = next_temp_candidate(host_dir);
    // Created at once and exclusively, so that no other user can take the
    // name, or plant a link there, between now and the file's first use.
    const int fd = open(host_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return {};
    close(fd);
    remember_temp_file(host_path.c_str());
    return host_path;
  }
  return {};
}
