// --help and --version as the first argument: answered at once, surveying
// nothing and making nothing; every other spelling reads as a listing name,
// as it always did.
#include <filesystem>
#include <sstream>

#include "e2e/drive_test.h"

#ifndef KESTU_VERSION
#error "KESTU_VERSION must be the project's version"
#endif

namespace {

class HelpAndVersionTest : public DriveTest {
 protected:
  void SetUp() override {
    DriveTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    tree.file("COMMAND.COM", 512);
  }
};

// A survey would begin with a blank line and end with the grand total.
TEST_F(HelpAndVersionTest, AnsweredWithoutASurvey) {
  const struct {
    std::vector<std::string> arguments;
    std::string starts;
  } cases[] = {
      {{"--version"}, "kestu " KESTU_VERSION "\n"},
      {{"--version", "OUT", "-n", "COM"}, "kestu " KESTU_VERSION "\n"},
      {{"--help"}, "Usage: kestu [NAME]\n"},
      {{"--help", "-n"}, "Usage: kestu [NAME]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const RunResult result = run(c.arguments, "Y\nY\n");
    EXPECT_TRUE(result.out.starts_with(c.starts)) << result.out;
    EXPECT_EQ(result.out.find("TOTAL BYTES"), std::string::npos);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(names_in(drive.path()), (Names{"COMMAND.COM"}));
  }
  EXPECT_EQ(run({"--version"}).out, "kestu " KESTU_VERSION "\n");
}

TEST_F(HelpAndVersionTest, HelpNamesTheFormsTheDriveAndWhereToReadMore) {
  const std::string help = run({"--help"}).out;
  for (const char* part : {"kestu NAME -n MASK", "kestu -n MASK", "kestu-dir [--names] [--hidden] DIR", "253",
                           "130", "man kestu", "mount", "KESTU_NAMES=1"}) {
    EXPECT_NE(help.find(part), std::string::npos) << part;
  }
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) EXPECT_LT(line.size(), 80u) << line;
}

// On a terminal the help is text to scroll back to: no screen clear.
TEST_F(HelpAndVersionTest, HelpOnATerminalKeepsTheScreen) {
  TerminalSession session;
  std::string error;
  ASSERT_TRUE(session.start(plan({"--help"}), &error)) << error;
  const RunResult result = session.finish();
  EXPECT_TRUE(result.out.starts_with("Usage: kestu")) << result.out;
  EXPECT_EQ(result.exit_status, 0);
}

// Other spellings, and the options anywhere but first, are the command line
// of old: a listing name, or an ignored argument.
TEST_F(HelpAndVersionTest, OtherSpellingsAreListingNamesAsBefore) {
  const std::string listing_start = "\r\n\r\nROOT        \t 0000512\r\n";
  for (const char* name : {"-h", "-V", "--HELP", "--Version", "-help", "--versions"}) {
    SCOPED_TRACE(name);
    const RunResult result = run({name});
    EXPECT_EQ(result.out, "\n");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_TRUE(read_file(tree.path(name)).starts_with(listing_start));
    std::filesystem::remove(tree.path(name));
  }
  const RunResult late = run({"OUT", "--help"});
  EXPECT_EQ(late.out, "\n");
  EXPECT_TRUE(read_file(tree.path("OUT")).starts_with(listing_start));
}

}  // namespace
