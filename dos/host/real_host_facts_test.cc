// What the real host keeps of each entry for a names file, on a temporary
// directory as the drive's root: searched as the survey searches it (every
// directory for its subdirectories, then each for its files), with and
// without threads reading ahead, every directory's and file's host name,
// path and facts are lstat's; dot-directories surveyed where asked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "dos/find_entry.h"
#include "dos/host/real_host.h"
#include "scoped_env.h"
#include "scoped_host_calls.h"
#include "temp_dir.h"

namespace {

struct Found {
  std::string host_path;  // of a directory, or of a file: its directory's and its name
  HostFacts facts;
};

std::string joined_path(const std::string& dir, std::string_view name) {
  return dir.empty() ? std::string(name) : dir + "/" + std::string(name);
}

class RealHostFactsTest : public ::testing::Test {
 protected:
  void TearDown() override { install_dos_host(nullptr); }

  void start_host(std::size_t worker_count, bool are_dot_names_hidden = true) {
    const DriveRoot root{open(drive.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC), drive.path()};
    host_ = make_real_host(root, worker_count, are_dot_names_hidden);
    close(root.fd);
    install_dos_host(host_.get());
  }

  // The tree pass, depth first from dos_dir, the directories' DOS paths in
  // the order searched.
  static void search_tree(const std::string& dos_dir, std::vector<std::string>* dirs) {
    dirs->push_back(dos_dir);
    std::vector<std::string> subdirectories;
    FindEntry entry{};
    for (int rc = find_first((dos_dir + "\\*.*").c_str(), kTreeSearchMask, &entry); rc == 0;
         rc = find_next(&entry))
      if ((entry.attributes & ATTR_DIRECTORY) != 0 && entry.name[0] != '.')
        subdirectories.emplace_back(entry.name);
    for (const std::string& name : subdirectories) search_tree(dos_dir + "\\" + name, dirs);
  }

  // Both passes, and what the host told of every directory and file.
  std::vector<Found> survey() {
    keep_host_facts();
    std::vector<std::string> dirs;
    search_tree("C:", &dirs);
    std::vector<Found> found;
    for (const std::string& dos_dir : dirs) {
      Found dir;
      EXPECT_TRUE(find_directory_facts(dos_dir, &dir.facts, &dir.host_path)) << dos_dir;
      found.push_back(dir);
      FindEntry entry{};
      for (int rc = find_first((dos_dir + "\\*.*").c_str(), kFileSearchMask, &entry); rc == 0;
           rc = find_next(&entry)) {
        Found file;
        std::string_view host_name;
        EXPECT_TRUE(find_entry_facts(entry, &file.facts, &host_name)) << dos_dir << " " << entry.name;
        file.host_path = joined_path(dir.host_path, host_name);
        found.push_back(file);
      }
    }
    return found;
  }

  // What lstat says of each one found.
  void expect_as_lstat_has_them(const std::vector<Found>& found) const {
    for (const Found& each : found) {
      SCOPED_TRACE(each.host_path);
      struct stat info{};
      ASSERT_EQ(lstat(joined_path(drive.path(), each.host_path).c_str(), &info), 0);
      EXPECT_EQ(each.facts.disk_usage, static_cast<std::uint64_t>(info.st_blocks) * 512);
      EXPECT_EQ(each.facts.link_count, info.st_nlink);
      EXPECT_EQ(each.facts.device, info.st_dev);
      EXPECT_EQ(each.facts.inode, info.st_ino);
      EXPECT_EQ(each.facts.mtime_seconds, info.st_mtim.tv_sec);
      EXPECT_EQ(each.facts.mtime_nanoseconds, info.st_mtim.tv_nsec);
    }
  }

  static std::vector<std::string> paths_of(const std::vector<Found>& found) {
    std::vector<std::string> paths;
    for (const Found& each : found) paths.push_back(each.host_path);
    return paths;
  }

