// The console of a real run: signals at a question, a stop and a resume,
// a listing read back that cannot drive the terminal, and a mask typed in
// the host's UTF-8 matched in the console's code page.
#include "e2e/drive_test.h"

namespace {

const std::string kSaveQuestion = "\n\nWould you like to save the 'sub-listing' results? (Y/N) ";

// The drive's one file, its sub-listing for the mask "com" and the save question.
const std::string kFileLine = "001\tCOMMAND.COM  \t000512\t12:30am   Apr 09, 1980\n";
const std::string kSublisting =
    kFileLine + "\nTOTAL of all 'COM' =>     512\n" + "\nTOTAL BYTES       =>  512\n";

class ConsoleTest : public DriveTest {};

// Ctrl-C and Ctrl-\ at a question give the terminal back, remove the
// temporary listing and result, end the question's line so that the shell's
// prompt starts on its own, and end with the signal's status.
TEST_F(ConsoleTest, KeyboardSignalsAtAQuestion) {
  tree.file("COMMAND.COM", 512);
  const struct {
    const char* key;
    int status;
  } cases[] = {{"\x03", 130}, {"\x1c", 131}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    TerminalSession session;
    std::string error;
    ASSERT_TRUE(session.start(plan({"-n", "com"}), &error)) << error;
    ASSERT_TRUE(session.wait_for(kSaveQuestion)) << session.shown();
    ASSERT_TRUE(session.type(c.key));
    const RunResult result = session.finish();
    EXPECT_EQ(result.out, "\n" + kClearScreen + kSublisting + kSaveQuestion + "\n");
    EXPECT_EQ(result.exit_status, c.status);
    EXPECT_TRUE(session.terminal_restored());
    EXPECT_EQ(names_in(temp.path()), (Names{}));
    EXPECT_EQ(names_in(drive.path()), (Names{"COMMAND.COM"}));
  }
}

// A shell that stops the program at a question (Ctrl-Z) and resumes it (fg)
// gives the terminal its own modes in between; the question gets its raw
// terminal back, so one key answers it.
TEST_F(ConsoleTest, AQuestionResumedAfterAStopReadsRawAgain) {
  tree.file("COMMAND.COM", 512);
  TerminalSession session;
  std::string error;
  ASSERT_TRUE(session.start(plan({"-n", "com"}), &error)) << error;
  ASSERT_TRUE(session.wait_for(kSaveQuestion)) << session.shown();
  ASSERT_TRUE(session.stop_and_continue());
  ASSERT_TRUE(session.type("N", 5000)) << "the terminal stayed in the shell's modes";
  const RunResult result = session.finish();
  EXPECT_EQ(result.out, "\n" + kClearScreen + kSublisting + kSaveQuestion + "N\n");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_TRUE(session.terminal_restored());
}

// Escape sequences, a bell, a backspace and DEL in a listing from elsewhere
// show on a terminal as the glyphs of the console's code page; tab stays a
// tab. A pipe gets the bytes as they are.
TEST_F(ConsoleTest, ListingLinesCannotDriveTheTerminal) {
  tree.text("LIST", "KEY\x1b[H\x1b[J\x07\b\x7f\t5\r\nEND");  // home, clear, bell, ...
  const std::string totals = "\nTOTAL of all 'KEY' =>       5\n\nEND\n";

  TerminalSession session;
  std::string error;
  ASSERT_TRUE(session.start(plan({"LIST", "-n", "key"}), &error)) << error;
  ASSERT_TRUE(session.wait_for(kSaveQuestion)) << session.shown();
  ASSERT_TRUE(session.type("N"));
  const RunResult shown = session.finish();
  // ← for ESC, • for BEL, ◘ for BS, ⌂ for DEL
  EXPECT_EQ(shown.out, kClearScreen + "KEY\xE2\x86\x90[H\xE2\x86\x90[J\xE2\x80\xA2\xE2\x97\x98\xE2\x8C\x82\t5\n" +
                           totals + kSaveQuestion + "N\n");

  const RunResult piped = run({"LIST", "-n", "key"}, "N\n");
  EXPECT_EQ(piped.out, "KEY\x1b[H\x1b[J\x07\b\x7f\t5\n" + totals + kSaveQuestion + "N\n");
}

// The listing holds names in code page 437 (é is 82h); a mask from the shell
// is UTF-8. A character the code page has matches; one it lacks (€) stays as
// typed and matches nothing.
TEST_F(ConsoleTest, TheMaskIsMatchedInTheConsolesCodePage) {
  tree.text("LIST", crlf("001\tCAF\x82.TXT     \t000042\t12:30am   Apr 09, 1980\n"
                         "\n\n\nTOTAL BYTES => 42"));
  const struct {
    const char* mask;
    std::string shown;
  } cases[] = {
      {"\xC3\xA9", "001\tCAF\x82.TXT     \t000042\t12:30am   Apr 09, 1980\n"
                   "\nTOTAL of all '\x82' =>      42\n"},
      {"caf\xE2\x82\xAC", "\nTOTAL of all 'CAF\xE2\x82\xAC' =>       0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mask);
    const RunResult result = run({"LIST", "-n", c.mask}, "N\n");
    EXPECT_EQ(result.out, c.shown + "\nTOTAL BYTES => 42\n" + kSaveQuestion + "N\n");
    EXPECT_EQ(result.exit_status, 0);
  }
}

}  // namespace
