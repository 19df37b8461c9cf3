// Private mount namespaces for tests.
#include "mount_namespace.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstring>

namespace {

bool write_proc_file(const char* host_path, const char* text) {
  const int fd = open(host_path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const std::size_t length = std::strlen(text);
  const bool is_written = write(fd, text, length) == static_cast<ssize_t>(length);
  close(fd);
  return is_written;
}

}  // namespace

const char* enter_private_mount_namespace(const char* uid_map, const char* gid_map) {
  if (geteuid() == 0) {
    if (unshare(CLONE_NEWNS) != 0) return "unshare(CLONE_NEWNS)";
  } else {
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return "unshare(CLONE_NEWUSER|CLONE_NEWNS)";
    // Without root, a user namespace of its own gives the process the right
    // to mount; the maps say who it is there.
    if (!write_proc_file("/proc/self/setgroups", "deny") ||
        !write_proc_file("/proc/self/uid_map", uid_map) ||
        !write_proc_file("/proc/self/gid_map", gid_map))
      return "writing the user namespace maps";
  }
  // Private first, so that no mount made here shows in the parent's namespace.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return "making / private";
  return nullptr;
}
