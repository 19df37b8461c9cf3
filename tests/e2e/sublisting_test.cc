// The sub-listing of a real run: the lines of a listing that hold a mask and
// their total on the console, and the dialog that saves them as NAME.lst in
// the working directory, for a listing made in the run and one kept from
// before.
#include <sys/stat.h>

#include <cctype>
#include <filesystem>

#include "e2e/drive_test.h"

namespace {

const std::string kSaveQuestion = "\n\nWould you like to save the 'sub-listing' results? (Y/N) ";
const std::string kNamePrompt = "\nEnter filename (8 max), no '.ext' -> ";

// 45 blanks and a backspace clear the name prompt's line before the question.
std::string overwrite_question(const std::string& shown_name) {
  return std::string(45, ' ') + "\b\rOVERWRITE the existing file (" + shown_name + ")? (Y/N) ";
}

// A listing kept from an earlier run, as the program writes it.
const std::string kKeptListing =
    "\n\nROOT        \t 0048380\n" + kTopRule + "\n" +
    "001\tCOMMAND.COM  \t047845\t12:30am   Apr 09, 1980\n"
    "002\tAUTOEXEC.BAT \t000023\t 9:00am   Apr 09, 1980\n"
    "003\tCONFIG.SYS   \t000512\t12:05pm   Apr 09, 1980\n"
    "\n\nDOS         \t 0000000\n" + kTopRule + "\n" +
    "\n\nDOS->UTIL\t 0001234\n" + kDeepRule + "\n" +
    "001\tFILE2.TXT    \t001234\t 1:07pm   Apr 09, 1980\n"
    "\n\n\nTOTAL BYTES => 49614";
// What the kept listing gives for the mask "com": its line, its total, and
// the listing's own last line in place of a grand total.
const std::string kKeptComResult = "001\tCOMMAND.COM  \t047845\t12:30am   Apr 09, 1980\n"
                                   "\nTOTAL of all 'COM' =>   47845\n"
                                   "\nTOTAL BYTES => 49614\n";

class SublistingTest : public DriveTest {
 protected:
  void keep_listing(const std::string& relative, const std::string& text) const {
    tree.text(relative, crlf(text));
  }
};

TEST_F(SublistingTest, KeptListingLinesAndTotalsForAMask) {
  keep_listing("LIST", kKeptListing);
  const struct {
    const char* mask;
    std::string lines;  // the listing's lines that hold it
    const char* total;  // as the "TOTAL of all" line shows it
  } cases[] = {
      {"com", "001\tCOMMAND.COM  \t047845\t12:30am   Apr 09, 1980\n", "  47845"},  // shown upper-cased
      {"XYZ", "", "      0"},
      {"UTIL", "DOS->UTIL\t 0001234\n", "   1234"},                                 // a header's total
      {"FILE", "001\tFILE2.TXT    \t001234\t 1:07pm   Apr 09, 1980\n", "      2"},   // the digit in the name
      {"1980",                                                                      // the match's own number
       "001\tCOMMAND.COM  \t047845\t12:30am   Apr 09, 1980\n"
       "002\tAUTOEXEC.BAT \t000023\t 9:00am   Apr 09, 1980\n"
       "003\tCONFIG.SYS   \t000512\t12:05pm   Apr 09, 1980\n"
       "001\tFILE2.TXT    \t001234\t 1:07pm   Apr 09, 1980\n",
       "   7920"},
      {"<>", kTopRule + "\n" + kTopRule + "\n" + kDeepRule + "\n", "      0"},        // lines without digits
      {"total", "TOTAL BYTES => 49614", "  49614"},                                 // the last line, no line end
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mask);
    const RunResult result = run({"LIST", "-n", c.mask}, "N\n");
    std::string shown_mask = c.mask;
    for (char& ch : shown_mask) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(result.out, c.lines + "\nTOTAL of all '" + shown_mask + "' => " + c.total + "\n" +
                              "\nTOTAL BYTES => 49614\n" + kSaveQuestion + "N" + "\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(names_in(drive.path()), (Names{"LIST"}));
    EXPECT_EQ(read_file(tree.path("LIST")), crlf(kKeptListing));
  }
}

// Listings of odd shape: lines are read 131 characters at a time, a lone LF
// ends a line as CR LF does, Ctrl-Z ends the file, and an empty one leaves
// nothing to show for a last line.
TEST_F(SublistingTest, KeptListingsOfOddShape) {
  const struct {
    const char* what;
    std::string file_bytes;
    std::string shown;  // lines and totals
  } cases[] = {
      {"empty", "", "\nTOTAL of all 'KEY' =>       0\n\n\n"},
      {"long lines",
       crlf(std::string(131, 'X') + "KEY 42\n" + std::string(129, 'Y') + "KEY 7\nEND"),
       "KEY 42\n\nTOTAL of all 'KEY' =>      42\n\nEND\n"},
      {"lone LF", "KEY 5\nKEY 6\r\nEND", "KEY 5\nKEY 6\n\nTOTAL of all 'KEY' =>      11\n\nEND\n"},
      {"Ctrl-Z", "KEY 5\r\nEND\x1aKEY 6\r\n", "KEY 5\n\nTOTAL of all 'KEY' =>       5\n\nEND\n"},
      // Sizes past what a double holds exactly are added to the byte.
      {"sizes past 2^53", crlf("KEY 9007199254740993\nKEY 9007199254740993\nEND"),
       "KEY 9007199254740993\nKEY 9007199254740993\n\nTOTAL of all 'KEY' =>  18014398509481986\n\nEND\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tree.text("LIST", c.file_bytes);
    const RunResult result = run({"LIST", "-n", "KEY"}, "N\n");
    EXPECT_EQ(result.out, c.shown + kSaveQuestion + "N" + "\n");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(read_file(tree.path("LIST")), c.file_bytes);
  }
}

TEST_F(SublistingTest, FreshListingIsTotalledThenDeleted) {
  tree.file("COMMAND.COM", 512);
  const RunResult result = run({"-n", "com"}, "N\n");
  EXPECT_EQ(result.out, "\n"
                        "001\tCOMMAND.COM  \t000512\t12:30am   Apr 09, 1980\n"
                        "\nTOTAL of all 'COM' =>     512\n"
                        "\nTOTAL BYTES       =>  512\n" + kSaveQuestion + "N" + "\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(names_in(drive.path()), (Names{"COMMAND.COM"}));
}

// A grand total of 0 ends the result as a kept listing does: with the
// listing's own last line.
TEST_F(SublistingTest, FreshListingOfADriveWithoutFiles) {
  const RunResult result = run({"-n", "root"}, "N\n");
  EXPECT_EQ(result.out, "\n"
                        "ROOT        \t 0000000\n"
                        "\nTOTAL of all 'ROOT' =>       0\n"
                        "\nTOTAL BYTES => 0\n" + kSaveQuestion + "N" + "\n");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(names_in(drive.path()), (Names{}));
}

// Each row starts from a working directory WORK holding the kept listing, a
// mine.lst from before and a directory named dir.lst.
TEST_F(SublistingTest, SaveDialogWithPipedAnswers) {
  const std::string kOld = "old\r\n";
  const struct {
    const char* input;
    std::string shown;       // after the result
    const char* saved_name;  // the file now holding the result, if any
    std::string err = "";
  } cases[] = {
      {"Y\nfresh\n", kSaveQuestion + "Y" + kNamePrompt + "fresh\r", "fresh.lst"},
      {"Y\nverylongname\n", kSaveQuestion + "Y" + kNamePrompt + "verylong\r", "verylong.lst"},
      {"Y\n\n", kSaveQuestion + "Y" + kNamePrompt + "\r", ".lst"},
      // The console holds the name in its code page; the host file has it in UTF-8.
      {"Y\ncaf\xC3\xA9\n", kSaveQuestion + "Y" + kNamePrompt + "caf\x82\r", "caf\xC3\xA9.lst"},
      // A character the code page lacks is refused with a bell, as on a terminal.
      {"Y\ncaf\xE2\x82\xAC" "e\n", kSaveQuestion + "Y" + kNamePrompt + "caf\ae\r", "cafe.lst"},
      {"y\nmine\nY\n", kSaveQuestion + "y" + kNamePrompt + "mine\r" + overwrite_question("MINE.LST") + "Y",
       "mine.lst"},
      {"Y\nmine\nN\nN\n",
       kSaveQuestion + "Y" + kNamePrompt + "mine\r" + overwrite_question("MINE.LST") + "N" + kSaveQuestion + "N",
       nullptr},
      {"Y\nmine\nN\nY\nfresh\n",
       kSaveQuestion + "Y" + kNamePrompt + "mine\r" + overwrite_question("MINE.LST") + "N" + kSaveQuestion + "Y" +
           kNamePrompt + "fresh\r",
       "fresh.lst"},
      // A directory is never one to overwrite: the reason takes the prompt's
      // line, and the question comes back.
      {"Y\ndir\nN\n",
       kSaveQuestion + "Y" + kNamePrompt + "dir\r" + std::string(45, ' ') + "\b\r" + kSaveQuestion + "N",
       nullptr, "KESTU: cannot save dir.lst: Is a directory\n"},
      {"n\n", kSaveQuestion + "n", nullptr},
      // End of input at each question answers it with the choice that keeps nothing.
      {"", kSaveQuestion, nullptr},
      {"Y\n", kSaveQuestion + "Y" + kNamePrompt, nullptr},
      {"Y\nmine\n", kSaveQuestion + "Y" + kNamePrompt + "mine\r" + overwrite_question("MINE.LST") + kSaveQuestion,
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.input)));
    keep_listing("WORK/LIST", kKeptListing);
    tree.text("WORK/mine.lst", kOld);
    tree.dir("WORK/dir.lst");
    const RunResult result = run({"LIST", "-n", "com"}, c.input, "WORK");
    EXPECT_EQ(result.out, kKeptComResult + c.shown + "\n");
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(read_file(tree.path("WORK/LIST")), crlf(kKeptListing));
    EXPECT_TRUE(std::filesystem::is_directory(tree.path("WORK/dir.lst")));
    Names expected_names = {"LIST", "mine.lst", "dir.lst"};
    if (c.saved_name != nullptr) {
      const std::string saved = tree.path(std::string("WORK/") + c.saved_name);
      EXPECT_EQ(read_file(saved), crlf(kKeptComResult));
      struct stat info {};
      ASSERT_EQ(stat(saved.c_str(), &info), 0);
      const mode_t mask = umask(0);
      umask(mask);
      EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask) << "a kept sub-listing is an ordinary file";
      if (std::string(c.saved_name) != "mine.lst") expected_names.push_back(c.saved_name);
    }
    if (c.saved_name == nullptr || std::string(c.saved_name) != "mine.lst") {
      EXPECT_EQ(read_file(tree.path("WORK/mine.lst")), kOld);
    }
    std::sort(expected_names.begin(), expected_names.end());
    EXPECT_EQ(names_in(tree.path("WORK")), expected_names)
        << "nothing else is made in the working directory";
    EXPECT_EQ(names_in(drive.path()), (Names{"WORK"}));
    std::filesystem::remove_all(tree.path("WORK"));
  }
}

