// Tests of the user's files on a real temporary directory: written anew
// without ever losing the one they replace, and the names that can never be
// written.
#include "base/user_files.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "base/temp_files.h"
#include "host_tree.h"
#include "temp_dir.h"

namespace {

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

}  // namespace
