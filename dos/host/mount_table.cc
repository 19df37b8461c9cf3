// The mount points of this process, read from its mountinfo table.
#include "dos/host/mount_table.h"

#include <cstdio>

#include "dos/host/host_calls.h"

const char* mount_table_path = "/proc/self/mountinfo";

namespace {

constexpr std::size_t kMountPointField = 4;  // id, parent id, device, root, mount point

bool is_octal_digit(char c) { return c >= '0' && c <= '7'; }

// The table writes space, tab, newline and backslash as three octal digits.
std::string unescape(std::string_view field) {
  std::string path;
  path.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && is_octal_digit(field[i + 1]) &&
        is_octal_digit(field[i + 2]) && is_octal_digit(field[i + 3])) {
      path.push_back(static_cast<char>((field[i + 1] - '0') << 6 | (field[i + 2] - '0') << 3 |
                                       (field[i + 3] - '0')));
      i += 3;
    } else {
      path.push_back(field[i]);
    }
  }
  return path;
}

// The field-th space-separated field of line; empty when the line is shorter.
std::string_view field_of(std::string_view line, std::size_t field) {
  for (std::size_t i = 0; i < field; ++i) {
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) return {};
    line.remove_prefix(space + 1);
  }
  return line.substr(0, line.find(' '));
}

}  // namespace

std::vector<std::string> parse_mount_points(std::string_view mount_table) {
  std::vector<std::string> mount_points;
  while (!mount_table.empty()) {
    const std::size_t end = mount_table.find('\n');
    const std::string_view field = field_of(mount_table.substr(0, end), kMountPointField);
    if (!field.empty()) mount_points.push_back(unescape(field));
    mount_table.remove_prefix(end == std::string_view::npos ? mount_table.size() : end + 1);
  }
  return mount_points;
}

std::vector<std::string> read_mount_points() {
  std::FILE* table = std::fopen(mount_table_path, "re");
  if (table == nullptr) return {};
  std::string text;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, table)) > 0;)
    text.append(buffer, got);
  std::fclose(table);
  return parse_mount_points(text);
}