  ScopedHostCalls host_calls_;
  ScopedEnv tz_{"TZ", "UTC0"};
  TempDir drive;
  std::unique_ptr<DosHost> host_;
};

// Many directories, small and large, so that threads read most of them
// ahead, into their slabs and into blocks of their own, and one large
// enough that its search gives back what it passed.
TEST_F(RealHostFactsTest, EveryDirectoryAndFileAsLstatHasIt) {
  std::size_t entry_count = 1 + 3;  // the root, and below it hard, a link, and the link to hard
  for (int d = 0; d < 40; ++d) {
    const std::string dir = drive / ("dir " + std::to_string(d));
    mkdir(dir.c_str(), 0755);
    const int file_count = d % 10 == 0 ? 3000 : d;
    for (int f = 0; f < file_count; ++f)
      write_file(dir + "/file " + std::to_string(f) + (f % 2 == 0 ? ".txt" : ".longer extension"), "x");
    mkdir((dir + "/inner").c_str(), 0755);
    write_file(dir + "/inner/\x01odd\xff name\\", "yy");
    entry_count += 1 + static_cast<std::size_t>(file_count) + 2;
  }
  // A directory whose file search gives back its listing's pages as it
  // passes them, most of them of subdirectories between its few files.
  const std::string many = drive / "many dirs";
  mkdir(many.c_str(), 0755);
  for (int d = 0; d < 6000; ++d) mkdir((many + "/sub " + std::to_string(d)).c_str(), 0755);
  for (const char* name : {"first", "second", "third"}) write_file(many + "/" + name, name);
  entry_count += 1 + 6000 + 3;
  write_file(drive / "hard", "z");
  ASSERT_EQ(link((drive / "hard").c_str(), (drive / "dir 3/link to hard").c_str()), 0);
  ASSERT_EQ(truncate((drive / "dir 1/file 0.txt").c_str(), 1 << 30), 0);  // sparse
  ASSERT_EQ(symlink("hard", (drive / "a link").c_str()), 0);
  const timespec before_epoch[2] = {{0, UTIME_OMIT}, {-1, 500000000}};
  ASSERT_EQ(utimensat(AT_FDCWD, (drive / "hard").c_str(), before_epoch, 0), 0);
  for (const std::size_t workers : {1U, 4U}) {
    SCOPED_TRACE(workers);
    start_host(workers);
    const std::vector<Found> found = survey();
    EXPECT_EQ(found.size(), entry_count);
    expect_as_lstat_has_them(found);
  }
}

// Without being asked, the host keeps nothing to tell.
TEST_F(RealHostFactsTest, NothingWhereNotAsked) {
  write_file(drive / "file", "x");
  start_host(1);
  HostFacts facts;
  std::string host_path;
  EXPECT_FALSE(find_directory_facts("C:", &facts, &host_path));
  FindEntry entry{};
  ASSERT_EQ(find_first("C:\\*.*", kFileSearchMask, &entry), 0);
  std::string_view host_name;
  EXPECT_FALSE(find_entry_facts(entry, &facts, &host_name));
}

// A dot-directory is hidden, as the host's convention has it, unless the
// host is told otherwise; a dot-file is listed either way.
TEST_F(RealHostFactsTest, DotDirectoriesAreSurveyedWhereAsked) {
  mkdir((drive / ".cache").c_str(), 0755);
  write_file(drive / ".cache/thumb", "t");
  write_file(drive / ".profile", "p");
  for (const bool is_hidden : {true, false}) {
    SCOPED_TRACE(is_hidden);
    start_host(2, is_hidden);
    const std::vector<std::string> paths = paths_of(survey());
    const std::vector<std::string> expected =
        is_hidden ? std::vector<std::string>{"", ".profile"}
                  : std::vector<std::string>{"", ".profile", ".cache", ".cache/thumb"};
    EXPECT_EQ(paths, expected);
  }
}

}  // namespace
