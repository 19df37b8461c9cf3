// The command line as a user meets it: the usage screen for the forms the
// program cannot take, the question whether to create a listing file, a
// listing written into a file that is named or cannot be made, and the
// names given to every program as its messages show them.
#include <sys/stat.h>

#include <filesystem>

#include "e2e/drive_test.h"

#if !defined(KESTU_DIR_BINARY) || !defined(KESTU_DIFF_BINARY) || !defined(KESTU_EXPORT_BINARY) || \
    !defined(KESTU_MAP_BINARY)
#error "the companions under test must be named"
#endif

namespace {

const std::string kUsage =
    "\n\nUSAGE:  KESTU <[d:\\][path\\][filename]> [<SWITCHES>]\n\n"
    "NOTES: 1) If an output-to-filename is not specified,\n"
    "          the results will be sent to STDOUT!\n"
    "       2) Wild card characters (* and ?) are not supported!\n"
    "\nSWITCHES:  -n filemask => Reports \xE4 bytes on disk.  If a KESTU created filename\n"
    "                          is specified, the files sizes listed will be used in \n"
    "                          the 'totaling'.  You MUST provide a filemask!\n";

// The drive of these tests holds one file; this is its listing, and the
// sub-listing of it for the mask "com".
const std::string kFileLine = "001\tCOMMAND.COM  \t000512\t12:30am   Apr 09, 1980\n";
const std::string kListing =
    "\n\nROOT        \t 0000512\n" + kTopRule + "\n" + kFileLine + "\n\n\nTOTAL BYTES => 512";
const std::string kSublisting =
    kFileLine + "\nTOTAL of all 'COM' =>     512\n" + "\nTOTAL BYTES       =>  512\n";
const std::string kSaveQuestion = "\n\nWould you like to save the 'sub-listing' results? (Y/N) ";

const std::string kCreateQuestion = "Create a new directory listing file? (Y/N/Q) ";
// 45 blanks, a backspace, then back to the line's start with a beep.
const std::string kRetry = std::string(45, ' ') + "\b\r\aAllowed responses: (Y/N/Q) ";

class CommandLineTest : public DriveTest {
 protected:
  void SetUp() override {
    DriveTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    tree.file("COMMAND.COM", 512);
  }

  Names drive_names() const { return names_in(drive.path()); }

  void remove_listing() const { std::filesystem::remove(tree.path("OUT")); }
};

TEST_F(CommandLineTest, UsageForANameWithACharacterOfDrivesPathsOrWildCards) {
  for (const char forbidden : std::string("*?/\\:[]{}()\"|<>+=;,")) {
    const std::string name = std::string("OUT") + forbidden + "X";
    SCOPED_TRACE(name);
    const RunResult result = run({name});
    EXPECT_EQ(result.out, kUsage);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(drive_names(), (Names{"COMMAND.COM"}));
  }
}

TEST_F(CommandLineTest, UsageForASwitchWithoutAMask) {
  const std::vector<std::vector<std::string>> forms = {
      {"-n"}, {"-N"}, {"OUT", "-n"}, {"OUT", "-N"},
      {"C:OUT", "-n", "COM"},  // a drive is refused before the switch is looked at
  };
  for (const std::vector<std::string>& arguments : forms) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    const RunResult result = run(arguments, "Y\n");  // an answer, should it wrongly ask
    EXPECT_EQ(result.out, kUsage);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(drive_names(), (Names{"COMMAND.COM"}));
  }
}

TEST_F(CommandLineTest, UsageOnATerminalClearsTheScreenAndShowsSigma) {
  TerminalSession session;
  std::string error;
  ASSERT_TRUE(session.start(plan({"-n"}), &error)) << error;
  const RunResult result = session.finish();
  std::string shown_usage = kUsage;
  shown_usage.replace(shown_usage.find('\xE4'), 1, "\xCE\xA3");  // Σ in UTF-8
  EXPECT_EQ(result.out, kClearScreen + shown_usage);
  EXPECT_EQ(result.exit_status, 0);
}

// Any second argument but the switch is ignored, and so is all after it.
TEST_F(CommandLineTest, ListingIntoANamedFileShowsOnlyABlankLine) {
  const std::vector<std::vector<std::string>> forms = {
      {"OUT"}, {"OUT", "EXTRA"}, {"OUT", "EXTRA", "-n", "COM"}};
  for (const std::vector<std::string>& arguments : forms) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    const RunResult result = run(arguments);
    EXPECT_EQ(result.out, "\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(read_file(tree.path("OUT")), crlf(kListing));
    remove_listing();
  }
}