// On a terminal the name is edited as typed: Delete erases on screen, and a
// ninth character is refused with a beep.
TEST_F(SublistingTest, SaveDialogOnATerminal) {
  const struct {
    const char* typed;
    std::string echoed;
    const char* saved_name;
  } cases[] = {
      {"minx\x7f" "e\r", "minx\b \be\r", "mine.lst"},
      {"abcdefghij\r", "abcdefgh\a\a\r", "abcdefgh.lst"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.saved_name);
    keep_listing("LIST", kKeptListing);
    TerminalSession session;
    std::string error;
    ASSERT_TRUE(session.start(plan({"LIST", "-n", "com"}), &error)) << error;
    ASSERT_TRUE(session.wait_for(kSaveQuestion)) << session.shown();
    ASSERT_TRUE(session.type("Y"));
    ASSERT_TRUE(session.wait_for(kNamePrompt)) << session.shown();
    ASSERT_TRUE(session.type(c.typed));
    const RunResult result = session.finish();
    EXPECT_EQ(result.out, kClearScreen + kKeptComResult + kSaveQuestion + "Y" + kNamePrompt + c.echoed + "\n");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_TRUE(session.terminal_restored());
    EXPECT_EQ(read_file(tree.path(c.saved_name)), crlf(kKeptComResult));
    EXPECT_EQ(names_in(drive.path()), (Names{"LIST", c.saved_name}));
    std::filesystem::remove(tree.path(c.saved_name));
  }
}

