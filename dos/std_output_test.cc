// Tests of standard output: redirection into a DOS text file and back, its
// failures, and CP437 shown as UTF-8 on a terminal.
#include "dos/std_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "dos/console.h"
#include "dos/host_calls.h"
#include "scoped_host_calls.h"
#include "temp_dir.h"

namespace {

constexpr int kStdOut = 1;

// Makes fd the process's standard output for one scope, so that the
// console a test writes to is a file or terminal it can read back.
class StdoutSwap {
 public:
  explicit StdoutSwap(int fd) {
    std::fflush(stdout);
    saved_ = dup(kStdOut);
    dup2(fd, kStdOut);
    std_flush();  // the program looks at its new standard output afresh
  }
  ~StdoutSwap() {
    std_flush();
    dup2(saved_, kStdOut);
    close(saved_);
    std_flush();
  }
  StdoutSwap(const StdoutSwap&) = delete;
  StdoutSwap& operator=(const StdoutSwap&) = delete;

 private:
  int saved_;
};

// The lowest free descriptor: unchanged when nothing leaked.
int lowest_free_fd() {
  const int fd = dup(0);
  close(fd);
  return fd;
}

class StdOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    console_path_ = dir_ / "console";
    console_fd_ = open(console_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(console_fd_, 0);
  }
  void TearDown() override { close(console_fd_); }
  std::string console() const { return read_file(console_path_); }

  TempDir dir_;
  std::string console_path_;
  int console_fd_ = -1;
  ScopedHostCalls host_calls_;
};

