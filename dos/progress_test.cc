// Tests of the progress line on a pseudo-terminal of its own, timed by a
// fake clock: when it shows, how often, what it says and its erasure.
#include "dos/progress.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "dos/dos_host.h"
#include "dos/find_entry.h"
#include "dos/host_calls.h"
#include "scoped_host_calls.h"

namespace {

std::int64_t fake_now_ms = 0;
std::int64_t fake_clock() { return fake_now_ms; }

constexpr std::uint8_t kTreeMask = kTreeSearchMask;
constexpr std::uint8_t kFileMask = kFileSearchMask;

// A directory holding three files, one of them hidden and one a link (a
// system file), which the search for directories never finds, beside a
// directory and a hidden one.
const ListedEntry kThreeFiles[] = {
    {0, 0, 0, ATTR_DIRECTORY, "."},
    {0, 0, 0, ATTR_DIRECTORY, ".."},
    {0, 0, 0, ATTR_DIRECTORY, "SUB"},
    {0, 0, 0, ATTR_DIRECTORY | ATTR_HIDDEN, "GIT~1"},
    {512, 0, 0, ATTR_ARCHIVE, "A.TXT"},
    {1, 0, 0, ATTR_ARCHIVE | ATTR_HIDDEN, "BASHRC~1"},
    {9, 0, 0, ATTR_SYSTEM, "LINK"},
};
const DirListing kListingOfThreeFiles = {kThreeFiles, 7};
const DirListing kEmptyListing = {kThreeFiles, 2};  // "." and ".." only

// A terminal of its own for the line, and the fake clock, for one test.
class ProgressTest : public ::testing::Test {
 protected:
  void open_terminal(unsigned short columns) {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = columns;
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &size), 0);
    fcntl(master_, F_SETFL, O_NONBLOCK);
  }
  void SetUp() override {
    fake_now_ms = 0;
    host_calls.clock_ms = fake_clock;
  }
  void TearDown() override {
    disable_progress();
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }

  // What reached the terminal since the last call.
  std::string shown() {
    std::string text;
    char buffer[1024];
    pollfd ready = {master_, POLLIN, 0};
    while (poll(&ready, 1, 50) > 0) {
      const ssize_t got = read(master_, buffer, sizeof buffer);
      if (got <= 0) break;
      text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
  }

  void search_at(std::int64_t now_ms, std::uint8_t mask = kTreeMask,
                 const DirListing& listing = kListingOfThreeFiles) {
    fake_now_ms = now_ms;
    note_search_started(mask, listing);
  }

  int master_ = -1;
  int slave_ = -1;
  ScopedHostCalls host_calls_;
};

TEST_F(ProgressTest, FirstAfterASecondThenAtMostTenTimesASecondThenErasedOnce) {
  open_terminal(80);
  enable_progress_on(slave_, "/srv/data");
  search_at(5000);  // the survey starts
  search_at(5999);
  EXPECT_EQ(shown(), "");
  search_at(6000);  // each directory read counts its files at once
  EXPECT_EQ(shown(), "\r\x1b[KSurveying /srv/data: 3 directories, 9 files");
  search_at(6099);
  EXPECT_EQ(shown(), "");

  fake_now_ms = 6200;
  for (int i = 0; i < 63; ++i) note_entry_found();
  EXPECT_EQ(shown(), "");
  note_entry_found();  // every 64th entry looks at the clock
  EXPECT_EQ(shown(), "\r\x1b[KSurveying /srv/data: 4 directories, 12 files");
  search_at(6250, kFileMask);  // the file pass finds what was counted already
  EXPECT_EQ(shown(), "");
  fake_now_ms = 6300;
  for (int i = 0; i < 64; ++i) note_entry_found();
  EXPECT_EQ(shown(), "\r\x1b[KSurveying /srv/data: 4 directories, 12 files");

  erase_progress();
  EXPECT_EQ(shown(), "\r\x1b[K");
  erase_progress();
  EXPECT_EQ(shown(), "");
}

TEST_F(ProgressTest, NothingWithoutASlowSurveyOrOnceDisabled) {
  open_terminal(80);
  enable_progress_on(slave_, "/");
  search_at(0);
  for (int i = 0; i < 1000; ++i) note_entry_found();
  erase_progress();
  EXPECT_EQ(shown(), "");
  disable_progress();
  search_at(2000);
  search_at(3000);
  EXPECT_EQ(shown(), "");
}

// The root is text from outside: it must never drive the terminal, and the
// line must fit on one row of it.
TEST_F(ProgressTest, TheRootIsShownSafelyAndTheLineFitsTheTerminal) {
  const struct {
    std::string root;
    unsigned short columns;
    std::string line;
  } cases[] = {
      {"/home/m\xC3\xBCller", 80, "Surveying /home/m\xC3\xBCller: 1 directory, 0 files"},
      {"/tmp/a\nb\x1b[31m\x7F", 80, "Surveying /tmp/a?b?[31m?: 1 directory, 0 files"},
      {"/x\xFF\xC2\x9B", 80, "Surveying /x??: 1 directory, 0 files"},  // not UTF-8; a C1 control
      {"/very/long/path/to/the/data", 40, "Surveying ...data: 1 directory, 0 files"},
      {"/very/long/\xC3\xBC\xC3\xBC", 38, "Surveying ...\xC3\xBC: 1 directory, 0 files"},
      {"/srv", 20, "Surveying /srv: 1 d"},
      {"", 80, "Surveying C:\\: 1 directory, 0 files"},  // a root without a path
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root);
    open_terminal(c.columns);
    enable_progress_on(slave_, c.root);
    search_at(0, kTreeMask, kEmptyListing);
    fake_now_ms = 1000;
    for (int i = 0; i < 64; ++i) note_entry_found();
    EXPECT_EQ(shown(), "\r\x1b[K" + c.line);
    disable_progress();
    close(master_);
    close(slave_);
    master_ = slave_ = -1;
  }
}

}  // namespace
