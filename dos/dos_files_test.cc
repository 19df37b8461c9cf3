// Tests of the DOS file operations on a real temporary directory: the
// working directory, existence and delete, temporary files, and the user's
// files put in place without ever losing the one they replace.
#include "dos/dos_files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dos/host_calls.h"
#include "dos/temp_files.h"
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

mode_t mode_of(const std::string& host_path) {
  struct stat info {};
  stat(host_path.c_str(), &info);
  return info.st_mode & 07777;
}

bool exists(const std::string& host_path) {
  struct stat info;
  return lstat(host_path.c_str(), &info) == 0;
}

std::vector<std::string> names_in(const std::string& host_dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(host_dir))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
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

mode_t user_mode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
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

TEST(WhyNotWritableTest, NamesThatCanNeverBeWrittenSayWhy) {
  TempDir dir;
  write_file(dir / "FILE", "old");
  ASSERT_EQ(mkdir((dir / "DIR").c_str(), 0700), 0);
  ASSERT_EQ(symlink("missing/OUT", (dir / "DANGLING").c_str()), 0);
  ASSERT_EQ(symlink("DIR/NEW", (dir / "INTO-DIR").c_str()), 0);
  ASSERT_EQ(symlink("LOOP", (dir / "LOOP").c_str()), 0);
  struct Case {
    std::string host_name;
    const char* reason;
  };
  std::vector<Case> cases = {
      {dir / "FILE", ""},
      {dir / "NEW", ""},
      {dir / "INTO-DIR", ""},  // a new file where the link leads
      {"/dev/null", ""},       // a device is written in place
      {dir / "DIR", "Is a directory"},
      {dir / "missing/OUT", "No such file or directory"},
      {dir / "DANGLING", "No such file or directory"},
      {dir / "LOOP", "Too many levels of symbolic links"},
  };
  if (geteuid() != 0) {  // the superuser may write anything
    write_file(dir / "READ-ONLY", "old");
    ASSERT_EQ(chmod((dir / "READ-ONLY").c_str(), 0444), 0);
    cases.push_back({dir / "READ-ONLY", "Permission denied"});
  }
  const std::vector<std::string> names_before = names_in(dir.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host_name);
    EXPECT_EQ(why_not_writable(c.host_name.c_str()), c.reason);
  }
  EXPECT_EQ(names_in(dir.path()), names_before) << "asking makes nothing";
  EXPECT_EQ(names_in(dir / "DIR"), std::vector<std::string>{});
  EXPECT_EQ(read_file(dir / "FILE"), "old") << "asking changes nothing";
}

