// Files of the user's written anew without ever losing the one they
// replace, and a finished file put in place of another, synced to disk.
//
// Sections: moving into place; the user's files.
#include "base/user_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/base_calls.h"
#include "base/handle_io.h"
#include "base/memory.h"
#include "base/temp_files.h"

// ---- Moving into place ----

namespace {

constexpr int kLinkHopsAllowed = 40;  // as the kernel allows when it resolves a path

std::string reason(int error) { return std::strerror(error); }

// The directory a path's last component lies in, and that component.
struct PathParts {
  std::string dir;
  std::string base;
};

PathParts split_path(const std::string& host_path) {
  const std::size_t slash = host_path.rfind('/');
  if (slash == std::string::npos) return {".", host_path};
  return {slash == 0 ? "/" : host_path.substr(0, slash), host_path.substr(slash + 1)};
}

// Whether the kernel keeps users from following one another's links in
// sticky world-writable directories (fs.protected_symlinks); where that
// cannot be read, it is taken to.
bool are_links_protected() {
  const int handle = open("/proc/sys/fs/protected_symlinks", O_RDONLY | O_CLOEXEC);
  if (handle < 0) return true;
  char setting = '1';
  const bool is_read = read_retrying(handle, &setting, 1) == 1;
  close(handle);
  return !is_read || setting != '0';
}

// Whether the kernel lets this user follow the link at host_path, whose
// lstat is link_info, by the rule of fs.protected_symlinks: a link of one's
// own, one outside a sticky world-writable directory, or one of that
// directory's owner. The link's owner is what lstat showed: in a sticky
// directory no one but its owner and the directory's can put another link
// in its place meanwhile.
bool is_link_followable(const std::string& host_path, const struct stat& link_info) {
  if (link_info.st_uid == geteuid() || !are_links_protected()) return true;
  struct stat dir_info;
  if (stat(split_path(host_path).dir.c_str(), &dir_info) != 0) return false;
  constexpr mode_t kSharedSticky = S_ISVTX | S_IWOTH;
  return (dir_info.st_mode & kSharedSticky) != kSharedSticky || dir_info.st_uid == link_info.st_uid;
}

// The path a chain of symbolic links at the end of host_name spells out;
// the name itself when it is no link. Each link is followed only as the
// kernel would follow it for this user; empty with errno EACCES where it
// would not, and ELOOP for an endless chain.
std::string spell_out_links(const char* host_name) {
  std::string host_path = host_name;
  for (int hop = 0; hop < kLinkHopsAllowed; ++hop) {
    struct stat link_info;
    // No link (or no such name): the chain ends here.
    if (lstat(host_path.c_str(), &link_info) != 0 || !S_ISLNK(link_info.st_mode)) return host_path;
    if (!is_link_followable(host_path, link_info)) {
      errno = EACCES;
      return {};
    }
    char target[PATH_MAX];
    const ssize_t length = readlink(host_path.c_str(), target, sizeof target - 1);
    if (length < 0) return host_path;  // no longer a link
    target[length] = '\0';
    const std::size_t slash = host_path.rfind('/');
    if (target[0] == '/' || slash == std::string::npos)
      host_path = target;
    else
      host_path = host_path.substr(0, slash + 1) + target;
  }
  errno = ELOOP;
  return {};
}

// What a file written anew through a name replaces.
struct WriteTarget {
  std::string host_path;  // the file replaced or made: the name, or where its links lead
  bool is_existing = false;
  struct stat info {};    // of what is there, when is_existing
};

// Finds what writing through host_name replaces. A name that is no link
// is itself the target. Through a symbolic link the kernel follows the
// chain, as it would for the shell's ">", and refuses what it refuses (with
// fs.protected_symlinks, another user's link in a sticky world-writable
// directory): only then is the path of what it reached spelt out, by the
// same rule, and that path must lead to the very file it reached. A device
// or a pipe at the end has no path of its own (/dev/stdout into a pipe): it
// is written in place, through host_name. False with errno.
bool find_write_target(const char* host_name, WriteTarget* target) {
  *target = WriteTarget{host_name};
  struct stat link_info;
  // No such name: the file is made under it; an empty one names no file.
  if (lstat(host_name, &link_info) != 0) return errno == ENOENT && *host_name != '\0';
  target->is_existing = true;
  target->info = link_info;
  if (!S_ISLNK(link_info.st_mode)) return true;
  const int reached = open(host_name, O_PATH | O_CLOEXEC);
  // No such file at the end: the kernel let every link be followed, and
  // the file is made where the chain leads.
  if (reached < 0 && errno != ENOENT) return false;
  target->is_existing = reached >= 0;
  if (target->is_existing) {
    const bool is_known = fstat(reached, &target->info) == 0;
    close(reached);
    if (!is_known) return false;
    if (!S_ISREG(target->info.st_mode)) return true;
  }
  target->host_path = spell_out_links(host_name);
  if (target->host_path.empty()) return false;
  struct stat spelt;
  const bool is_there = stat(target->host_path.c_str(), &spelt) == 0;
  if (is_there == target->is_existing &&
      (!is_there || (spelt.st_dev == target->info.st_dev && spelt.st_ino == target->info.st_ino)))
    return true;
  errno = EAGAIN;  // the links changed while they were followed
  return false;
}

// Creates a new, private file in host_dir under a name no one else has taken,
// registered for removal on every way the run can end.
int create_beside(const std::string& host_dir, std::string* host_path) {
  static unsigned beside_counter = 0;
  for (int tries = 0; tries < 0xFFFF; ++tries) {
    char tail[48];
    std::snprintf(tail, sizeof tail, "/.kestu-%ld-%u.new", static_cast<long>(getpid()),
                  ++beside_counter);
    *host_path = host_dir + tail;
    const int handle = open(host_path->c_str(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateMode);
    if (handle < 0 && errno == EEXIST) continue;
    if (handle >= 0) remember_temp_file(host_path->c_str());
    return handle;
  }
  errno = EEXIST;
  return -1;
}

// Copies everything in source (from its start) to target, through a chunk
// of the heap (a run may have little stack); false with errno.
bool copy_contents(int source, int target) {
  constexpr std::size_t kChunkSize = 65536;
  if (lseek(source, 0, SEEK_SET) != 0) return false;
  char* chunk = static_cast<char*>(heap_reallocate(nullptr, kChunkSize));
  if (chunk == nullptr) {
    errno = ENOMEM;
    return false;
  }
  bool is_copied = false;
  for (;;) {
    const ssize_t got = read_retrying(source, chunk, kChunkSize);
    if (got <= 0) {
      is_copied = got == 0;
      break;
    }
    if (!write_all(target, chunk, static_cast<std::size_t>(got))) break;
  }
  const int error = errno;
  std::free(chunk);
  errno = error;
  return is_copied;
}

bool is_link_refused(int error) {
  return error == EPERM || error == ENOTSUP || error == EMLINK;
}

// Renames within one filesystem; without may_replace it fails (EEXIST) where
// to exists, as DOS rename does.
bool rename_in_place(const char* from, const char* to, bool may_replace) {
  if (may_replace) return rename(from, to) == 0;
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
  // A filesystem that cannot rename without replacing: link fails where the
  // target exists, so nothing is overwritten.
  if (link(from, to) == 0) {
    unlink(from);
    return true;
  }
  if (!is_link_refused(errno)) return false;
  // No hard links either: only a check is left, and a name that appears
  // between it and the rename is the user's own doing.
  struct stat info;
  if (lstat(to, &info) == 0) {
    errno = EEXIST;
    return false;
  }
  return rename(from, to) == 0;
}

// Makes a rename into the directory of host_path last through a crash. A
// directory that cannot be synced (a filesystem that syncs none) leaves the
// file in place all the same, so that is no failure.
void sync_directory_of(const char* host_path) {
  const int handle = open(split_path(host_path).dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle < 0) return;
  base_calls.fsync(handle);
  close(handle);
}

}  // namespace

mode_t user_file_mode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

mode_t kept_mode(mode_t old_mode) {
  return old_mode & 07777 & ~static_cast<mode_t>(S_ISUID | S_ISGID);
}

// The content is on disk before the rename and the directory is synced
// after it, so that a crash leaves the old file or the new one, whole. The
// mode is set on the descriptor first, so nothing is ever changed by name
// once the file is in place.
bool put_in_place(int handle, const char* from, const char* to, mode_t mode, bool may_replace) {
  if (fchmod(handle, mode) != 0) return false;
  if (base_calls.fsync(handle) == 0 && rename_in_place(from, to, may_replace)) {
    sync_directory_of(to);
    return true;
  }
  const int rename_error = errno;
  fchmod(handle, kPrivateMode);  // not moved: still a private temporary file
  if (rename_error != EXDEV) {
    errno = rename_error;
    return false;
  }

  std::string beside_path;
  const int beside = create_beside(split_path(to).dir, &beside_path);
  if (beside < 0) return false;
  bool is_placed = copy_contents(handle, beside) && fchmod(beside, mode) == 0 &&
                   base_calls.fsync(beside) == 0;
  int error = errno;
  if (close(beside) != 0 && is_placed) {
    is_placed = false;
    error = errno;
  }
  if (is_placed && !rename_in_place(beside_path.c_str(), to, may_replace)) {
    is_placed = false;
    error = errno;
  }
  if (!is_placed) unlink(beside_path.c_str());
  forget_temp_file(beside_path.c_str());
  if (is_placed) {
    sync_directory_of(to);
    unlink(from);  // a move: the temporary file is gone
  }
  errno = error;
  return is_placed;
}

// ---- The user's files ----

namespace {

// Whether host_path opens without updating its access time, which the host
// allows its owner and one privileged over it alone; false with errno.
bool opens_as_owner(const char* host_path) {
  const int handle = open(host_path, O_RDONLY | O_NOATIME | O_NOFOLLOW | O_CLOEXEC);
  if (handle < 0) return false;
  close(handle);
  return true;
}

// Whether the new file may be renamed over target, an existing file. In a
// sticky directory only the file's owner, the directory's and one
// privileged over the file may do that, whatever the file's mode. So the
// host is asked the rename's own question, without changing a thing, of
// the file and then of the directory; the owners' ids are compared only
// where it cannot be asked (what cannot be read), since in a user
// namespace every owner it does not map shows as the overflow user, who
// may be this one.
bool may_replace(const std::string& target, const struct stat& info) {
  const std::string host_dir = split_path(target).dir;
  struct stat dir_info;
  if (stat(host_dir.c_str(), &dir_info) != 0 || (dir_info.st_mode & S_ISVTX) == 0) return true;
  if (opens_as_owner(target.c_str())) return true;
  if (errno != EPERM && info.st_uid == geteuid()) return true;
  if (opens_as_owner(host_dir.c_str())) return true;
  return errno != EPERM && dir_info.st_uid == geteuid();
}

}  // namespace

std::string directory_of(const char* host_path) { return split_path(host_path).dir; }

ssize_t read_file_head(const char* host_path, char* head, std::size_t size) {
  const int handle = open(host_path, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (handle < 0) return -1;
  const ssize_t got = read_retrying(handle, head, size);
  const int error = errno;
  close(handle);
  errno = error;
  return got;
}

std::string why_not_writable(const char* host_name) {
  WriteTarget found;
  if (!find_write_target(host_name, &found)) return reason(errno);
  const std::string& target = found.host_path;
  if (found.is_existing) {
    const struct stat& info = found.info;
    if (S_ISDIR(info.st_mode)) return reason(EISDIR);
    if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return reason(errno);
    if (!S_ISREG(info.st_mode)) return {};  // written in place
    if (!may_replace(target, info)) return reason(EPERM);
  }
  // The new content is made beside the old file, in the same directory.
  const PathParts parts = split_path(target);
  if (parts.base.empty()) return reason(EISDIR);
  if (faccessat(AT_FDCWD, parts.dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return reason(errno);
  return {};
}

namespace {

// A device or a pipe has no content to lose and cannot be renamed over: it
// is written as the shell would. Returns false when target turned out to be
// a regular file after all, to be replaced instead.
bool open_in_place(UserFile* file, std::string* error) {
  file->handle = open(file->target_path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (file->handle < 0) {
    *error = reason(errno);
    return true;
  }
  struct stat info;
  if (fstat(file->handle, &info) == 0 && !S_ISREG(info.st_mode)) return true;
  close(file->handle);
  file->handle = -1;
  return false;
}

}  // namespace

bool create_user_file(const char* host_name, UserFile* file, std::string* error) {
  *file = UserFile{};
  // Through a link the new file replaces the link's target, and the link stays.
  WriteTarget target;
  bool is_found = find_write_target(host_name, &target);
  if (is_found && target.is_existing && !S_ISREG(target.info.st_mode) &&
      !S_ISDIR(target.info.st_mode)) {
    file->target_path = host_name;  // opened through the name: the kernel follows its links
    if (open_in_place(file, error)) return file->handle >= 0;
    is_found = find_write_target(host_name, &target);  // a file meanwhile
  }
  if (!is_found) {
    *error = reason(errno);
    return false;
  }
  if (target.is_existing && S_ISDIR(target.info.st_mode)) {
    *error = reason(EISDIR);
    return false;
  }
  file->target_path = target.host_path;
  file->mode = user_file_mode();
  const struct stat& info = target.info;
  const bool is_existing = target.is_existing && S_ISREG(info.st_mode);
  if (is_existing) {
    file->mode = kept_mode(info.st_mode);
    file->owner = info.st_uid;
    file->group = info.st_gid;
    file->has_owner = true;
    file->is_replacing = true;
  }
  file->handle = create_beside(split_path(file->target_path).dir, &file->beside_path);
  if (file->handle < 0) {
    *error = reason(errno);
    file->beside_path.clear();
    return false;
  }
  return true;
}

bool ready_user_file(UserFile* file, std::string* error) {
  if (file->beside_path.empty()) return true;
  // Where the host allows it the file stays the old owner's; where it does
  // not, it becomes the writer's, as any new file would.
  if (file->has_owner && (file->owner != geteuid() || file->group != getegid()) &&
      fchown(file->handle, file->owner, file->group) != 0) {
    // Kept as the writer's.
  }
  if (fchmod(file->handle, file->mode) != 0 || base_calls.fsync(file->handle) != 0) {
    *error = reason(errno);
    return false;
  }
  return true;
}

bool rename_user_file(UserFile* file, std::string* error) {
  if (file->beside_path.empty()) return true;
  if (base_calls.rename(file->beside_path.c_str(), file->target_path.c_str()) != 0) {
    *error = reason(errno);
    return false;
  }
  forget_temp_file(file->beside_path.c_str());
  file->beside_path.clear();
  return true;
}

void sync_user_file_directory(const UserFile& file) {
  sync_directory_of(file.target_path.c_str());
}

bool put_user_file_in_place(UserFile* file, std::string* error) {
  if (file->beside_path.empty()) return true;
  if (!ready_user_file(file, error) || !rename_user_file(file, error)) return false;
  sync_user_file_directory(*file);
  return true;
}
