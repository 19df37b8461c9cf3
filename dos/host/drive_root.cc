// The root of the drive: the mount that holds a directory, found from the
// mount table, or by walking up while the device stays the same where the
// table cannot be read.
#include "dos/host/drive_root.h"

#include <sys/stat.h>

#include <cstdlib>
#include <utility>

#include "dos/host/mount_table.h"
#include "dos/host/real_host.h"

namespace real_host_internal {

bool is_within(const std::string& outer, const std::string& inner) {
  if (outer == "/") return true;
  return inner.starts_with(outer) && (inner.size() == outer.size() || inner[outer.size()] == '/');
}

std::string real_path_of(const std::string& host_path) {
  char* resolved = realpath(host_path.c_str(), nullptr);
  if (resolved == nullptr) return {};
  std::string real_path(resolved);
  std::free(resolved);
  return real_path;
}

}  // namespace real_host_internal

using real_host_internal::is_within;
using real_host_internal::real_path_of;

namespace {

// Where there is no mount table: up from host_path while the parent is on
// the same device.
std::string walk_up_by_device(std::string host_path) {
  struct stat st {};
  if (stat(host_path.c_str(), &st) != 0) return {};
  while (host_path != "/") {
    const std::size_t slash = host_path.rfind('/');
    std::string parent = slash == 0 ? "/" : host_path.substr(0, slash);
    struct stat parent_st {};
    if (stat(parent.c_str(), &parent_st) != 0 || parent_st.st_dev != st.st_dev) break;
    host_path = std::move(parent);
  }
  return host_path;
}

}  // namespace

std::string find_drive_root(const std::string& host_dir) {
  const std::string real_dir = real_path_of(host_dir);
  if (real_dir.empty()) return {};
  std::string root;
  for (const std::string& mount_point : read_mount_points())
    if (is_within(mount_point, real_dir) && mount_point.size() > root.size()) root = mount_point;
  return root.empty() ? walk_up_by_device(real_dir) : root;
}