// In a sticky directory (as /tmp is) a file of another user's may not be
// replaced whatever its mode: the check says so before anything is written,
// with the reason the write itself would fail with, and as the write does
// it lets the file's owner and the superuser replace it.
TEST(WhyNotWritableTest, AFileOfAnotherUserInAStickyDirectory) {
  if (geteuid() != 0) GTEST_SKIP() << "files of other users are made by the superuser only";
  constexpr uid_t kOwner = 65534;  // owns the files, the writer is someone else
  constexpr uid_t kWriter = 65533;
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  for (const char* sub : {"STICKY", "OPEN"}) {
    ASSERT_EQ(mkdir((dir / sub).c_str(), 0777), 0);
    ASSERT_EQ(chmod((dir / sub).c_str(), std::string(sub) == "STICKY" ? 01777 : 0777), 0);
  }
  const struct {
    const char* name;
    uid_t owner;
    const char* writer_reason;  // what the check tells the writer
  } cases[] = {
      {"STICKY/THEIRS", kOwner, "Operation not permitted"},
      {"STICKY/MINE", kWriter, ""},
      {"OPEN/THEIRS", kOwner, ""},  // not sticky: anyone who may write there may replace
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string host_name = dir / c.name;
    write_file(host_name, "old");
    ASSERT_EQ(chown(host_name.c_str(), c.owner, c.owner), 0);
    ASSERT_EQ(chmod(host_name.c_str(), 0666), 0);
    EXPECT_EQ(why_not_writable(host_name.c_str()), "") << "the superuser may replace anything";
    // The writer asks, then writes: both say the same.
    EXPECT_EXIT(
        {
          if (setgroups(0, nullptr) != 0 || setresgid(kWriter, kWriter, kWriter) != 0 ||
              setresuid(kWriter, kWriter, kWriter) != 0)
            std::exit(2);
          const std::string reason = why_not_writable(host_name.c_str());
          UserFile file;
          std::string error;
          if (create_user_file(host_name.c_str(), &file, &error))
            put_user_file_in_place(&file, &error);
          std::fprintf(stderr, "asked:%s written:%s", reason.c_str(), error.c_str());
          std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "^asked:" + std::string(c.writer_reason) + " written:" + c.writer_reason + "$");
    EXPECT_EQ(read_file(host_name), *c.writer_reason == '\0' ? "" : "old");
  }
}

// In a user namespace of the writer's own, as kestu-dir makes for anyone but
// root, the owner of a file it does not map shows as the overflow user: to
// that user the file looks like its own. The check asks the host all the
// same, and says what the write would meet.
TEST(WhyNotWritableTest, AnUnmappedOwnerSeenByTheOverflowUser) {
  if (geteuid() != 0) GTEST_SKIP() << "files of other users are made by the superuser only";
  uid_t overflow = 65534;
  if (FILE* file = std::fopen("/proc/sys/kernel/overflowuid", "r")) {
    if (std::fscanf(file, "%u", &overflow) != 1) overflow = 65534;
    std::fclose(file);
  }
  constexpr uid_t kOwner = 1234;  // mapped in no namespace the writer makes
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir / "STICKY").c_str(), 0777), 0);
  ASSERT_EQ(chmod((dir / "STICKY").c_str(), 01777), 0);
  const std::string host_name = dir / "STICKY/THEIRS";
  write_file(host_name, "old");
  ASSERT_EQ(chown(host_name.c_str(), kOwner, kOwner), 0);
  ASSERT_EQ(chmod(host_name.c_str(), 0666), 0);
  const auto become_overflow_user_in_own_namespace = [overflow] {
    const std::string map = std::to_string(overflow) + " " + std::to_string(overflow) + " 1";
    if (setgroups(0, nullptr) != 0 || setresgid(overflow, overflow, overflow) != 0 ||
        setresuid(overflow, overflow, overflow) != 0 ||
        prctl(PR_SET_DUMPABLE, 1) != 0 ||  // the ids changed: its /proc files are its own again
        unshare(CLONE_NEWUSER) != 0)
      return false;
    for (const auto& [path, text] : {std::pair{"/proc/self/setgroups", std::string("deny")},
                                    {"/proc/self/uid_map", map}, {"/proc/self/gid_map", map}}) {
      FILE* file = std::fopen(path, "w");
      if (file == nullptr) return false;
      const bool is_written = std::fputs(text.c_str(), file) >= 0;
      if (std::fclose(file) != 0 || !is_written) return false;
    }
    return true;
  };
  const pid_t probe = fork();
  if (probe == 0) _exit(become_overflow_user_in_own_namespace() ? 0 : 1);
  int status = 0;
  waitpid(probe, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) GTEST_SKIP() << "no user namespace here";
  EXPECT_EXIT(
      {
        if (!become_overflow_user_in_own_namespace()) std::exit(2);
        struct stat info;
        if (stat(host_name.c_str(), &info) != 0 || info.st_uid != geteuid()) std::exit(3);
        const std::string reason = why_not_writable(host_name.c_str());
        UserFile file;
        std::string error;
        if (create_user_file(host_name.c_str(), &file, &error)) put_user_file_in_place(&file, &error);
        std::fprintf(stderr, "asked:%s written:%s", reason.c_str(), error.c_str());
        remove_temp_files();  // as the run's end does
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      "^asked:Operation not permitted written:Operation not permitted$");
  EXPECT_EQ(read_file(host_name), "old");
  EXPECT_EQ(names_in(dir / "STICKY"), std::vector<std::string>{"THEIRS"});
}