TEST_F(CommandLineTest, ListingFileThatCannotBeWrittenIsAnError) {
  tree.symlink("OUT", "missing/OUT");  // into a directory that does not exist
  tree.symlink("FULL", "/dev/full");   // every write fails: the disk is full
  for (const char* name : {"OUT", "FULL"}) {
    SCOPED_TRACE(name);
    const RunResult result = run({name});
    EXPECT_EQ(result.out, "\n");
    EXPECT_TRUE(result.err.starts_with("KESTU: ")) << result.err;
    EXPECT_NE(result.err.find(name), std::string::npos) << result.err;
    EXPECT_TRUE(result.err.ends_with("\n")) << result.err;
    EXPECT_EQ(result.exit_status, 1);
  }
  EXPECT_FALSE(std::filesystem::exists(tree.path("missing")));
}

struct CreateCase {
  const char* input;
  std::string dialog;  // what the question and its answers show
  bool is_kept;        // the named file holds the listing afterwards
};

TEST_F(CommandLineTest, CreateQuestionWithPipedAnswers) {
  const CreateCase cases[] = {
      {"Y\nN\n", kCreateQuestion + "Y", true},
      {"y\nN\n", kCreateQuestion + "y", true},
      {"N\nN\n", kCreateQuestion + "N", false},  // a temporary listing, deleted at the end
      {"X\nY\nN\n", kCreateQuestion + "X" + kRetry + kCreateQuestion + "Y", true},
      {"\nY\nN\n", kCreateQuestion + "\r" + kRetry + kCreateQuestion + "Y", true},
  };
  for (const CreateCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.input)));
    const RunResult result = run({"OUT", "-n", "com"}, c.input);
    EXPECT_EQ(result.out, c.dialog + "\n" + kSublisting + kSaveQuestion + "N" + "\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
    if (c.is_kept) {
      EXPECT_EQ(read_file(tree.path("OUT")), crlf(kListing));
      remove_listing();
    }
    EXPECT_EQ(drive_names(), (Names{"COMMAND.COM"}));
  }
}

// Q and the end of input both leave before anything is surveyed or made.
TEST_F(CommandLineTest, CreateQuestionQuitOrEndOfInputChangesNothing) {
  const struct {
    std::optional<std::string> input;
    std::string shown;
  } cases[] = {
      {"Q\n", kCreateQuestion + "Q"},
      {"q\n", kCreateQuestion + "q"},
      {"", kCreateQuestion},
      {std::nullopt, kCreateQuestion},  // no standard input at all
      {"X\n", kCreateQuestion + "X" + kRetry + kCreateQuestion},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.input));
    const RunResult result = run({"OUT", "-n", "COM"}, c.input);
    EXPECT_EQ(result.out, c.shown);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(drive_names(), (Names{"COMMAND.COM"}));
  }
}

TEST_F(CommandLineTest, CreateQuestionOnATerminal) {
  const struct {
    std::vector<std::string> keys;
    std::string dialog;
    bool is_kept;
  } cases[] = {
      {{"Y"}, kCreateQuestion + "Y", true},
      {{"n"}, kCreateQuestion + "n", false},
      {{"X", "Y"}, kCreateQuestion + "X" + kRetry + kCreateQuestion + "Y", true},
      {{"\r", "Y"}, kCreateQuestion + "\r" + kRetry + kCreateQuestion + "Y", true},  // Enter
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.keys));
    TerminalSession session;
    std::string error;
    ASSERT_TRUE(session.start(plan({"OUT", "-n", "com"}), &error)) << error;
    for (const std::string& key : c.keys) {
      ASSERT_TRUE(session.wait_for(kCreateQuestion)) << session.shown();
      ASSERT_TRUE(session.type(key)) << session.shown();
    }
    ASSERT_TRUE(session.wait_for(kSaveQuestion)) << session.shown();
    ASSERT_TRUE(session.type("N")) << session.shown();
    const RunResult result = session.finish();
    EXPECT_EQ(result.out, c.dialog + "\n" + kClearScreen + kSublisting + kSaveQuestion + "N" + "\n");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_TRUE(session.terminal_restored());
    if (c.is_kept) {
      EXPECT_EQ(read_file(tree.path("OUT")), crlf(kListing));
      remove_listing();
    }
    EXPECT_EQ(drive_names(), (Names{"COMMAND.COM"}));
  }
}

