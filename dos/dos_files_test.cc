// Tests of the DOS file operations on a real temporary directory: the
// working directory, existence and delete, and temporary files put in place
// without ever losing the one they replace.
#include "dos/dos_files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/temp_files.h"
#include "base/user_files.h"
#include "dos/host_calls.h"
#include "host_tree.h"
#include "scoped_env.h"
#include "scoped_host_calls.h"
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

// The run returns to the directory it started in, not to its path: a name
// written there after its path was renamed and taken by a link lands in it.
TEST(WorkingDirectoryTest, ReturningGoesBackToTheDirectoryNotToItsPath) {
  TempDir dir;
  TempDir outside;
  ASSERT_EQ(mkdir((dir / "start").c_str(), 0700), 0);
  const WorkingDirectory test_dir = get_working_directory();
  ASSERT_GE(test_dir.handle, 0);
  ASSERT_EQ(chdir((dir / "start").c_str()), 0);
  const WorkingDirectory start_dir = get_working_directory();
  ASSERT_GE(start_dir.handle, 0);
  ASSERT_EQ(rename((dir / "start").c_str(), (dir / "moved").c_str()), 0);
  ASSERT_EQ(symlink(outside.path().c_str(), (dir / "start").c_str()), 0);
  ASSERT_EQ(chdir((dir / "start").c_str()), 0);

  ASSERT_TRUE(set_working_directory(start_dir));
  write_file("HERE.LST", "");
  EXPECT_TRUE(std::filesystem::exists(dir / "moved/HERE.LST"));
  EXPECT_FALSE(std::filesystem::exists(outside / "HERE.LST"));
  EXPECT_FALSE(set_working_directory(WorkingDirectory{}));
  ASSERT_TRUE(set_working_directory(test_dir));
  close(start_dir.handle);
  close(test_dir.handle);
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

// A temporary file made in host_dir and holding contents.
TempFile temp_file_in(const std::string& host_dir, const std::string& contents) {
  const ScopedEnv tmpdir("TMPDIR", host_dir);
  TempFile file = make_temp_file();
  EXPECT_GE(file.handle, 0);
  EXPECT_EQ(write(file.handle, contents.data(), contents.size()),
            static_cast<ssize_t>(contents.size()));
  return file;
}

// Saves from the directory a into b; run within one filesystem and across
// two, since the second takes the copying path.
void expect_move_never_replaces(const std::string& a, const std::string& b) {
  const TempFile file = temp_file_in(a, "listing");
  write_file(b + "/TAKEN", "keep me");
  ASSERT_EQ(mkdir((b + "/DIR").c_str(), 0700), 0);
  // A planted link at the target is a taken name: nothing is written through it.
  ASSERT_EQ(symlink((a + "/ELSEWHERE").c_str(), (b + "/LINK").c_str()), 0);
  const struct {
    const char* name;
    MoveResult result;
    const char* error;
  } refused[] = {
      {"/TAKEN", MoveResult::kNameTaken, ""},
      {"/LINK", MoveResult::kNameTaken, ""},
      {"/DIR", MoveResult::kFailed, "Is a directory"},  // never one to overwrite
      {"/NO-DIR/TO", MoveResult::kFailed, "No such file or directory"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_EQ(move_temp_file(file, (b + c.name).c_str(), &error), c.result);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(read_file(file.host_path), "listing");
    EXPECT_EQ(mode_of(file.host_path), 0600u) << "what stays behind stays private";
  }
  EXPECT_EQ(read_file(b + "/TAKEN"), "keep me");
  EXPECT_FALSE(exists(a + "/ELSEWHERE"));

  std::string error;
  EXPECT_EQ(move_temp_file(file, (b + "/TO").c_str(), &error), MoveResult::kMoved);
  EXPECT_FALSE(exists(file.host_path));
  EXPECT_EQ(read_file(b + "/TO"), "listing");
  EXPECT_EQ(mode_of(b + "/TO"), user_mode()) << "a saved file is an ordinary one";
  EXPECT_EQ(names_in(b), (std::vector<std::string>{"DIR", "LINK", "TAKEN", "TO"}));
  close(file.handle);
}

// Replaces files in b from a, within one filesystem or across two.
void expect_replace_keeps_the_old_file_until_done(const std::string& a, const std::string& b) {
  const TempFile file = temp_file_in(a, "new result");
  write_file(b + "/OLD", "old result");
  ASSERT_EQ(chmod((b + "/OLD").c_str(), 06640), 0);
  std::string error;
  EXPECT_TRUE(replace_by_temp_file(file, (b + "/OLD").c_str(), &error)) << error;
  EXPECT_EQ(read_file(b + "/OLD"), "new result");
  EXPECT_EQ(mode_of(b + "/OLD"), 0640u) << "the old file's mode is kept, but for set-ID bits";
  EXPECT_FALSE(exists(file.host_path));
  close(file.handle);

  const TempFile other = temp_file_in(a, "other");
  ASSERT_EQ(mkdir((b + "/DIR").c_str(), 0700), 0);
  error.clear();
  EXPECT_FALSE(replace_by_temp_file(other, (b + "/DIR").c_str(), &error));
  EXPECT_EQ(error, "Is a directory") << "a directory is never replaced";
  EXPECT_FALSE(replace_by_temp_file(other, (b + "/NO-DIR/X").c_str(), &error));
  EXPECT_EQ(error, "No such file or directory");
  EXPECT_EQ(read_file(other.host_path), "other");
  EXPECT_EQ(names_in(b), (std::vector<std::string>{"DIR", "OLD"})) << "nothing left beside";
  close(other.handle);
}

TEST(SaveTempFileTest, WithinOneFilesystem) {
  TempDir a, b;
  expect_move_never_replaces(a.path(), b.path());
  TempDir c, d;
  expect_replace_keeps_the_old_file_until_done(c.path(), d.path());
}

TEST(SaveTempFileTest, AcrossFilesystems) {
  TempDir a;
  OtherFilesystemDir b;
  if (b.path().empty() || device_of(a.path()) == device_of(b.path()))
    GTEST_SKIP() << "no second filesystem at /dev/shm on this machine";
  expect_move_never_replaces(a.path(), b.path());
  OtherFilesystemDir d;
  expect_replace_keeps_the_old_file_until_done(a.path(), d.path());

  // A large file goes across whole, through more than one copy chunk.
  const std::string big(300000, 'k');
  const TempFile file = temp_file_in(a.path(), big);
  std::string error;
  EXPECT_EQ(move_temp_file(file, (b.path() + "/BIG").c_str(), &error), MoveResult::kMoved);
  EXPECT_EQ(read_file(b.path() + "/BIG"), big);
  close(file.handle);
}

// Files written from now on cannot grow past size bytes: a write past it
// fails as on a full disk, instead of the signal ending the process.
void limit_file_size(rlim_t size) {
  signal(SIGXFSZ, SIG_IGN);
  const rlimit limit = {size, size};
  setrlimit(RLIMIT_FSIZE, &limit);
}

// A copy that cannot be completed (a full disk; here a file-size limit that
// the copy runs into) leaves the old file whole and nothing beside it, and
// a move to a new name says why it failed: no name is taken.
TEST(SaveTempFileTest, AFailedCopyKeepsTheOldFile) {
  TempDir a;
  OtherFilesystemDir b;
  if (b.path().empty() || device_of(a.path()) == device_of(b.path()))
    GTEST_SKIP() << "no second filesystem at /dev/shm on this machine";
  const std::string old_file = b.path() + "/OLD";
  write_file(old_file, "old result");
  EXPECT_EXIT(
      {
        const TempFile file = temp_file_in(a.path(), std::string(100000, 'n'));
        limit_file_size(4096);
        std::string error;
        const bool is_replaced = replace_by_temp_file(file, old_file.c_str(), &error);
        std::string move_error;
        const MoveResult moved = move_temp_file(file, (b.path() + "/NEW").c_str(), &move_error);
        delete_file(file.host_path.c_str());
        std::fprintf(stderr, "%s:%s, %s:%s", is_replaced ? "replaced" : "kept", error.c_str(),
                     moved == MoveResult::kFailed ? "failed" : "not failed", move_error.c_str());
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "^kept:File too large, failed:File too large$");
  EXPECT_EQ(read_file(old_file), "old result");
  EXPECT_EQ(names_in(b.path()), (std::vector<std::string>{"OLD"}));
}

TEST(MakeTempFileTest, ExclusivePrivateFilesInTmpdirSkippingTakenNames) {
  TempDir dir;
  const ScopedEnv tmpdir("TMPDIR", dir.path());
  const std::string prefix = dir.path() + "/kestu-" + std::to_string(getpid()) + "-";

  const TempFile first = make_temp_file();
  ASSERT_EQ(first.host_path.rfind(prefix, 0), 0u) << first.host_path;
  EXPECT_TRUE(exists(first.host_path));
  EXPECT_EQ(mode_of(first.host_path), 0600u);
  EXPECT_EQ(read_file(first.host_path), "");

  // Plant the next two names: a file of someone else's and a link meant to
  // make us write elsewhere. Both are skipped and left alone.
  const int counter = std::stoi(first.host_path.substr(prefix.size()));
  const std::string next1 = prefix + std::to_string(counter + 1);
  const std::string next2 = prefix + std::to_string(counter + 2);
  write_file(next1, "theirs");
  ASSERT_EQ(symlink((dir / "TARGET").c_str(), next2.c_str()), 0);

  const TempFile second = make_temp_file();
  EXPECT_EQ(second.host_path, prefix + std::to_string(counter + 3));
  EXPECT_EQ(read_file(next1), "theirs");
  EXPECT_FALSE(exists(dir / "TARGET"));
  EXPECT_EQ(write(second.handle, "ours", 4), 4);
  EXPECT_EQ(read_file(second.host_path), "ours");
  delete_file(first.host_path.c_str());
  delete_file(second.host_path.c_str());
  close(first.handle);
  close(second.handle);
}

TEST(MakeTempFileTest, WithoutTmpdirUsesTmp) {
  const std::optional<std::string> unset_or_empty[] = {std::nullopt, ""};
  for (const auto& value : unset_or_empty) {
    SCOPED_TRACE(value ? "TMPDIR empty" : "TMPDIR unset");
    const ScopedEnv tmpdir("TMPDIR", value);
    const TempFile file = make_temp_file();
    EXPECT_EQ(file.host_path.rfind("/tmp/kestu-", 0), 0u) << file.host_path;
    EXPECT_TRUE(exists(file.host_path));
    delete_file(file.host_path.c_str());
    close(file.handle);
  }
}

TEST(MakeTempFileTest, NoFileWhereTmpdirTakesNoneSaysWhereAndWhy) {
  TempDir dir;
  write_file(dir / "FILE", "");
  const struct {
    std::string tmpdir;
    const char* reason;
  } cases[] = {
      {dir / "missing", "No such file or directory"},
      {dir / "FILE", "Not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tmpdir);
    const ScopedEnv tmpdir("TMPDIR", c.tmpdir);
    const TempFile file = make_temp_file();
    EXPECT_EQ(file.handle, -1);
    EXPECT_EQ(file.host_path, "");
    EXPECT_EQ(file.error, c.tmpdir + ": " + c.reason);
  }
}

TEST(MakeTempFileTest, RemovedAtTheEndUnlessDeletedOrMoved) {
  TempDir dir;
  const ScopedEnv tmpdir("TMPDIR", dir.path());
  const TempFile left = make_temp_file();
  const TempFile saved = make_temp_file();
  std::string error;
  ASSERT_EQ(move_temp_file(saved, (dir / "SAVED.lst").c_str(), &error), MoveResult::kMoved);
  // Something new under the moved temporary name is not the run's own.
  write_file(saved.host_path, "not ours");
  remove_temp_files();
  EXPECT_FALSE(exists(left.host_path));
  EXPECT_EQ(read_file(saved.host_path), "not ours");
  EXPECT_TRUE(exists(dir / "SAVED.lst"));
  close(left.handle);
  close(saved.handle);
}

// What each sync the host hook was asked for was of, and what the file
// being put in place held at that moment.
struct SyncSeen {
  bool is_directory;
  ino_t inode;
  std::string target_held;
};

class SyncWatch {
 public:
  explicit SyncWatch(const std::string& target) {
    target_ = target;
    seen_.clear();
    base_calls.fsync = [](int handle) {
      struct stat info {};
      fstat(handle, &info);
      seen_.push_back({S_ISDIR(info.st_mode), info.st_ino, exists(target_) ? read_file(target_) : "-"});
      return fsync(handle);
    };
  }

  // The syncs of the file now at the target, and of its directory.
  std::vector<SyncSeen> of_file_in_place() const { return of(target_, false); }
  std::vector<SyncSeen> of_its_directory() const { return of(target_.substr(0, target_.rfind('/')), true); }

 private:
  static std::vector<SyncSeen> of(const std::string& host_path, bool is_directory) {
    struct stat info {};
    stat(host_path.c_str(), &info);
    std::vector<SyncSeen> syncs;
    for (const SyncSeen& sync : seen_)
      if (sync.is_directory == is_directory && sync.inode == info.st_ino) syncs.push_back(sync);
    return syncs;
  }
  static inline std::string target_;
  static inline std::vector<SyncSeen> seen_;
  ScopedHostCalls host_calls_;
};

// Every file put in place of a user's (a listing, a saved sub-listing, over
// an old one or under a new name, within one filesystem or across two) is
// on disk before the rename that puts it there, and its directory after it:
// a crash leaves the old file or the new one, whole.
TEST(SaveTempFileTest, SyncedBeforeTheRenameAndTheDirectoryAfter) {
  TempDir a, b;
  OtherFilesystemDir other;
  const bool has_other = !other.path().empty() && device_of(a.path()) != device_of(other.path());
  const struct {
    const char* what;
    const std::string* dir;
    const char* old_content;  // null: no file there before
  } cases[] = {
      {"listing", &b.path(), "old"},
      {"replace", &b.path(), "old"},
      {"move", &b.path(), nullptr},
      {"replace across filesystems", &other.path(), "old"},
      {"move across filesystems", &other.path(), nullptr},
  };
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (*c.dir == other.path() && !has_other) continue;
    const std::string target = *c.dir + "/F" + std::to_string(++number);
    if (c.old_content != nullptr) write_file(target, c.old_content);
    const TempFile file = temp_file_in(a.path(), "new");
    std::string error;
    {
      const SyncWatch watch(target);
      if (std::string(c.what) == "listing") {
        UserFile listing;
        ASSERT_TRUE(create_user_file(target.c_str(), &listing, &error)) << error;
        ASSERT_EQ(write(listing.handle, "new", 3), 3);
        ASSERT_TRUE(put_user_file_in_place(&listing, &error)) << error;
        close(listing.handle);
      } else if (c.old_content != nullptr) {
        ASSERT_TRUE(replace_by_temp_file(file, target.c_str(), &error)) << error;
      } else {
        ASSERT_EQ(move_temp_file(file, target.c_str(), &error), MoveResult::kMoved) << error;
      }
      ASSERT_EQ(read_file(target), "new");
      const std::vector<SyncSeen> file_syncs = watch.of_file_in_place();
      ASSERT_EQ(file_syncs.size(), 1u);
      EXPECT_EQ(file_syncs[0].target_held, c.old_content != nullptr ? c.old_content : "-");
      const std::vector<SyncSeen> dir_syncs = watch.of_its_directory();
      ASSERT_EQ(dir_syncs.size(), 1u);
      EXPECT_EQ(dir_syncs[0].target_held, "new");
    }
    delete_file(file.host_path.c_str());
    close(file.handle);
  }
}

}  // namespace