// The new content is written beside the old file, which stays whole until
// the new one is complete and takes its place.
TEST(UserFileTest, TheOldFileStaysUntilTheNewOneIsInPlace) {
  TempDir dir;
  write_file(dir / "OUT", "old listing");
  ASSERT_EQ(chmod((dir / "OUT").c_str(), 0640), 0);
  // The superuser replacing someone's listing leaves it theirs.
  const bool is_chowned = geteuid() == 0 && chown((dir / "OUT").c_str(), 65534, 65534) == 0;
  UserFile file;
  std::string error;
  ASSERT_TRUE(create_user_file((dir / "OUT").c_str(), &file, &error)) << error;
  ASSERT_EQ(write(file.handle, "new listing", 11), 11);
  EXPECT_EQ(read_file(dir / "OUT"), "old listing");
  EXPECT_EQ(names_in(dir.path()).size(), 2u) << "the new file lies beside the old one";

  ASSERT_TRUE(put_user_file_in_place(&file, &error)) << error;
  EXPECT_EQ(read_file(dir / "OUT"), "new listing");
  EXPECT_EQ(mode_of(dir / "OUT"), 0640u);
  if (is_chowned) {
    struct stat info {};
    ASSERT_EQ(stat((dir / "OUT").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
  }
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"OUT"}));
  close(file.handle);
}

// A new file, one behind a link (the link stays a link), one a link leads
// to that is not there yet, one that was set-user- and set-group-ID (a
// new content never is).
TEST(UserFileTest, ANewFileOrOneBehindALink) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "SUB").c_str(), 0700), 0);
  write_file(dir / "SUB/REAL", "old listing");
  ASSERT_EQ(chmod((dir / "SUB/REAL").c_str(), 0604), 0);
  ASSERT_EQ(symlink("SUB/REAL", (dir / "LINK").c_str()), 0);
  ASSERT_EQ(symlink("SUB/LATER", (dir / "DANGLING").c_str()), 0);
  write_file(dir / "SETID", "old program");
  ASSERT_EQ(chmod((dir / "SETID").c_str(), 06751), 0);
  struct Case {
    std::string host_name;
    std::string written;  // the file that gets the new content
    mode_t mode;
  };
  const Case cases[] = {
      {dir / "NEW", dir / "NEW", user_mode()},
      {dir / "LINK", dir / "SUB/REAL", 0604},
      {dir / "DANGLING", dir / "SUB/LATER", user_mode()},
      {dir / "SETID", dir / "SETID", 0751},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host_name);
    UserFile file;
    std::string error;
    ASSERT_TRUE(create_user_file(c.host_name.c_str(), &file, &error)) << error;
    ASSERT_EQ(write(file.handle, "new", 3), 3);
    ASSERT_TRUE(put_user_file_in_place(&file, &error)) << error;
    EXPECT_EQ(read_file(c.written), "new");
    EXPECT_EQ(mode_of(c.written), c.mode);
    close(file.handle);
  }
  char target[64] = {};
  EXPECT_GT(readlink((dir / "LINK").c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "SUB/REAL");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"DANGLING", "LINK", "NEW", "SETID", "SUB"}));
  EXPECT_EQ(names_in(dir / "SUB"), (std::vector<std::string>{"LATER", "REAL"}));
}

// Cut short before the new file is complete, the run leaves the old file and
// nothing beside it; a device is written in place, with nothing beside it.
TEST(UserFileTest, AnAbandonedFileIsRemovedAndADeviceIsWrittenInPlace) {
  TempDir dir;
  write_file(dir / "OUT", "old listing");
  UserFile file;
  std::string error;
  ASSERT_TRUE(create_user_file((dir / "OUT").c_str(), &file, &error)) << error;
  ASSERT_EQ(write(file.handle, "half", 4), 4);
  remove_temp_files();
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"OUT"}));
  EXPECT_EQ(read_file(dir / "OUT"), "old listing");
  close(file.handle);

  UserFile device;
  ASSERT_TRUE(create_user_file("/dev/null", &device, &error)) << error;
  EXPECT_EQ(device.beside_path, "");
  EXPECT_EQ(write(device.handle, "x", 1), 1);
  EXPECT_TRUE(put_user_file_in_place(&device, &error)) << error;
  close(device.handle);

  EXPECT_FALSE(create_user_file(dir.path().c_str(), &file, &error));
  EXPECT_EQ(error, "Is a directory");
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
    host_calls.fsync = [](int handle) {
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
