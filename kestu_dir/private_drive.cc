// A private drive: DIR opened once, the namespaces unshared, a clone of
// exactly that directory mounted on it and entered, all by descriptor.
#include "kestu_dir/private_drive.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "kestu_dir/dir_exit.h"

namespace {

constexpr uid_t kRootUid = 0;

const char* reason() { return std::strerror(errno); }

bool write_proc_file(const char* host_path, const char* text) {
  const int fd = open(host_path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const auto length = static_cast<ssize_t>(std::strlen(text));
  const bool is_written = write(fd, text, static_cast<std::size_t>(length)) == length;
  const int saved_errno = errno;
  close(fd);
  errno = saved_errno;
  return is_written;
}

// The user keeps their own ids in the new user namespace. Not root there,
// they hold its privileges only until kestu is executed, which then runs
// with none: it reads and writes exactly what the user may, and what it
// makes belongs to the user.
void keep_own_ids(uid_t uid, gid_t gid) {
  char uid_map[32], gid_map[32];
  std::snprintf(uid_map, sizeof uid_map, "%u %u 1\n", uid, uid);
  std::snprintf(gid_map, sizeof gid_map, "%u %u 1\n", gid, gid);
  if (!write_proc_file("/proc/self/setgroups", "deny") ||
      !write_proc_file("/proc/self/uid_map", uid_map) ||
      !write_proc_file("/proc/self/gid_map", gid_map))
    fail_dir(kDirExitFailure, "cannot keep user %u and group %u in a user namespace: %s", uid,
             gid, reason());
}

const char* namespace_reason() {
  // The kernel's word for a limit of namespaces reached is a full disk.
  return errno == ENOSPC ? "no namespace left within user.max_user_namespaces" : reason();
}

// The working directory moves with the process into the new namespace, to
// the same directory on that namespace's copy of its mount.
void unshare_namespaces(const char* host_dir) {
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  if (uid == kRootUid) {
    if (unshare(CLONE_NEWNS) != 0)
      fail_dir(kDirExitFailure,
               "this machine gives no private mount namespace, so %s cannot be made a drive (%s)",
               host_dir, namespace_reason());
  } else {
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
      fail_dir(kDirExitFailure,
               "this machine allows no user namespace, so %s can be made a drive only by root (%s)",
               host_dir, namespace_reason());
    keep_own_ids(uid, gid);
  }
  // Private first, so that the mount made here never shows in another namespace.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    fail_dir(kDirExitFailure, "cannot make the mounts of its own namespace private: %s",
             reason());
}

[[noreturn]] void fail_to_mount(const char* host_dir) {
  fail_dir(kDirExitFailure, "cannot mount %s on itself: %s", host_dir, reason());
}

// A clone of the working directory's tree, mounted on that very directory
// and entered by the clone's own descriptor. The mounts below it come along
// as mounts, so kestu still sees them as other drives and never the
// directories they cover.
void mount_on_itself(const char* host_dir) {
  const int dir_fd = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) fail_to_mount(host_dir);
  const auto tree_fd = static_cast<int>(syscall(
      SYS_open_tree, dir_fd, "", OPEN_TREE_CLONE | OPEN_TREE_CLOEXEC | AT_EMPTY_PATH | AT_RECURSIVE));
  if (tree_fd < 0) fail_to_mount(host_dir);
  if (syscall(SYS_move_mount, tree_fd, "", dir_fd, "",
              MOVE_MOUNT_F_EMPTY_PATH | MOVE_MOUNT_T_EMPTY_PATH) != 0 ||
      fchdir(tree_fd) != 0)
    fail_to_mount(host_dir);
  close(tree_fd);
  close(dir_fd);
}

}  // namespace

int open_drive_dir(const char* host_dir) {
  const int dir_fd = open(host_dir, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) fail_dir(kDirExitFailure, "cannot enter directory %s: %s", host_dir, reason());
  return dir_fd;
}

void enter_private_drive(int dir_fd, const char* host_dir) {
  if (fchdir(dir_fd) != 0)
    fail_dir(kDirExitFailure, "cannot enter directory %s: %s", host_dir, reason());
  close(dir_fd);
  unshare_namespaces(host_dir);
  mount_on_itself(host_dir);
}