TEST_F(CommandLineTest, CreateQuestionOnATerminalQuit) {
  TerminalSession session;
  std::string error;
  ASSERT_TRUE(session.start(plan({"OUT", "-n", "COM"}), &error)) << error;
  ASSERT_TRUE(session.wait_for(kCreateQuestion));
  ASSERT_TRUE(session.type("Q"));
  const RunResult result = session.finish();
  EXPECT_EQ(result.out, kCreateQuestion + "Q");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_TRUE(session.terminal_restored());
  EXPECT_EQ(drive_names(), (Names{"COMMAND.COM"}));
}

// A terminal that goes away is the end of its input: the program must end,
// not ask again and again, and make nothing.
TEST_F(CommandLineTest, CreateQuestionOnATerminalThatHangsUp) {
  TerminalSession session;
  std::string error;
  ASSERT_TRUE(session.start(plan({"OUT", "-n", "COM"}), &error)) << error;
  ASSERT_TRUE(session.wait_for(kCreateQuestion));
  session.hang_up();
  const RunResult result = session.finish();
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(drive_names(), (Names{"COMMAND.COM"}));
}

// A name given to any of the programs may hold anything but "/" and NUL:
// their messages show it so that it can neither drive the terminal nor
// break the message's line. Control characters show as the glyphs the DOS
// screen shows for them, as the companions quote a listing's fields; a
// byte that is no UTF-8, and a C1 control, as "?". The rest of the name is
// shown as given.
TEST_F(CommandLineTest, EveryProgramsMessagesShowANameThatCannotDriveTheTerminal) {
  const struct {
    std::string name;
    std::string shown;
  } names[] = {
      {"reset\x1b" "c bell\x07", "reset\u2190" "c bell\u2022"},
      {"two\nlines\rback\ttab\bdel\x7f", "two\u25D9lines\u266Aback\u25CBtab\u25D8del\u2302"},
      {"c1\xc2\x9b" "31m raw\x9b" "31m bad\xff", "c1?31m raw?31m bad?"},
      {"caf\xc3\xa9 \xe2\x86\x90 kept", "caf\xc3\xa9 \xe2\x86\x90 kept"},
  };
  for (const auto& n : names) {
    SCOPED_TRACE(::testing::PrintToString(n.name));
    ASSERT_EQ(mkdir(tree.path(n.name).c_str(), 0755), 0);  // no file can be written there
    const std::string missing = n.name + "-";
    const std::string missing_shown = n.shown + "-";
    const struct {
      const char* binary;
      std::vector<std::string> arguments;
      std::string err;
      int status;
    } programs[] = {
        {"", {n.name}, "KESTU: cannot create listing file " + n.shown + ": Is a directory\n", 1},
        {"", {n.name, "-n", "COM"}, "KESTU: cannot read listing file " + n.shown + ": Is a directory\n", 1},
        {KESTU_DIR_BINARY, {missing},
         "kestu-dir: cannot enter directory " + missing_shown + ": No such file or directory\n", 1},
        {KESTU_DIFF_BINARY, {missing, missing},
         "kestu-diff: " + missing_shown + ": No such file or directory\n", 2},
        {KESTU_EXPORT_BINARY, {missing}, "kestu-export: " + missing_shown + ": No such file or directory\n", 2},
        {KESTU_MAP_BINARY, {missing, "-o", "PAGE.html"},
         "kestu-map: " + missing_shown + ": No such file or directory\n", 2},
    };
    for (const auto& program : programs) {
      SCOPED_TRACE(*program.binary == '\0' ? "kestu" : program.binary);
      DriveRun run_plan = plan(program.arguments);
      run_plan.binary = program.binary;
      const RunResult result = run_piped(run_plan, std::nullopt);
      EXPECT_EQ(result.setup_error, "");
      EXPECT_EQ(result.err, program.err);
      EXPECT_EQ(result.exit_status, program.status);
    }
    rmdir(tree.path(n.name).c_str());
  }
}

}  // namespace
