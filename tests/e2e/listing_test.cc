// The listing a real drive gives, byte for byte: headers and totals, file
// lines with their times and dates, deep directory chains, the 8.3 names of
// host names, what is hidden from the survey, sizes past 4 GiB, mounts that
// are other drives, directories that cannot be read, the drive found without
// /proc or under a mount laid over it, and the code page as a terminal shows it.
#include <sys/stat.h>

#include <filesystem>

#include "e2e/drive_test.h"

namespace {

const char kTotal0[] = "\n\n\nTOTAL BYTES => 0";

class ListingTest : public DriveTest {};

TEST_F(ListingTest, FilesAndAnEmptyDirectoryOnStandardOutput) {
  tree.file("COMMAND.COM", 512);
  tree.dir("EMPTY");
  const RunResult result = run({});
  EXPECT_EQ(result.out, "\n"
                        "\n\nROOT        \t 0000512\n" + kTopRule + "\n" +
                        "001\tCOMMAND.COM  \t000512\t12:30am   Apr 09, 1980\n"
                        "\n\nEMPTY       \t 0000000\n" + kTopRule + "\n" +
                        "\n\n\nTOTAL BYTES => 512");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_status, 0);
}

TEST_F(ListingTest, DriveWithoutFilesOrDirectories) {
  const RunResult result = run({});
  EXPECT_EQ(result.out, "\n\n\nROOT        \t 0000000\n" + kTopRule + "\n" + kTotal0);
  EXPECT_EQ(result.exit_status, 0);
}

TEST_F(ListingTest, TimesAndDatesOfAFileLine) {
  const struct {
    UtcTime mtime;
    const char* shown;
  } cases[] = {
      {{1980, 4, 9, 0, 30, 0}, "12:30am   Apr 09, 1980"},
      {{1995, 1, 2, 9, 0, 0}, " 9:00am   Jan 02, 1995"},
      {{2001, 12, 31, 12, 5, 0}, "12:05pm   Dec 31, 2001"},
      {{2024, 7, 4, 13, 7, 59}, " 1:07pm   Jul 04, 2024"},  // seconds are not shown
      {{1999, 10, 15, 23, 59, 0}, "11:59pm   Oct 15, 1999"},
      {{1970, 6, 1, 10, 0, 0}, "12:00am   Jan 01, 1980"},   // before DOS time began
      {{2150, 3, 1, 8, 0, 0}, "11:59pm   Dec 31, 2107"},   // after it ends
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    tree.file("F.TXT", 1, c.mtime);
    const RunResult result = run({});
    EXPECT_EQ(result.out, "\n\n\nROOT        \t 0000001\n" + kTopRule + "\n" + "001\tF.TXT        \t000001\t" +
                              c.shown + "\n" + "\n\n\nTOTAL BYTES => 1");
  }
}

// DOS->UTIL->OLD, DOS->UTIL->NEW, DOS->GAMES->CHESS and WORK->TMP: in either
// directory order a header follows one deeper than itself, and a depth-1
// header follows a depth-2 one.
TEST_F(ListingTest, DeepChainsShowTheirPathFromTheTopDirectory) {
  tree.file("DOS/D.TXT", 1);
  tree.file("DOS/UTIL/U.TXT", 2);
  tree.file("DOS/UTIL/OLD/O.TXT", 4);
  tree.file("DOS/UTIL/NEW/N.TXT", 8);
  tree.file("DOS/GAMES/G.TXT", 16);
  tree.dir("DOS/GAMES/CHESS");
  tree.file("WORK/W.TXT", 64);
  tree.file("WORK/TMP/T.TXT", 128);

  const std::string util = "\n\nDOS->UTIL\t 0000002\n" + kDeepRule + "\n" +
                           "001\tU.TXT        \t000002\t12:30am   Apr 09, 1980\n";
  const std::string old_dir = "\n\nDOS->UTIL->OLD\t 0000004\n" + kDeepRule + "\n" +
                              "001\tO.TXT        \t000004\t12:30am   Apr 09, 1980\n";
  const std::string new_dir = "\n\nDOS->UTIL->NEW\t 0000008\n" + kDeepRule + "\n" +
                              "001\tN.TXT        \t000008\t12:30am   Apr 09, 1980\n";
  const std::string games = "\n\nDOS->GAMES\t 0000016\n" + kDeepRule + "\n" +
                            "001\tG.TXT        \t000016\t12:30am   Apr 09, 1980\n" +
                            "\n\nDOS->GAMES->CHESS\t 0000000\n" + kDeepRule + "\n";
  const std::string dos = "\n\nDOS         \t 0000001\n" + kTopRule + "\n" +
                          "001\tD.TXT        \t000001\t12:30am   Apr 09, 1980\n" +
                          in_readdir_order(tree.path("DOS"),
                                           {{"UTIL", util + in_readdir_order(tree.path("DOS/UTIL"),
                                                                             {{"OLD", old_dir}, {"NEW", new_dir}})},
                                            {"GAMES", games}});
  const std::string work = "\n\nWORK        \t 0000064\n" + kTopRule + "\n" +
                           "001\tW.TXT        \t000064\t12:30am   Apr 09, 1980\n" +
                           "\n\nWORK->TMP\t 0000128\n" + kDeepRule + "\n" +
                           "001\tT.TXT        \t000128\t12:30am   Apr 09, 1980\n";

  const RunResult result = run({});
  EXPECT_EQ(result.out, "\n\n\nROOT        \t 0000000\n" + kTopRule + "\n" +
                            in_readdir_order(drive.path(), {{"DOS", dos}, {"WORK", work}}) +
                            "\n\n\nTOTAL BYTES => 223");
}

