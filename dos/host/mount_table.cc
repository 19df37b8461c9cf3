// The devices of this process's mounts, read from its mountinfo table.
#include "dos/host/mount_table.h"

#include <sys/sysmacros.h>

#include <charconv>
#include <cstdio>
#include <string>

#include "dos/host_calls.h"

namespace {

constexpr std::size_t kDeviceField = 2;  // id, parent id, major:minor, root, mount point

// The field-th space-separated field of line; empty when the line is shorter.
std::string_view field_of(std::string_view line, std::size_t field) {
  for (std::size_t i = 0; i < field; ++i) {
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) return {};
    line.remove_prefix(space + 1);
  }
  return line.substr(0, line.find(' '));
}

// "8:1" as a device; false when the field is not two numbers so joined.
bool parse_device(std::string_view field, dev_t* device) {
  unsigned major_number = 0;
  unsigned minor_number = 0;
  const char* end = field.data() + field.size();
  const auto [colon, major_error] = std::from_chars(field.data(), end, major_number);
  if (major_error != std::errc() || colon == end || *colon != ':') return false;
  const auto [stop, minor_error] = std::from_chars(colon + 1, end, minor_number);
  if (minor_error != std::errc() || stop != end || stop == colon + 1) return false;
  *device = makedev(major_number, minor_number);
  return true;
}

}  // namespace

std::vector<dev_t> parse_mount_devices(std::string_view mount_table) {
  std::vector<dev_t> devices;
  while (!mount_table.empty()) {
    const std::size_t end = mount_table.find('\n');
    dev_t device = 0;
    if (parse_device(field_of(mount_table.substr(0, end), kDeviceField), &device))
      devices.push_back(device);
    mount_table.remove_prefix(end == std::string_view::npos ? mount_table.size() : end + 1);
  }
  return devices;
}

bool read_mount_devices(std::vector<dev_t>* devices) {
  std::FILE* table = std::fopen(host_calls.mount_table_path, "re");
  if (table == nullptr) return false;
  std::string text;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, table)) > 0;)
    text.append(buffer, got);
  const bool is_read = std::ferror(table) == 0;
  std::fclose(table);
  *devices = parse_mount_devices(text);
  return is_read;
}
