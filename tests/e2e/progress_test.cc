// The progress line of a slow survey: shown on a terminal, naming the drive's
// root, and erased before anything else is written, so that the terminal
// ends with exactly what a run without it shows; never in a pipe. The
// survey is made slow by holding up the opening of one directory.
#include <filesystem>

#include "e2e/drive_test.h"
#include "e2e/held_open.h"

namespace {

constexpr int kHoldMs = 1300;  // past the second a survey runs before the line shows
constexpr int kLongHoldMs = 4000;  // a survey held up while the line shows
const std::string kEraseLine = "\r\x1b[K";
const std::string kLineStart = kEraseLine + "Surveying ";

// What a terminal showed with every draw of the progress line and every
// erasure taken out; *draws counts the draws, and *first_line is the first
// line drawn. Each must begin where the cursor stands at the start of an
// empty line, for the erasure to leave the screen as it was.
std::string without_progress(const std::string& shown, int* draws, std::string* first_line) {
  std::string rest;
  *draws = 0;
  std::size_t at = 0;
  for (std::size_t found; (found = shown.find(kEraseLine, at)) != std::string::npos;) {
    rest += shown.substr(at, found - at);
    EXPECT_TRUE(rest.empty() || rest.back() == '\n') << "the line began mid-line: " << shown;
    at = found + kEraseLine.size();
    if (shown.compare(found, kLineStart.size(), kLineStart) == 0) {
      const std::size_t line_start = found + kEraseLine.size();
      at = shown.find_first_of("\r\n\x1b", at);
      if (at == std::string::npos) {
        ADD_FAILURE() << "the line was never erased: " << shown;
        return rest;
      }
      if (++*draws == 1) *first_line = shown.substr(line_start, at - line_start);
    }
  }
  return rest + shown.substr(at);
}

class ProgressTest : public DriveTest {
 protected:
  void SetUp() override {
    DriveTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    tree.file("COMMAND.COM", 47845);
    tree.file("DOS/UTIL/FIND.EXE", 6770);
    tree.file("GAMES/TETRIS.EXE", 52000);
    tree.file("WORK/NOTES.TXT", 1234);
  }

  // Holds up the open of a directory of the drive for hold_ms; where no
  // hold can be had the test skips, and fails under CI.
  void hold_open(const std::string& dir, int hold_ms, std::unique_ptr<HeldOpen>* hold) {
    *hold = std::make_unique<HeldOpen>(tree.path(dir), hold_ms);
    if ((*hold)->error().empty()) return;
    if (running_under_ci()) {
      FAIL() << "no slow survey without a fanotify mark, which takes root: " << (*hold)->error();
    } else {
      GTEST_SKIP() << "no slow survey without a fanotify mark, which takes root: " << (*hold)->error();
    }
  }

  std::string drive_root() const { return std::filesystem::canonical(drive.path()).string(); }
};

TEST_F(ProgressTest, ShownDuringASlowSurveyAndGoneFromTheScreenAfterwards) {
  const std::vector<std::vector<std::string>> forms = {{}, {"OUT"}, {"-n", ".exe"}};
  for (const std::vector<std::string>& arguments : forms) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    TerminalSession plain;
    std::string error;
    ASSERT_TRUE(plain.start(plan(arguments), &error)) << error;
    if (arguments.size() == 2) {
      ASSERT_TRUE(plain.type("N"));
    }
    const std::string expected = plain.finish().out;

    std::unique_ptr<HeldOpen> hold;
    hold_open("GAMES", kHoldMs, &hold);
    if (IsSkipped() || HasFatalFailure()) return;
    TerminalSession session;
    ASSERT_TRUE(session.start(plan(arguments), &error)) << error;
    if (arguments.size() == 2) {
      ASSERT_TRUE(session.wait_for("(Y/N) ")) << session.shown();
      ASSERT_TRUE(session.type("N"));
    }
    const RunResult result = session.finish();
    EXPECT_TRUE(hold->was_held());
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_NE(result.out.find(kLineStart + drive_root() + ": "), std::string::npos) << result.out;
    int draws = 0;
    std::string first_line;
    EXPECT_EQ(without_progress(result.out, &draws, &first_line), expected);
    EXPECT_GE(draws, 1);
    // Drawn while the directories are read, it counts the files of those
    // read so far: the root's COMMAND.COM at least.
    EXPECT_EQ(first_line.find(" 0 files"), std::string::npos) << first_line;
    EXPECT_TRUE(session.terminal_restored());
  }
}

// Ctrl-C while the line shows: the line is erased before the run ends with
// the signal's status, and the listing named stays as it was, with nothing
// beside it. The line shows once GAMES has been read; the survey is then held
// up again below it.
TEST_F(ProgressTest, CtrlCWhileShownErasesItBeforeTheRunEnds) {
  tree.file("OUT", 11);
  tree.file("GAMES/CHESS/CHESS.EXE", 1000);
  const std::string old_listing = read_file(tree.path("OUT"));
  std::unique_ptr<HeldOpen> hold;
  hold_open("GAMES", kHoldMs, &hold);
  if (IsSkipped() || HasFatalFailure()) return;
  std::unique_ptr<HeldOpen> hold_below;
  hold_open("GAMES/CHESS", kLongHoldMs, &hold_below);
  if (IsSkipped() || HasFatalFailure()) return;
  TerminalSession session;
  std::string error;
  ASSERT_TRUE(session.start(plan({"OUT"}), &error)) << error;
  ASSERT_TRUE(session.wait_for(kLineStart)) << session.shown();
  ASSERT_TRUE(session.press("\x03"));
  const RunResult result = session.finish();
  EXPECT_EQ(result.exit_status, 130);
  // The terminal itself echoes the Ctrl-C, before or after the erasure.
  std::string shown = result.out;
  const std::size_t echo = shown.find("^C");
  if (echo != std::string::npos) shown.erase(echo, 2);
  EXPECT_TRUE(shown.ends_with(kEraseLine)) << result.out;
  int draws = 0;
  std::string first_line;
  EXPECT_EQ(without_progress(shown, &draws, &first_line), "\n");
  EXPECT_GE(draws, 1);
  EXPECT_TRUE(session.terminal_restored());
  EXPECT_EQ(read_file(tree.path("OUT")), old_listing);
  EXPECT_EQ(names_in(drive.path()), (Names{"COMMAND.COM", "DOS", "GAMES", "OUT", "WORK"}));
}

TEST_F(ProgressTest, NeverInAPipe) {
  const RunResult plain = run({});
  std::unique_ptr<HeldOpen> hold;
  hold_open("GAMES", kHoldMs, &hold);
  if (IsSkipped() || HasFatalFailure()) return;
  const RunResult result = run({});
  EXPECT_TRUE(hold->was_held());
  EXPECT_EQ(result.out, plain.out);
  EXPECT_EQ(result.err, "");
}

}  // namespace