// Host names are shown by the 8.3 names a VFAT volume gives them; dot-files
// are listed like hidden files, dot-directories are not surveyed, and
// symbolic links are listed as what they are, never followed.
TEST_F(ListingTest, HostNamesAsDosNamesAndWhatTheSurveySkips) {
  tree.file("readme.txt", 10);
  tree.file("libstdc++.so.6", 20);
  tree.file(".bashrc", 30);
  tree.file("A.TXT", 40);
  tree.file("a.txt", 50);
  tree.file("caf\xC3\xA9.txt", 60);
  tree.symlink("loop", ".");  // a directory if followed: a cycle
  tree.file("My Documents/notes of today.txt", 3);
  tree.file(".git/config", 1000);  // a dot-directory: neither it nor its files
  tree.file(".git/sub/deep.txt", 1000);

  const std::string when = "\t12:30am   Apr 09, 1980\n";
  const std::string root_files =
      numbered_in_readdir_order(drive.path(), {{"readme.txt", "README.TXT   \t000010" + when},
                                               {"libstdc++.so.6", "LIBSTD~1.6   \t000020" + when},
                                               {".bashrc", "BASHRC~1     \t000030" + when},
                                               {"A.TXT", "A.TXT        \t000040" + when},
                                               {"a.txt", "A~1.TXT      \t000050" + when},
                                               {"caf\xC3\xA9.txt", "CAF\x82.TXT     \t000060" + when},
                                               {"loop", "LOOP         \t000001" + when}});
  const RunResult result = run({});
  EXPECT_EQ(result.out, "\n\n\nROOT        \t 0000211\n" + kTopRule + "\n" + root_files +
                            "\n\nMYDOCU~1    \t 0000003\n" + kTopRule + "\n" +
                            "001\tNOTESO~1.TXT \t000003" + when + "\n\n\nTOTAL BYTES => 214");
  EXPECT_EQ(result.exit_status, 0);
}

