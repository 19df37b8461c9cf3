// The run sequence on a fake drive, watched while it surveys: the listing
// file named on the command line is neither made nor touched before the
// survey, one that can never be written ends the run before it, and so does
// a start directory that cannot be entered again, after it.
#include "control/run_sequence.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/process.h"
#include "fake_host.h"
#include "temp_dir.h"

namespace {

constexpr uid_t kNobody = 65534;

// A drive that tells on standard error what the working directory holds
// when the survey first asks for a directory.
class WatchedHost : public FakeHost {
 public:
  const DirListing* open_listing(std::string_view dos_dir) override {
    if (!is_reported_) {
      is_reported_ = true;
      std::string seen = "surveyed with";
      for (const auto& entry : std::filesystem::directory_iterator("."))
        seen += " " + entry.path().filename().string() + "='" + read_file(entry.path()) + "'";
      write_error((seen + "\n").c_str());
    }
    return FakeHost::open_listing(dos_dir);
  }

 private:
  bool is_reported_ = false;
};

void run_in(const std::string& host_dir, const char* listing_name) {
  if (chdir(host_dir.c_str()) != 0) std::abort();
  WatchedHost host;
  host.add_file("C:\\COMMAND.COM", 512);
  install_dos_host(&host);
  char program[] = "kestu";
  std::string name = listing_name;
  char* argv[] = {program, name.data(), nullptr};
  run_kestu(2, argv);
}

TEST(RunSequenceTest, AListingFileIsMadeOnlyAfterTheSurvey) {
  TempDir dir;
  write_file(dir / "OLD", "old");
  EXPECT_EXIT(run_in(dir.path(), "OLD"), ::testing::ExitedWithCode(0),
              "^surveyed with OLD='old'\n$");
  EXPECT_TRUE(read_file(dir / "OLD").ends_with("TOTAL BYTES => 512"));
}

TEST(RunSequenceTest, AListingFileThatCanNeverBeWrittenEndsTheRunBeforeTheSurvey) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "SUB").c_str(), 0700), 0);
  ASSERT_EQ(symlink("missing/OUT", (dir / "LINK").c_str()), 0);
  EXPECT_EXIT(run_in(dir.path(), "SUB"), ::testing::ExitedWithCode(kExitFailure),
              "^KESTU: cannot create listing file SUB: Is a directory\n$");
  EXPECT_EXIT(run_in(dir.path(), "LINK"), ::testing::ExitedWithCode(kExitFailure),
              "^KESTU: cannot create listing file LINK: No such file or directory\n$");
  EXPECT_EXIT(run_in(dir.path(), ""), ::testing::ExitedWithCode(kExitFailure),
              "^KESTU: cannot create listing file : No such file or directory\n$");
}

// A drive that, once surveyed, takes from this process the right to enter
// the working directory again.
class ShuttingHost : public FakeHost {
 public:
  const DirListing* open_listing(std::string_view dos_dir) override {
    if (!is_shut_ && chmod(".", 0) != 0) std::abort();
    is_shut_ = true;
    return FakeHost::open_listing(dos_dir);
  }

 private:
  bool is_shut_ = false;
};

// Root may enter any directory: the run is made as nobody, in a directory
// of nobody's.
void run_shut_out_of(const std::string& host_dir) {
  if (geteuid() == 0 &&
      (chown(host_dir.c_str(), kNobody, kNobody) != 0 || setgroups(0, nullptr) != 0 ||
       setgid(kNobody) != 0 || setuid(kNobody) != 0))
    std::abort();
  if (chdir(host_dir.c_str()) != 0) std::abort();
  ShuttingHost host;
  host.add_file("C:\\COMMAND.COM", 512);
  install_dos_host(&host);
  char program[] = "kestu";
  char* argv[] = {program, nullptr};
  run_kestu(1, argv);
}

// What the run would write next (a saved sub-listing) could land only where
// it did not start: it ends instead.
TEST(RunSequenceTest, AStartDirectoryThatCannotBeEnteredAgainEndsTheRun) {
  TempDir dir;
  EXPECT_EXIT(run_shut_out_of(dir.path()), ::testing::ExitedWithCode(kExitFailure),
              "^KESTU: cannot return to the working directory: Permission denied\n$");
}

}  // namespace
