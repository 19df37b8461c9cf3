#include "dos/dos_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "dos/process.h"
#include "scoped_env.h"
#include "temp_dir.h"

namespace {

// A directory on another filesystem than TempDir's, when the machine has one.
class OtherFilesystemDir {
 public:
  OtherFilesystemDir() {
    char pattern[] = "/dev/shm/kestu-test-XXXXXX";
    if (mkdtemp(pattern) != nullptr) path_ = pattern;
  }
  ~OtherFilesystemDir() {
    if (!path_.empty()) std::filesystem::remove_all(path_);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

dev_t device_of(const std::string& host_path) {
  struct stat info {};
  stat(host_path.c_str(), &info);
  return info.st_dev;
}

mode_t mode_of(const std::string& host_path) {
  struct stat info {};
  stat(host_path.c_str(), &info);
  return info.st_mode & 07777;
}

bool exists(const std::string& host_path) {
  struct stat info;
  return lstat(host_path.c_str(), &info) == 0;
}

TEST(WorkingDirectoryTest, GetAndSetAPathLongerThanDosAllows) {
  TempDir dir;
  std::string deep = dir.path();
  for (int i = 0; i < 12; ++i) {
    deep += "/a-directory-name-of-some-thirty-chars";
    ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
  }
  const std::string start = get_working_directory();
  ASSERT_FALSE(start.empty());

  ASSERT_TRUE(set_working_directory(deep));
  char* real = realpath(deep.c_str(), nullptr);
  EXPECT_EQ(get_working_directory(), real);
  std::free(real);
  EXPECT_FALSE(set_working_directory(dir / "missing"));
  ASSERT_TRUE(set_working_directory(start));
}

TEST(FileExistsTest, FilesAndDirectoriesExist) {
  TempDir dir;
  write_file(dir / "FILE.TXT", "x");
  EXPECT_TRUE(file_exists((dir / "FILE.TXT").c_str()));
  EXPECT_TRUE(file_exists(dir.path().c_str()));
  EXPECT_FALSE(file_exists((dir / "MISSING").c_str()));
}

TEST(DeleteFileTest, RemovesFilesButNeverDirectories) {
  TempDir dir;
  write_file(dir / "FILE.TXT", "x");
  ASSERT_EQ(mkdir((dir / "SUB").c_str(), 0700), 0);
  delete_file((dir / "FILE.TXT").c_str());
  delete_file((dir / "SUB").c_str());
  delete_file((dir / "MISSING").c_str());  // ignored, as on DOS
  EXPECT_FALSE(exists(dir / "FILE.TXT"));
  EXPECT_TRUE(exists(dir / "SUB"));
}

// Moves between the directories a and b; run within one filesystem and
// across two, since the second takes the copying path.
void expect_rename_never_replaces(const std::string& a, const std::string& b) {
  write_file(a + "/FROM", "listing");
  write_file(b + "/TAKEN", "keep me");
  EXPECT_FALSE(rename_file((a + "/FROM").c_str(), (b + "/TAKEN").c_str()));
  EXPECT_EQ(read_file(a + "/FROM"), "listing");
  EXPECT_EQ(read_file(b + "/TAKEN"), "keep me");

  EXPECT_FALSE(rename_file((a + "/FROM").c_str(), (b + "/NO-DIR/TO").c_str()));
  EXPECT_EQ(read_file(a + "/FROM"), "listing");

  ASSERT_EQ(chmod((a + "/FROM").c_str(), 0640), 0);
  EXPECT_TRUE(rename_file((a + "/FROM").c_str(), (b + "/TO").c_str()));
  EXPECT_FALSE(exists(a + "/FROM"));
  EXPECT_EQ(read_file(b + "/TO"), "listing");
  EXPECT_EQ(mode_of(b + "/TO"), 0640u);
}

TEST(RenameFileTest, WithinOneFilesystemNeverReplaces) {
  TempDir a, b;
  expect_rename_never_replaces(a.path(), b.path());
}

TEST(RenameFileTest, AcrossFilesystemsCopiesAndNeverReplaces) {
  TempDir a;
  OtherFilesystemDir b;
  if (b.path().empty() || device_of(a.path()) == device_of(b.path()))
    GTEST_SKIP() << "no second filesystem at /dev/shm on this machine";
  expect_rename_never_replaces(a.path(), b.path());

  // A large file goes across whole, through more than one copy chunk.
  const std::string big(300000, 'k');
  write_file(a / "BIG", big);
  EXPECT_TRUE(rename_file((a / "BIG").c_str(), (b.path() + "/BIG").c_str()));
  EXPECT_EQ(read_file(b.path() + "/BIG"), big);

  // A planted link at the target is a taken name: nothing is written through it.
  write_file(a / "FROM2", "listing");
  ASSERT_EQ(symlink((a / "ELSEWHERE").c_str(), (b.path() + "/LINK").c_str()), 0);
  EXPECT_FALSE(rename_file((a / "FROM2").c_str(), (b.path() + "/LINK").c_str()));
  EXPECT_FALSE(exists(a / "ELSEWHERE"));
  EXPECT_EQ(read_file(a / "FROM2"), "listing");

  // Directories do not move between drives; nothing is left half-made.
  ASSERT_EQ(mkdir((a / "SUB").c_str(), 0700), 0);
  EXPECT_FALSE(rename_file((a / "SUB").c_str(), (b.path() + "/SUB").c_str()));
  EXPECT_TRUE(exists(a / "SUB"));
  EXPECT_FALSE(exists(b.path() + "/SUB"));
}

TEST(MakeTempNameTest, ExclusivePrivateFilesInTmpdirSkippingTakenNames) {
  TempDir dir;
  const ScopedEnv tmpdir("TMPDIR", dir.path());
  const std::string prefix = dir.path() + "/kestu-" + std::to_string(getpid()) + "-";

  const std::string first = make_temp_name();
  ASSERT_EQ(first.rfind(prefix, 0), 0u) << first;
  EXPECT_TRUE(exists(first));
  EXPECT_EQ(mode_of(first), 0600u);
  EXPECT_EQ(read_file(first), "");

  // Plant the next two names: a file of someone else's and a link meant to
  // make us write elsewhere. Both are skipped and left alone.
  const int counter = std::stoi(first.substr(prefix.size()));
  const std::string next1 = prefix + std::to_string(counter + 1);
  const std::string next2 = prefix + std::to_string(counter + 2);
  write_file(next1, "theirs");
  ASSERT_EQ(symlink((dir / "TARGET").c_str(), next2.c_str()), 0);

  const std::string second = make_temp_name();
  EXPECT_EQ(second, prefix + std::to_string(counter + 3));
  EXPECT_EQ(read_file(next1), "theirs");
  EXPECT_FALSE(exists(dir / "TARGET"));
  delete_file(first.c_str());
  delete_file(second.c_str());
}

TEST(MakeTempNameTest, WithoutTmpdirUsesTmp) {
  const std::optional<std::string> unset_or_empty[] = {std::nullopt, ""};
  for (const auto& value : unset_or_empty) {
    SCOPED_TRACE(value ? "TMPDIR empty" : "TMPDIR unset");
    const ScopedEnv tmpdir("TMPDIR", value);
    const std::string name = make_temp_name();
    EXPECT_EQ(name.rfind("/tmp/kestu-", 0), 0u) << name;
    EXPECT_TRUE(exists(name));
    delete_file(name.c_str());
  }
}

TEST(MakeTempNameTest, MissingTmpdirGivesNoName) {
  TempDir dir;
  const ScopedEnv tmpdir("TMPDIR", dir / "missing");
  EXPECT_EQ(make_temp_name(), "");
}

TEST(MakeTempNameTest, RemovedAtTheEndUnlessDeletedOrRenamed) {
  TempDir dir;
  const ScopedEnv tmpdir("TMPDIR", dir.path());
  const std::string left = make_temp_name();
  const std::string saved = make_temp_name();
  ASSERT_TRUE(rename_file(saved.c_str(), (dir / "SAVED.lst").c_str()));
  // Something new under the renamed temporary name is not the run's own.
  write_file(saved, "not ours");
  remove_temp_files();
  EXPECT_FALSE(exists(left));
  EXPECT_EQ(read_file(saved), "not ours");
  EXPECT_TRUE(exists(dir / "SAVED.lst"));
}

}  // namespace