// A directory the user may not read, or may read but not search (its
// names can be had, but nothing about them), whatever its mode, is listed
// with what could be read of it: nothing, as DOS shows an empty directory.
// It is named on standard error once, with the reason, and the run ends with
// status 1, after a sub-listing too, however many threads read ahead. The
// modes are the owner's, which is the user the program runs as.
TEST_F(ListingTest, AnUnreadableDirectoryIsNamedAndTheRunFails) {
  tree.file("COMMAND.COM", 512);
  tree.file("SECRET/INSIDE.TXT", 7);
  tree.file("SECRET/SUB/DEEPER.TXT", 3);
  tree.file("OPEN/A.TXT", 1);
  const std::string a_line = "001\tA.TXT        \t000001\t12:30am   Apr 09, 1980\n";
  const std::string listing =
      "\n\nROOT        \t 0000512\n" + kTopRule + "\n" +
      "001\tCOMMAND.COM  \t000512\t12:30am   Apr 09, 1980\n" +
      in_readdir_order(drive.path(),
                       {{"SECRET", "\n\nSECRET      \t 0000000\n" + kTopRule + "\n"},
                        {"OPEN", "\n\nOPEN        \t 0000001\n" + kTopRule + "\n" + a_line}}) +
      "\n\n\nTOTAL BYTES => 513";
  const std::string sublisting = a_line + "\nTOTAL of all '.TXT' =>       1\n" +
                                 "\nTOTAL BYTES       =>  513\n" +
                                 "\n\nWould you like to save the 'sub-listing' results? (Y/N) N\n";
  const std::string message = "KESTU: cannot read directory " +
                              std::filesystem::canonical(drive.path()).string() +
                              "/SECRET: Permission denied\n";
  struct Case {
    mode_t mode;
    std::vector<std::string> arguments;
    const char* workers;
    std::string shown;
  };
  std::vector<Case> cases;
  // Neither read nor searched, searched alone, read alone (the names, but
  // no entry's facts), each with writing or without.
  for (const mode_t mode : {0000, 0100, 0200, 0300, 0400, 0600})
    for (const char* workers : {"1", "8"}) cases.push_back({mode, {}, workers, listing});
  cases.push_back({0400, {"-n", ".TXT"}, "8", sublisting});
  cases.push_back({0000, {"-n", ".TXT"}, "8", sublisting});
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + ", " + c.workers + " workers, " +
                 std::to_string(c.arguments.size()) + " arguments");
    ASSERT_EQ(chmod(tree.path("SECRET").c_str(), c.mode), 0);
    DriveRun unprivileged = plan(c.arguments);
    unprivileged.is_unprivileged = true;
    unprivileged.environment = {std::string("KESTU_WORKERS=") + c.workers};
    const std::optional<std::string> no_save =
        c.arguments.empty() ? std::nullopt : std::optional<std::string>("N\n");
    const RunResult result = run_piped(unprivileged, no_save);
    EXPECT_EQ(result.setup_error, "");
    EXPECT_EQ(result.out, "\n" + c.shown);
    EXPECT_EQ(result.err, message);
    EXPECT_EQ(result.exit_status, 1);
  }
  chmod(tree.path("SECRET").c_str(), 0755);
}

// A drive whose root may be searched but not read (mode 711, as a home
// directory often is) lists nothing, and says so.
TEST_F(ListingTest, AnUnreadableRootIsNamedAndTheRunFails) {
  tree.file("SECRET.TXT", 5);
  tree.file("SUB/INSIDE.TXT", 7);
  for (const char* workers : {"1", "8"}) {
    SCOPED_TRACE(workers);
    ASSERT_EQ(chmod(drive.path().c_str(), 0100), 0);
    DriveRun unprivileged = plan({});
    unprivileged.is_unprivileged = true;
    unprivileged.environment = {std::string("KESTU_WORKERS=") + workers};
    const RunResult result = run_piped(unprivileged, std::nullopt);
    ASSERT_EQ(chmod(drive.path().c_str(), 0700), 0);
    EXPECT_EQ(result.setup_error, "");
    EXPECT_EQ(result.out, "\n\n\nROOT        \t 0000000\n" + kTopRule + "\n" + kTotal0);
    EXPECT_EQ(result.err, "KESTU: cannot read directory " +
                              std::filesystem::canonical(drive.path()).string() +
                              ": Permission denied\n");
    EXPECT_EQ(result.exit_status, 1);
  }
}

TEST_F(ListingTest, SizesPastFourGibibytesAreShownWhole) {
  tree.file("BIG.DAT", 5LL << 30);  // sparse: no disk space is used
  tree.file("VM/DISK.IMG", (4LL << 30) + 512);
  const RunResult result = run({});
  EXPECT_EQ(result.out, "\n"
                        "\n\nROOT        \t 5368709120\n" + kTopRule + "\n" +
                        "001\tBIG.DAT      \t5368709120\t12:30am   Apr 09, 1980\n"
                        "\n\nVM          \t 4294967808\n" + kTopRule + "\n" +
                        "001\tDISK.IMG     \t4294967808\t12:30am   Apr 09, 1980\n"
                        "\n\n\nTOTAL BYTES => 9663676928");
}

// A mount inside the drive is another drive, as a network drive was: it is
// left out with all it holds.
TEST_F(ListingTest, MountsInsideTheDriveAreOtherDrives) {
  tree.file("DOS/D.TXT", 1);
  tree.file("MNT/M.TXT", 2);
  DriveRun with_mount = plan({});
  with_mount.mounted_subdirs = {"MNT"};
  const RunResult result = run_piped(with_mount, std::nullopt);
  EXPECT_EQ(result.setup_error, "");
  EXPECT_EQ(result.out, "\n\n\nROOT        \t 0000000\n" + kTopRule + "\n" +
                            "\n\nDOS         \t 0000001\n" + kTopRule + "\n" +
                            "001\tD.TXT        \t000001\t12:30am   Apr 09, 1980\n" + "\n\n\nTOTAL BYTES => 1");
}

