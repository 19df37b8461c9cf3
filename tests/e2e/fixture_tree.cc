// Fixture trees for end-to-end runs.
#include "e2e/fixture_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>

#include <gtest/gtest.h>

#include "host_tree.h"
#include "temp_dir.h"

namespace {

// file(), text() and symlink() each join the path to the root, have missing parents made, put the
// entry in place and set its time last, since writing contents would move it again. dir() sets no
// time. A failed ASSERT returns only from the function it stands in, so a maker still goes on
// after make_parents fails.
void make_parents(const std::string& host_path) {
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(host_path).parent_path(), error);
  ASSERT_FALSE(error) << host_path << ": " << error.message();
}

void set_utc_mtime(const std::string& host_path, UtcTime mtime) {
  // tm counts years from 1900 and months from 0, so April 1980 becomes 80 and 3. timegm reads the
  // fields as UTC, whatever the time zone of the test process.
  std::tm broken_down{};
  broken_down.tm_year = mtime.year - 1900;
  broken_down.tm_mon = mtime.month - 1;
  broken_down.tm_mday = mtime.day;
  broken_down.tm_hour = mtime.hour;
  broken_down.tm_min = mtime.minute;
  broken_down.tm_sec = mtime.second;
  set_mtime(host_path, timegm(&broken_down));
}

}  // namespace

void FixtureTree::dir(const std::string& relative) const {
  std::error_code error;
  // A directory that already exists is no error here.
  std::filesystem::create_directories(path(relative), error);
  ASSERT_FALSE(error) << path(relative) << ": " << error.message();
}

void FixtureTree::file(const std::string& relative, std::int64_t size, UtcTime mtime) const {
  const std::string host_path = path(relative);
  make_parents(host_path);
  // O_TRUNC empties an existing file first, so extending it below leaves one hole.
  const int fd = open(host_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << host_path << ": " << std::strerror(errno);
  const int truncated = ftruncate(fd, size);
  // Saved before close, which may overwrite errno; closing before the ASSERT keeps a failure from
  // leaking the descriptor.
  const int error = errno;
  close(fd);
  ASSERT_EQ(truncated, 0) << host_path << ": " << std::strerror(error);
  set_utc_mtime(host_path, mtime);
}

void FixtureTree::text(const std::string& relative, const std::string& contents,
                       UtcTime mtime) const {
  const std::string host_path = path(relative);
  make_parents(host_path);
  write_file(host_path, contents);
  set_utc_mtime(host_path, mtime);
}

void FixtureTree::symlink(const std::string& relative, const std::string& target,
                          UtcTime mtime) const {
  const std::string host_path = path(relative);
  make_parents(host_path);
  // The :: picks the system call over this method. The target need not exist, but an entry already
  // at host_path fails with EEXIST.
  ASSERT_EQ(::symlink(target.c_str(), host_path.c_str()), 0)
      << host_path << ": " << std::strerror(errno);
  set_utc_mtime(host_path, mtime);
}
