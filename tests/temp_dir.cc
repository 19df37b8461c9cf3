// A temporary directory for tests that touch the real disk.
#include "temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/kestu-test-XXXXXX";
  // mkdtemp replaces the six X in place, so it needs the writable buffer of pattern; when it
  // fails, path_ stays empty and the destructor removes nothing.
  if (char* made = mkdtemp(pattern.data())) path_ = made;
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ignored;
  // Tests make directories unreadable; give them back before removing.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // is_directory follows symlinks, so without the second test a link would change the
    // permissions of a directory outside the tree. The iterator enters a directory only on
    // increment, after its permissions are restored here.
    if (it->is_directory(ignored) && !it->is_symlink(ignored))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::string& host_path, const std::string& contents) {
  std::ofstream out(host_path, std::ios::binary | std::ios::trunc);
  out << contents;
}

std::string read_file(const std::string& host_path) {
  std::ifstream in(host_path, std::ios::binary);
  std::ostringstream contents;
  // An empty or unopened file only sets failbit on contents, so the result is an empty string.
  contents << in.rdbuf();
  return contents.str();
}
