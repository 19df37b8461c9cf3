// The root of the drive, found from the working directory by descriptor:
// up ".." while the mount stays the same. Nothing is found by path, so a
// mount laid over a path, or a missing /proc, never changes the drive.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/process.h"
#include "dos/host/mount_table.h"
#include "dos/host/open_directory.h"
#include "dos/host/real_host.h"
#include "dos/host_calls.h"

namespace {

// A place to walk from, never read: a directory the process may search but
// not read is as good a step as any.
constexpr int kPlaceOpenFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// A directory on the way up: its descriptor and what statx told of it.
struct Step {
  int fd = -1;
  struct statx st {};
};

dev_t device_of(const struct statx& st) { return makedev(st.stx_dev_major, st.stx_dev_minor); }

// The working directory's path, for messages; empty where it has none (it
// was removed, or lies outside the process's root).
std::string working_directory_path() {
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

// The path of the directory steps above host_path; empty where it has none.
// Each ".." removes one name from the path the kernel gives the working
// directory, so this names the directory the walk reached.
std::string path_above(std::string host_path, std::size_t steps) {
  for (; steps > 0; --steps) {
    const std::size_t slash = host_path.rfind('/');
    if (slash == std::string::npos || host_path == "/") return {};
    host_path.resize(slash == 0 ? 1 : slash);
  }
  return host_path;
}

// Opens what name leads to from dir_fd (".": the working directory) as a
// place and asks for its statx; ends the run where it cannot.
Step open_step(int dir_fd, const char* name, const std::string& shown) {
  Step step;
  step.fd = openat(dir_fd, name, kPlaceOpenFlags);
  if (step.fd < 0 || host_calls.lstat_entry(step.fd, ".", kEntryFacts, &step.st) != 0)
    fail("cannot find the drive's root, on %s: %s", shown.c_str(), std::strerror(errno));
  return step;
}

// Without mount ids only the device can tell the drive, and only where the
// mount table shows it mounted once: a bind mount of it would be the same
// device, and could not be told from the rest. Ends the run otherwise.
void check_device_is_mounted_once(dev_t device, const std::string& shown) {
  std::vector<dev_t> devices;
  if (!read_mount_devices(&devices))
    fail("cannot tell the drive, on %s: the host gives no mount ids and its mount table "
         "cannot be read", shown.c_str());
  if (std::count(devices.begin(), devices.end(), device) != 1)
    fail("cannot tell the drive, on %s: the host gives no mount ids and its mount table "
         "shows the filesystem mounted %s", shown.c_str(),
         std::find(devices.begin(), devices.end(), device) == devices.end() ? "nowhere"
                                                                            : "more than once");
}

// Whether parent, which ".." led to from here, is still on the drive. At the
// process's root ".." is the directory itself, and the walk ends there.
bool is_on_same_drive(const struct statx& here, const struct statx& parent) {
  const bool is_itself = parent.stx_ino == here.stx_ino && device_of(parent) == device_of(here) &&
                         mount_id_of(parent) == mount_id_of(here);
  if (is_itself) return false;
  if (mount_id_of(here) != 0) return mount_id_of(parent) == mount_id_of(here);
  return device_of(parent) == device_of(here);
}

// Whether the walk, which ended at here because ".." led into another
// mount, ended below the root of here's own mount: a mount laid over a
// directory on the way up leaves the rest of the drive out of reach.
bool is_below_a_cover(const struct statx& here, const struct statx& parent) {
  return mount_id_of(here) != 0 && mount_id_of(parent) != mount_id_of(here) &&
         (here.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
         (here.stx_attributes & STATX_ATTR_MOUNT_ROOT) == 0;
}

}  // namespace

DriveRoot find_drive_root() {
  DriveRoot root;
  const std::string cwd_path = working_directory_path();
  const std::string shown = cwd_path.empty() ? "the working directory" : cwd_path;
  Step here = open_step(AT_FDCWD, ".", shown);
  if (mount_id_of(here.st) == 0) check_device_is_mounted_once(device_of(here.st), shown);
  std::size_t steps = 0;
  for (;;) {
    // ".." at a mount's root leads into the mount it lies on, and into a
    // directory another mount covers, into that one: either way the drive
    // ends here, as high as it can be reached.
    const Step parent = open_step(here.fd, "..", shown);
    if (!is_on_same_drive(here.st, parent.st)) {
      root.is_covered = is_below_a_cover(here.st, parent.st);
      close(parent.fd);
      break;
    }
    close(here.fd);
    here = parent;
    ++steps;
  }
  root.fd = here.fd;
  root.host_path = path_above(cwd_path, steps);
  return root;
}
