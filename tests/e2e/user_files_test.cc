// The user's files in a real run: a listing named on the command line takes
// the old file's place only once it is complete, a listing file that can
// never be written stops the run at once, a temporary listing never lists
// itself, and a saved sub-listing that cannot replace the old one leaves it.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "e2e/drive_test.h"

#ifndef KESTU_MAP_BINARY
#error "KESTU_MAP_BINARY must name the kestu-map under test"
#endif

namespace {

const std::string kCreateQuestion = "Create a new directory listing file? (Y/N/Q) ";
const std::string kSaveQuestion = "\n\nWould you like to save the 'sub-listing' results? (Y/N) ";
const std::string kNamePrompt = "\nEnter filename (8 max), no '.ext' -> ";

mode_t mode_of(const std::string& host_path) {
  struct stat info {};
  stat(host_path.c_str(), &info);
  return info.st_mode & 07777;
}

class UserFilesTest : public DriveTest {};

// The old listing is still there while the survey runs (its old size is
// listed), the new one is never listed, and the file keeps its mode. When
// the new listing cannot be completed (here a file-size limit, as ulimit -f
// sets one, which fails a write as a full disk does) the old one stays
// whole, and nothing is left beside it.
TEST_F(UserFilesTest, AListingReplacesTheOldOneOnlyWhenComplete) {
  for (int i = 0; i < 40; ++i) tree.file("F" + std::to_string(100 + i) + ".TXT", 1);
  const std::string kOld = "old listing\r\n";
  const struct {
    const char* what;
    long file_size_limit;
    int status;
    std::string err;
  } cases[] = {
      {"complete", 0, 0, ""},
      {"cut short", 1024, 1, "KESTU: cannot write listing file OLD: File too large\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tree.text("OLD", kOld);
    ASSERT_EQ(chmod(tree.path("OLD").c_str(), 0640), 0);
    DriveRun plan_run = plan({"OLD"});
    plan_run.file_size_limit = c.file_size_limit;
    const RunResult result = run_piped(plan_run, std::nullopt);
    EXPECT_EQ(result.out, "\n");
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.exit_status, c.status);
    const std::string listing = read_file(tree.path("OLD"));
    if (c.status == 0) {
      EXPECT_TRUE(listing.starts_with("\r\n\r\nROOT        \t 0000053\r\n")) << listing;
      EXPECT_NE(listing.find("\tOLD          \t000013\t"), std::string::npos) << listing;
      EXPECT_EQ(listing.find("KESTU"), std::string::npos) << "the new file lists itself";
      EXPECT_TRUE(listing.ends_with("TOTAL BYTES => 53")) << listing;
    } else {
      EXPECT_EQ(listing, kOld);
    }
    EXPECT_EQ(mode_of(tree.path("OLD")), 0640u);
    EXPECT_EQ(names_in(drive.path()).size(), 41u) << "nothing is left beside the listing";
  }
}

// A temporary listing that cannot be completed is no listing to read back:
// the run says why, with status 1, and removes it.
TEST_F(UserFilesTest, ATemporaryListingCutShortIsRemoved) {
  for (int i = 0; i < 40; ++i) tree.file("F" + std::to_string(100 + i) + ".TXT", 1);
  DriveRun plan_run = plan({"-n", ".TXT"});
  plan_run.file_size_limit = 1024;
  const RunResult result = run_piped(plan_run, std::nullopt);
  EXPECT_EQ(result.out, "\n");
  EXPECT_TRUE(result.err.starts_with("KESTU: cannot write listing file " + temp.path() + "/kestu-"))
      << result.err;
  EXPECT_TRUE(result.err.ends_with(": File too large\n")) << result.err;
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(names_in(drive.path()).size(), 40u);
}

// As the shell's ">" does, a listing named by a link goes where the link
// leads; the link stays.
TEST_F(UserFilesTest, AListingThroughALinkReplacesWhatItLeadsTo) {
  tree.text("SUB/REAL", "old listing\r\n");
  ASSERT_EQ(chmod(tree.path("SUB/REAL").c_str(), 0604), 0);
  tree.symlink("LINK", "SUB/REAL");
  const RunResult result = run({"LINK"});
  EXPECT_EQ(result.out, "\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(tree.path("LINK")));
  EXPECT_EQ(std::filesystem::read_symlink(tree.path("LINK")), "SUB/REAL");
  // The old REAL (13 bytes) and the link itself (8) were surveyed.
  EXPECT_TRUE(read_file(tree.path("SUB/REAL")).ends_with("TOTAL BYTES => 21"));
  EXPECT_EQ(mode_of(tree.path("SUB/REAL")), 0604u);
  EXPECT_EQ(names_in(tree.path("SUB")), (Names{"REAL"}));
}

// The kernel's guard against links planted in shared directories
// (fs.protected_symlinks) turned on for a test, and back as it was after.
class ProtectedLinks {
 public:
  ProtectedLinks() {
    std::ifstream in(kSetting);
    std::getline(in, before_);
    is_on_ = before_ == "1" || write_setting("1");
  }
  ~ProtectedLinks() {
    if (!before_.empty() && before_ != "1") write_setting(before_);
  }
  ProtectedLinks(const ProtectedLinks&) = delete;
  ProtectedLinks& operator=(const ProtectedLinks&) = delete;
  bool is_on() const { return is_on_; }

 private:
  static bool write_setting(const std::string& value) {
    std::ofstream out(kSetting);
    out << value << "\n";
    out.close();
    return static_cast<bool>(out);
  }
  static constexpr const char* kSetting = "/proc/sys/fs/protected_symlinks";
  std::string before_;
  bool is_on_ = false;
};

// Every file a run replaces is reached only through links the kernel would
// let the user follow. Another user's link in a sticky world-writable
// directory, as /tmp is, is one the kernel refuses to follow even for root
// (the shell's ">" through it fails): kestu's listing file and kestu-map's
// page through one are refused too, and what it leads to stays as it was.
// Through a link of one's own the file it leads to is replaced, the link
// kept.
TEST_F(UserFilesTest, AFileIsReplacedOnlyThroughALinkTheKernelWouldFollow) {
  tree.text("LIST.TXT", crlf("\n\nROOT        \t 0000006\n" + kTopRule +
                             "\n001\tA.TXT        \t000006\t12:30am   Apr 09, 1980\n"
                             "\n\n\nTOTAL BYTES => 6"));
  ASSERT_EQ(chmod(drive.path().c_str(), 01777), 0);
  const ProtectedLinks protected_links;
  const bool can_plant = geteuid() == 0 && protected_links.is_on();
  const uid_t other_user = geteuid() == 65534 ? 65533 : 65534;
  const struct {
    const char* program;
    std::string binary;
    std::vector<std::string> arguments;
    int refused_status;
    std::string refused;
    std::string written;  // how what the link leads to begins once written
    std::string victim;   // what it held before: a file the program may replace
  } programs[] = {
      {"kestu", "", {"PAGE"}, 1, "KESTU: cannot create listing file PAGE: Permission denied\n",
       "\r\n\r\nROOT", "secret\n"},
      // kestu-map replaces only a page of its own
      {"kestu-map", KESTU_MAP_BINARY, {"LIST.TXT", "-o", "PAGE"}, 2,
       "kestu-map: cannot write the page, on PAGE: Permission denied\n", "<!DOCTYPE html>",
       "<!DOCTYPE html>\n<meta name=\"generator\" content=\"kestu-map\">\nsecret\n"},
  };
  for (const auto& program : programs) {
    for (const bool is_others : {true, false}) {
      SCOPED_TRACE(std::string(program.program) + (is_others ? ", another user's link" : ", one's own link"));
      if (is_others && !can_plant) {
        std::printf("skipped: planting another user's link, and fs.protected_symlinks, need root\n");
        continue;
      }
      tree.text("SAFE/VICTIM", program.victim);
      ASSERT_EQ(chmod(tree.path("SAFE/VICTIM").c_str(), 0600), 0);
      tree.symlink("PAGE", "SAFE/VICTIM");
      if (is_others) {
        ASSERT_EQ(lchown(tree.path("PAGE").c_str(), other_user, other_user), 0);
      }
      DriveRun run_plan = plan(program.arguments);
      run_plan.binary = program.binary;
      const RunResult result = run_piped(run_plan, std::nullopt);
      EXPECT_EQ(result.setup_error, "");
      EXPECT_EQ(result.err, is_others ? program.refused : "");
      EXPECT_EQ(result.exit_status, is_others ? program.refused_status : 0);
      EXPECT_TRUE(std::filesystem::is_symlink(tree.path("PAGE")));
      const std::string victim = read_file(tree.path("SAFE/VICTIM"));
      if (is_others) {
        EXPECT_TRUE(victim == program.victim) << victim.substr(0, 80);
      } else {
        EXPECT_TRUE(victim.starts_with(program.written) && victim != program.victim)
            << victim.substr(0, 80);
      }
      EXPECT_EQ(names_in(tree.path("SAFE")), (Names{"VICTIM"})) << "nothing is left beside it";
      unlink(tree.path("PAGE").c_str());
    }
  }
  chmod(drive.path().c_str(), 0700);
}

// Standard output as a page or a listing, named by /dev/stdout or by a link
// to it: written in place, into a pipe as into anything else.
TEST_F(UserFilesTest, StandardOutputIsWrittenInPlaceThroughItsName) {
  tree.text("LIST.TXT", crlf("\n\nROOT        \t 0000006\n" + kTopRule +
                             "\n001\tA.TXT        \t000006\t12:30am   Apr 09, 1980\n"
                             "\n\n\nTOTAL BYTES => 6"));
  tree.symlink("OUT", "/dev/stdout");
  const struct {
    std::string binary;
    std::vector<std::string> arguments;
    std::string begins;
  } cases[] = {
      {KESTU_MAP_BINARY, {"LIST.TXT", "-o", "/dev/stdout"}, "<!DOCTYPE html>"},
      {KESTU_MAP_BINARY, {"LIST.TXT", "-o", "OUT"}, "<!DOCTYPE html>"},
      {"", {"OUT"}, "\n\r\n\r\nROOT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    DriveRun run_plan = plan(c.arguments);
    run_plan.binary = c.binary;
    const RunResult result = run_piped(run_plan, std::nullopt);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_TRUE(result.out.starts_with(c.begins)) << result.out.substr(0, 80);
    EXPECT_EQ(names_in(drive.path()), (Names{"LIST.TXT", "OUT"}));
  }
}

// A name that can never be written (a directory; in a directory that takes
// no new file) ends the run with the message at once, and an old listing
// there is left as it was.
TEST_F(UserFilesTest, AListingFileThatCanNeverBeWrittenEndsTheRunAtOnce) {
  tree.file("COMMAND.COM", 512);
  tree.dir("SUB");
  tree.text("WORK/OLD", "old listing\r\n");
  const struct {
    std::vector<std::string> arguments;
    const char* input;
    std::string shown;
    std::string err;
  } cases[] = {
      {{"SUB"}, "", "\n", "KESTU: cannot create listing file SUB: Is a directory\n"},
      {{"OUT"}, "", "\n", "KESTU: cannot create listing file OUT: Read-only file system\n"},
      {{"OLD"}, "", "\n", "KESTU: cannot create listing file OLD: Read-only file system\n"},
      {{"NEW", "-n", "COM"}, "Y\n", kCreateQuestion + "Y\n",
       "KESTU: cannot create listing file NEW: Read-only file system\n"},
      // An empty name can never be a file.
      {{""}, "", "\n", "KESTU: cannot create listing file : No such file or directory\n"},
      {{"", "-n", "COM"}, "Y\n", kCreateQuestion + "Y\n",
       "KESTU: cannot create listing file : No such file or directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    DriveRun plan_run = plan(c.arguments, c.arguments[0] == "SUB" ? "" : "WORK");
    plan_run.read_only_subdirs = {"WORK"};
    const RunResult result = run_piped(plan_run, std::string(c.input));
    EXPECT_EQ(result.out, c.shown);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(read_file(tree.path("WORK/OLD")), "old listing\r\n");
    EXPECT_EQ(names_in(tree.path("WORK")), (Names{"OLD"}));
    EXPECT_EQ(names_in(tree.path("SUB")), (Names{}));
  }
}

// With the temporary directory on the surveyed drive, the temporary listing
// is made after the survey, after the create question's N as well: the mask
// KESTU finds nothing of it.
TEST_F(UserFilesTest, TheTemporaryListingNeverListsItself) {
  tree.file("COMMAND.COM", 512);
  tree.dir("TMP");
  const struct {
    std::vector<std::string> arguments;
    const char* input;
    std::string dialog;
  } cases[] = {
      {{"OUT", "-n", "KESTU"}, "N\nN\n", kCreateQuestion + "N"},
      {{"-n", "KESTU"}, "N\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    DriveRun plan_run = plan(c.arguments);
    plan_run.temp_host_path = tree.path("TMP");
    const RunResult result = run_piped(plan_run, std::string(c.input));
    EXPECT_EQ(result.out, c.dialog + "\n" + "\nTOTAL of all 'KESTU' =>       0\n" +
                              "\nTOTAL BYTES       =>  512\n" + kSaveQuestion + "N\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(names_in(tree.path("TMP")), (Names{}));
    EXPECT_EQ(names_in(drive.path()), (Names{"COMMAND.COM", "TMP"}));
  }
}

// A temporary directory that takes no file is named, with the reason, for
// the temporary listing and for the sub-listing alike.
TEST_F(UserFilesTest, NoTemporaryFileSaysWhereAndWhy) {
  tree.file("COMMAND.COM", 512);
  tree.text("LIST", crlf("\n\n\nTOTAL BYTES => 0"));
  const struct {
    std::vector<std::string> arguments;
    std::string tmpdir;
    const char* out;
    std::string err;
  } cases[] = {
      {{"-n", "COM"}, "MISSING", "\n",
       "KESTU: cannot create a temporary listing file in " + tree.path("MISSING") +
           ": No such file or directory\n"},
      {{"LIST", "-n", "COM"}, "COMMAND.COM", "",
       "KESTU: cannot create a temporary file for the sub-listing in " + tree.path("COMMAND.COM") +
           ": Not a directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    DriveRun plan_run = plan(c.arguments);
    plan_run.temp_host_path = tree.path(c.tmpdir);
    const RunResult result = run_piped(plan_run, std::string());
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(names_in(drive.path()), (Names{"COMMAND.COM", "LIST"}));
  }
}

// The answer Y to the overwrite question replaces the old file in one step;
// where that cannot be done the old file stays whole, the reason is told,
// and the save question comes again. A new name that cannot be saved (a
// full disk would do the same) is no existing file to overwrite: the reason
// takes the prompt's line, and the save question comes again.
TEST_F(UserFilesTest, ASaveThatFailsKeepsTheOldFileAndAsksAgain) {
  const std::string kCleared = std::string(45, ' ') + "\b\r";
  const struct {
    const char* input;
    std::string dialog;
    const char* err;
  } cases[] = {
      {"Y\nmine\nY\nN\n",
       "mine\r" + kCleared + "OVERWRITE the existing file (MINE.LST)? (Y/N) Y",
       "KESTU: cannot save mine.lst: Read-only file system\n"},
      {"Y\nfresh\nN\n", "fresh\r" + kCleared,
       "KESTU: cannot save fresh.lst: Read-only file system\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    tree.text("WORK/LIST", crlf("001\tCOMMAND.COM  \t047845\t12:30am   Apr 09, 1980\n"
                                "\n\n\nTOTAL BYTES => 47845"));
    tree.text("WORK/mine.lst", "old\r\n");
    DriveRun plan_run = plan({"LIST", "-n", "com"}, "WORK");
    plan_run.read_only_subdirs = {"WORK"};
    const RunResult result = run_piped(plan_run, std::string(c.input));
    EXPECT_EQ(result.out, "001\tCOMMAND.COM  \t047845\t12:30am   Apr 09, 1980\n"
                          "\nTOTAL of all 'COM' =>   47845\n"
                          "\nTOTAL BYTES => 47845\n" +
                              kSaveQuestion + "Y" + kNamePrompt + c.dialog + kSaveQuestion + "N\n");
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(read_file(tree.path("WORK/mine.lst")), "old\r\n");
    EXPECT_EQ(names_in(tree.path("WORK")), (Names{"LIST", "mine.lst"}));
  }
}

}  // namespace
