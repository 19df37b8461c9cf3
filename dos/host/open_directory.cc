// One step down the tree: openat2 confined to the parent where the kernel has
// it, else a no-follow open checked against the drive's device and mount.
#include "dos/host/open_directory.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "dos/host_calls.h"

namespace {

constexpr int kDirectoryOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Cleared for good once the kernel (or a sandbox in front of it) refuses
// openat2 itself; any thread that reads directories may find that out.
std::atomic<bool> has_openat2{true};

bool is_openat2_refused(int error) { return error == ENOSYS || error == EPERM || error == E2BIG; }

int open_confined(int parent_fd, const char* host_name) {
  open_how how{};
  how.flags = kDirectoryOpenFlags;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV | RESOLVE_BENEATH;
  return static_cast<int>(syscall(SYS_openat2, parent_fd, host_name, &how, sizeof how));
}

bool is_on_drive(int fd, const DriveIdentity& drive) {
  struct statx st {};
  if (statx(fd, "", AT_EMPTY_PATH, STATX_TYPE | kMountIdFacts, &st) != 0) return false;
  if (makedev(st.stx_dev_major, st.stx_dev_minor) != drive.device) return false;
  return drive.mount_id == 0 || mount_id_of(st) == drive.mount_id;
}

}  // namespace

// O_NOFOLLOW guards the one component there is, and the device and mount of
// what was opened tell whether it is still the drive.
int open_subdirectory_checked(int parent_fd, const char* host_name, const DriveIdentity& drive) {
  const int fd = openat(parent_fd, host_name, kDirectoryOpenFlags);
  if (fd < 0 || is_on_drive(fd, drive)) return fd;
  close(fd);
  errno = EXDEV;
  return -1;
}

int open_subdirectory(int parent_fd, const char* host_name, const DriveIdentity& drive) {
  if (has_openat2.load(std::memory_order_relaxed)) {
    const int fd = open_confined(parent_fd, host_name);
    if (fd >= 0 || !is_openat2_refused(errno)) return fd;
    has_openat2.store(false, std::memory_order_relaxed);
  }
  return open_subdirectory_checked(parent_fd, host_name, drive);
}

bool identify_drive(int root_fd, DriveIdentity* drive) {
  struct statx st {};
  if (host_calls.lstat_entry(root_fd, ".", kEntryFacts, &st) != 0) return false;
  drive->device = makedev(st.stx_dev_major, st.stx_dev_minor);
  drive->mount_id = mount_id_of(st);
  return true;
}