// The run returns to the directory it started in, not to its path: with
// that path renamed and taken by a link to outside the drive while it runs,
// the listing and the saved sub-listing land in the directory itself.
TEST_F(SublistingTest, SavedWhereTheRunStartedThoughItsPathNowLeadsElsewhere) {
  tree.file("WORK/TETRIS.EXE", 52000);
  const TempDir outside;
  TerminalSession session;
  std::string error;
  ASSERT_TRUE(session.start(plan({"LIST", "-n", ".exe"}, "WORK"), &error)) << error;
  ASSERT_TRUE(session.wait_for("Create a new directory listing file? (Y/N/Q) ")) << session.shown();
  ASSERT_EQ(rename(tree.path("WORK").c_str(), tree.path("MOVED").c_str()), 0);
  ASSERT_EQ(symlink(outside.path().c_str(), tree.path("WORK").c_str()), 0);
  ASSERT_TRUE(session.type("Y"));
  ASSERT_TRUE(session.wait_for(kSaveQuestion)) << session.shown();
  ASSERT_TRUE(session.type("Y"));
  ASSERT_TRUE(session.wait_for(kNamePrompt)) << session.shown();
  ASSERT_TRUE(session.type("EXES\r"));
  const RunResult result = session.finish();
  EXPECT_EQ(result.exit_status, 0) << result.out;
  EXPECT_EQ(names_in(tree.path("MOVED")), (Names{"EXES.lst", "LIST", "TETRIS.EXE"}));
  EXPECT_EQ(names_in(outside.path()), Names{});
  EXPECT_NE(read_file(tree.path("MOVED/EXES.lst")).find("TETRIS.EXE"), std::string::npos);
}