TEST_F(StdOutputTest, RedirectWritesADosTextFileAndRestoresTheConsole) {
  const std::string listing = dir_ / "LISTING";
  const int listing_fd = open(listing.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  int saved = -1;
  bool is_restored = false;
  std::string error;
  {
    const StdoutSwap swap(console_fd_);
    std_printf("before \x82\n");
    clear_screen();  // a file is no screen: nothing to clear
    saved = redirect_std_output(listing_fd, listing.c_str(), &error);
    std_printf("%s\n", "Line 1");
    std_write("\x82\n", 2);
    for (int i = 0; i < 100000; ++i) std_write("x\n", 2);  // past the buffer
    // One text larger than the buffer after those, and lines after it.
    const std::string large = std::string(150000, 'y') + "\n" + std::string(150000, 'z');
    std_write(large.data(), large.size());
    for (int i = 0; i < 50000; ++i) std_write_line("line\n", 5);
    std_printf("end");
    is_restored = restore_std_output(saved, &error);
    std_printf("after\n");
  }
  EXPECT_GT(saved, 2);
  EXPECT_TRUE(is_restored) << error;
  EXPECT_EQ(console(), "before \x82\nafter\n");
  std::string expected = "Line 1\r\n\x82\r\n";
  for (int i = 0; i < 100000; ++i) expected += "x\r\n";
  expected += std::string(150000, 'y') + "\r\n" + std::string(150000, 'z');
  for (int i = 0; i < 50000; ++i) expected += "line\r\n";
  EXPECT_EQ(read_file(listing), expected + "end");
  // The file is the caller's: still open, to be read back or put in place.
  EXPECT_EQ(close(listing_fd), 0);
}

TEST_F(StdOutputTest, RedirectThatFailsLeavesTheConsoleAsItWas) {
  struct Case {
    const char* name;
    int handle;
    int (*dup_hook)(int);
    std::string error;
  };
  const std::string listing = dir_ / "LISTING";
  const int listing_fd = open(listing.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  const Case cases[] = {
      {"no file", -1, ::dup, "cannot create listing file " + listing + ": Bad file descriptor"},
      {"cannot duplicate", listing_fd,
       [](int) {
         errno = EMFILE;
         return -1;
       },
       "cannot duplicate standard output: Too many open files"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(ftruncate(console_fd_, 0), 0);
    lseek(console_fd_, 0, SEEK_SET);
    const int free_fd = lowest_free_fd();
    host_calls.dup = c.dup_hook;
    int saved = 0;
    std::string error;
    {
      const StdoutSwap swap(console_fd_);
      std_printf("before ");
      saved = redirect_std_output(c.handle, listing.c_str(), &error);
      std_printf("after");
    }
    EXPECT_EQ(saved, -1);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(console(), "before after");
    EXPECT_EQ(read_file(listing), "");
    EXPECT_EQ(lowest_free_fd(), free_fd);
  }
  close(listing_fd);
}

TEST_F(StdOutputTest, AFullDiskIsReportedAtRestore) {
  const int full_fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
  int saved = -1;
  bool is_restored = true;
  std::string error;
  {
    const StdoutSwap swap(console_fd_);
    saved = redirect_std_output(full_fd, "/dev/full", &error);
    std_printf("a listing line\n");
    is_restored = restore_std_output(saved, &error);
    std_printf("console again");
  }
  EXPECT_GT(saved, 2);
  EXPECT_FALSE(is_restored);
  EXPECT_EQ(error, "cannot write listing file /dev/full: No space left on device");
  EXPECT_EQ(console(), "console again");
  close(full_fd);
}

// Whatever the master side of a terminal has received, waiting a little
// for it to arrive.
std::string read_terminal(int master_fd, std::size_t expected_length) {
  std::string shown;
  char chunk[256];
  pollfd ready{master_fd, POLLIN, 0};
  while (shown.size() < expected_length && poll(&ready, 1, 2000) > 0) {
    const ssize_t got = read(master_fd, chunk, sizeof chunk);
    if (got <= 0) break;
    shown.append(chunk, static_cast<std::size_t>(got));
  }
  return shown;
}

// Once made, a file is written through its handle alone: a name swapped for
// a link meanwhile leads the listing nowhere else.
TEST_F(StdOutputTest, RedirectWritesThroughTheHandleNotTheName) {
  const std::string listing = dir_ / "LISTING";
  const int listing_fd = open(listing.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  write_file(dir_ / "VICTIM", "the user's");
  ASSERT_EQ(unlink(listing.c_str()), 0);
  ASSERT_EQ(symlink((dir_ / "VICTIM").c_str(), listing.c_str()), 0);
  std::string error;
  bool is_restored = false;
  {
    const StdoutSwap swap(console_fd_);
    const int saved = redirect_std_output(listing_fd, listing.c_str(), &error);
    std_printf("listing\n");
    is_restored = restore_std_output(saved, &error);
  }
  EXPECT_TRUE(is_restored) << error;
  EXPECT_EQ(read_file(dir_ / "VICTIM"), "the user's");
  char written[16] = {};
  EXPECT_EQ(pread(listing_fd, written, sizeof written - 1, 0), 9);
  EXPECT_STREQ(written, "listing\r\n");
  close(listing_fd);
}

// Text from outside shows its control bytes as glyphs on a terminal, and
// reaches a file unchanged.
TEST_F(StdOutputTest, ForeignTextKeepsItsBytesOffATerminal) {
  {
    const StdoutSwap swap(console_fd_);
    std_write_foreign("A\x1b[2J\t\x82\n", 8);
  }
  EXPECT_EQ(console(), "A\x1b[2J\t\x82\n");
}

TEST(StdOutputTerminalTest, ShowsCp437AsUtf8AndClearsTheScreen) {
  int master_fd = -1;
  int slave_fd = -1;
  ASSERT_EQ(openpty(&master_fd, &slave_fd, nullptr, nullptr, nullptr), 0);
  bool is_terminal = false;
  {
    const StdoutSwap swap(slave_fd);
    is_terminal = std_output_is_terminal();
    std_write("\xE4 caf\x82\n", 7);
    clear_screen();
  }
  const std::string expected = "\xCE\xA3 caf\xC3\xA9\r\n\x1b[H\x1b[2J";  // the terminal adds the CR
  EXPECT_TRUE(is_terminal);
  EXPECT_EQ(read_terminal(master_fd, expected.size()), expected);
  close(slave_fd);
  close(master_fd);
}

}  // namespace