// The drive is found from the working directory itself: without /proc and
// its mount table it is still the mount that holds it, not the filesystem
// around that.
TEST_F(ListingTest, WithoutProcTheDriveIsStillTheMountOfTheWorkingDirectory) {
  tree.file("COMMAND.COM", 512);
  tree.dir("WORK/SUB");
  DriveRun without_proc = plan({}, "WORK/SUB");
  without_proc.hides_proc = true;
  // A sanitized program reads its options and its memory map from /proc:
  // this one is the same program built without sanitizers.
  without_proc.binary = KESTU_LIMITABLE_BINARY;
  const RunResult result = run_piped(without_proc, std::nullopt);
  EXPECT_EQ(result.setup_error, "");
  EXPECT_EQ(result.out, "\n\n\nROOT        \t 0000512\n" + kTopRule + "\n" +
                            "001\tCOMMAND.COM  \t000512\t12:30am   Apr 09, 1980\n" +
                            "\n\nWORK        \t 0000000\n" + kTopRule + "\n" +
                            "\n\nWORK->SUB\t 0000000\n" + kDeepRule + "\n" +
                            "\n\n\nTOTAL BYTES => 512");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_status, 0);
}

// A mount laid over the drive once the run is in it never has its files
// listed: the files of the working directory are. What it covers above the
// working directory cannot be reached, so the drive begins below it, and
// the run says so and ends with status 1. A run that surveys nothing has
// nothing to say of it.
TEST_F(ListingTest, AMountLaidOverTheDriveListsWhatTheWorkingDirectoryHolds) {
  tree.file("TOP.TXT", 1);
  tree.file("inner/REAL_A.TXT", 100);
  DriveRun covered = plan({"LIST"}, "inner");
  covered.covering_files = {"inner/FAKE_B.TXT"};
  const RunResult result = run_piped(covered, std::nullopt);
  EXPECT_EQ(result.setup_error, "");
  EXPECT_EQ(result.err, "KESTU: cannot reach the root of the drive from " +
                            std::filesystem::canonical(tree.path("inner")).string() +
                            ": another mount covers the way up\n");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(read_file(tree.path("inner/LIST")),
            crlf("\n\nROOT        \t 0000100\n" + kTopRule + "\n" +
                 "001\tREAL_A.TXT   \t000100\t12:30am   Apr 09, 1980\n" +
                 "\n\n\nTOTAL BYTES => 100"));

  ASSERT_EQ(run({"KEPT.TXT"}, std::nullopt, "inner").exit_status, 0);
  covered.arguments = {"KEPT.TXT", "-n", ".TXT"};
  const RunResult sublisting = run_piped(covered, "N\n");
  EXPECT_EQ(sublisting.err, "");
  EXPECT_EQ(sublisting.exit_status, 0);
  EXPECT_NE(sublisting.out.find("TOTAL of all '.TXT' =>     101"), std::string::npos)
      << sublisting.out;
}

// The console's code page is shown as UTF-8 on a terminal; the padding is
// still counted in code-page bytes.
TEST_F(ListingTest, TerminalShowsCodePageBytesAsUtf8) {
  tree.file("caf\xC3\xA9.txt", 7);
  TerminalSession session;
  std::string error;
  ASSERT_TRUE(session.start(plan({}), &error)) << error;
  const RunResult result = session.finish();
  EXPECT_EQ(result.out, "\n\n\nROOT        \t 0000007\n" + kTopRule + "\n" +
                            "001\tCAF\xC3\xA9.TXT     \t000007\t12:30am   Apr 09, 1980\n" +
                            "\n\n\nTOTAL BYTES => 7");
  EXPECT_EQ(result.exit_status, 0);
}

// Started below the root, the run still surveys the whole drive, and the
// named listing lands in the working directory as a DOS text file.
TEST_F(ListingTest, RunFromASubdirectoryListsTheWholeDrive) {
  tree.file("COMMAND.COM", 512);
  tree.dir("WORK/SUB");
  const RunResult result = run({"OUT"}, std::nullopt, "WORK/SUB");
  EXPECT_EQ(result.out, "\n");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(read_file(tree.path("WORK/SUB/OUT")),
            crlf("\n\nROOT        \t 0000512\n" + kTopRule + "\n" +
                 "001\tCOMMAND.COM  \t000512\t12:30am   Apr 09, 1980\n" +
                 "\n\nWORK        \t 0000000\n" + kTopRule + "\n" +
                 "\n\nWORK->SUB\t 0000000\n" + kDeepRule + "\n" +
                 "\n\n\nTOTAL BYTES => 512"));
  EXPECT_EQ(names_in(drive.path()), (Names{"COMMAND.COM", "WORK"}));
}

}  // namespace