// Ctrl-C in the middle of the dialog: the terminal is given back, the run's
// temporary listing and result are removed, and the status tells.
TEST_F(SublistingTest, InterruptAtTheSaveQuestion) {
  tree.file("COMMAND.COM", 512);
  TerminalSession session;
  std::string error;
  ASSERT_TRUE(session.start(plan({"-n", "COM"}), &error)) << error;
  ASSERT_TRUE(session.wait_for(kSaveQuestion)) << session.shown();
  EXPECT_EQ(readdir_order(temp.path()).size(), 2u) << "the temporary listing and result";
  ASSERT_TRUE(session.type("\x03"));
  const RunResult result = session.finish();
  EXPECT_EQ(result.exit_status, 130);
  EXPECT_TRUE(session.terminal_restored());
  EXPECT_EQ(names_in(drive.path()), (Names{"COMMAND.COM"}));
}

// A directory counts as an existing listing, but cannot be read as one.
TEST_F(SublistingTest, DirectoryGivenAsTheListing) {
  tree.file("SOMEDIR/KEEP.TXT", 1);
  const RunResult result = run({"SOMEDIR", "-n", "COM"}, "Y\n");
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(result.err.starts_with("KESTU: ")) << result.err;
  EXPECT_NE(result.err.find("SOMEDIR"), std::string::npos) << result.err;
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(names_in(tree.path("SOMEDIR")), (Names{"KEEP.TXT"}));
}

}  // namespace
