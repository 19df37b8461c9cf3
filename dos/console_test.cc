// Tests of the console: keys and lines from piped input, one line each,
// and from a pseudo-terminal in raw mode, with their echo.
#include "dos/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "dos/std_output.h"

namespace {

constexpr std::size_t kNameChars = 8;  // the sub-listing's file-name prompt

// ---- Piped input ----

// Runs body with input as piped standard input and a pipe as standard
// output; returns everything the body echoed.
std::string run_piped(const std::string& input, const std::function<void()>& body) {
  int in[2];
  int out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return "pipe failed";
  if (write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
    return "write failed";
  close(in[1]);
  std::fflush(stdout);
  const int saved_in = dup(0);
  const int saved_out = dup(1);
  dup2(in[0], 0);
  dup2(out[1], 1);
  close(in[0]);
  close(out[1]);
  std_flush();
  body();
  std_flush();
  dup2(saved_in, 0);
  dup2(saved_out, 1);
  close(saved_in);
  close(saved_out);
  std_flush();
  std::string echoed;
  char chunk[256];
  ssize_t got;
  while ((got = read(out[0], chunk, sizeof chunk)) > 0)
    echoed.append(chunk, static_cast<std::size_t>(got));
  close(out[0]);
  return echoed;
}

TEST(PipedConsoleTest, EachKeyTakesOneLine) {
  struct Case {
    std::string input;
    std::vector<int> keys;
    std::string echo;
  };
  const Case cases[] = {
      {"y\n", {'y'}, "y"},
      {"yes\nN\n", {'y', 'N'}, "yN"},  // the rest of a line goes with its key
      {"\n", {kEnterKey}, "\r"},
      {"\r\n", {kEnterKey}, "\r"},
      {"q", {'q'}, "q"},                // a last line without its end
      {"\xC3\xA9\n", {0x82}, "\x82"},   // UTF-8 is held as CP437, as typed on a terminal
      {"\x82\n", {'?'}, "?"},           // bytes that are no UTF-8 are no character
      {"", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    std::vector<int> keys;
    int after_end = 0;
    const std::string echo = run_piped(c.input, [&] {
      for (int key; (key = read_key_with_echo()) != kEndOfInput;) keys.push_back(key);
      after_end = read_key_with_echo();  // asked again, it must not wait
    });
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(after_end, kEndOfInput);
    EXPECT_EQ(echo, c.echo);
  }
}

TEST(PipedConsoleTest, EachLineIsCutToTheLimit) {
  struct Case {
    std::string input;
    std::vector<std::string> lines;
    std::string echo;
  };
  const Case cases[] = {
      {"name\n", {"name"}, "name\r"},
      {"toolongname\nnext\n", {"toolongn", "next"}, "toolongn\rnext\r"},
      {"\n", {""}, "\r"},
      {"a\r\nb", {"a", "b"}, "a\rb\r"},
      {"a\rb\n", {"a\rb"}, "a\rb\r"},              // a CR inside the line is text
      {"a\r\r\n", {"a\r"}, "a\r\r"},             // only the last CR belongs to the line end
      {"a\xE2\x82\xAC" "b\n", {"ab"}, "a\ab\r"},  // refused with a bell, as on a terminal
      {"", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    std::vector<std::string> lines;
    const std::string echo = run_piped(c.input, [&] {
      char line[kNameChars + 1];
      while (read_console_line(line, kNameChars)) lines.emplace_back(line);
    });
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(echo, c.echo);
  }
}

TEST(PipedConsoleTest, KeysAndLinesShareTheInput) {
  int key = 0;
  char line[kNameChars + 1] = {};
  int after = 0;
  const std::string echo = run_piped("y\nsave\n", [&] {
    key = read_key_with_echo();
    read_console_line(line, kNameChars);
    after = read_key_with_echo();
  });
  EXPECT_EQ(key, 'y');
  EXPECT_STREQ(line, "save");
  EXPECT_EQ(after, kEndOfInput);
  EXPECT_EQ(echo, "ysave\r");
}

TEST(PipedConsoleTest, PromptIsOutBeforeTheReadWaits) {
  int in[2];
  int out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[1]);
    close(out[0]);
    std_flush();
    std_printf("Question? ");
    _exit(read_key_with_echo() == 'y' ? 0 : 1);
  }
  close(in[0]);
  close(out[1]);
  // No answer is given until the question has been seen.
  std::string shown;
  char chunk[64];
  pollfd ready{out[0], POLLIN, 0};
  while (shown.size() < 10 && poll(&ready, 1, 5000) > 0) {
    const ssize_t got = read(out[0], chunk, sizeof chunk);
    if (got <= 0) break;
    shown.append(chunk, static_cast<std::size_t>(got));
  }
  EXPECT_EQ(shown, "Question? ");
  EXPECT_EQ(write(in[1], "y\n", 2), 2);
  close(in[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  close(out[0]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// ---- Terminal input ----

struct TerminalRun {
  std::string shown;   // what the terminal received from the program
  std::string result;  // what the body reported
  bool is_restored = false;
};

bool is_raw_now(int master_fd) {
  struct termios mode;
  return tcgetattr(master_fd, &mode) == 0 && (mode.c_lflag & ICANON) == 0;
}

bool same_mode(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

void wait_until_raw(int master_fd) {
  for (int i = 0; i < 5000 && !is_raw_now(master_fd); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::string read_all(int fd) {
  std::string all;
  char chunk[256];
  pollfd ready{fd, POLLIN, 0};
  while (poll(&ready, 1, 5000) > 0) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got <= 0) break;  // EIO once the child has gone
    all.append(chunk, static_cast<std::size_t>(got));
  }
  return all;
}

[[noreturn]] void run_child(int result_fd, std::string (*body)()) {
  signal(SIGHUP, SIG_IGN);
  struct termios before;
  tcgetattr(0, &before);
  const std::string result = body();
  struct termios after;
  const bool is_restored = tcgetattr(0, &after) == 0 && same_mode(before, after);
  const std::string report = (is_restored ? "R" : "-") + result;
  if (write(result_fd, report.data(), report.size()) < 0) _exit(2);
  _exit(0);
}

// Runs body in a child whose standard input and output are a terminal, and
// types keys once the body has put the terminal in raw mode. With no keys
// the terminal hangs up instead.
TerminalRun run_on_terminal(const std::string& keys, std::string (*body)()) {
  TerminalRun run;
  int result_pipe[2];
  if (pipe(result_pipe) != 0) return run;
  std::fflush(stdout);
  int master_fd = -1;
  const pid_t pid = forkpty(&master_fd, nullptr, nullptr, nullptr);
  if (pid == 0) {
    close(result_pipe[0]);
    run_child(result_pipe[1], body);
  }
  close(result_pipe[1]);
  if (pid < 0) return run;
  wait_until_raw(master_fd);
  if (keys.empty()) {
    close(master_fd);
  } else {
    EXPECT_EQ(write(master_fd, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    run.shown = read_all(master_fd);
    close(master_fd);
  }
  const std::string report = read_all(result_pipe[0]);
  close(result_pipe[0]);
  if (report.empty()) kill(pid, SIGKILL);  // it hangs: do not let the test hang too
  waitpid(pid, nullptr, 0);
  if (report.empty()) return run;
  run.is_restored = report[0] == 'R';
  run.result = report.substr(1);
  return run;
}

std::string key_body() {
  const int key = read_key_with_echo();
  return std::to_string(key);
}

std::string line_body() {
  char line[kNameChars + 1];
  if (!read_console_line(line, kNameChars)) return "end of input";
  return line;
}

TEST(TerminalConsoleTest, KeyIsEchoedInRawMode) {
  struct Case {
    const char* name;
    std::string keys;
    int key;
    std::string shown;
  };
  const Case cases[] = {
      {"letter", "y", 'y', "y"},
      {"Enter echoes CR alone", "\r", kEnterKey, "\r"},
      {"a CP437 letter in UTF-8", "\xC3\xA9", 0x82, "\xC3\xA9"},
      {"a character CP437 lacks", "\xE2\x82\xAC", '?', "?"},
      {"an arrow key", "\x1b[A", 0x1B, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TerminalRun run = run_on_terminal(c.keys, key_body);
    EXPECT_EQ(run.result, std::to_string(c.key));
    EXPECT_EQ(run.shown, c.shown);
    EXPECT_TRUE(run.is_restored);
  }
}

TEST(TerminalConsoleTest, LineIsEditedInRawMode) {
  struct Case {
    const char* name;
    std::string keys;
    std::string line;
    std::string shown;
  };
  const Case cases[] = {
      {"plain", "name\r", "name", "name\r"},
      {"Backspace and Delete", "abc\x08\x7f" "d\r", "ad", "abc\b \b\b \bd\r"},
      {"Backspace on nothing", "\x08x\r", "x", "x\r"},
      {"bell past the limit", "123456789\r", "12345678", "12345678\a\r"},
      {"a CP437 letter in UTF-8", "caf\xC3\xA9\r", "caf\x82", "caf\xC3\xA9\r"},
      {"a character CP437 lacks", "a\xE2\x82\xAC" "b\r", "ab", "a\ab\r"},
      {"arrow keys and controls", "\x1b[D\x01z\x1bOB\r", "z", "z\r"},
      {"empty", "\r", "", "\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TerminalRun run = run_on_terminal(c.keys, line_body);
    EXPECT_EQ(run.result, c.line);
    EXPECT_EQ(run.shown, c.shown);
    EXPECT_TRUE(run.is_restored);
  }
}

TEST(TerminalConsoleTest, HangupIsEndOfInput) {
  EXPECT_EQ(run_on_terminal("", key_body).result, std::to_string(kEndOfInput));
  EXPECT_EQ(run_on_terminal("", line_body).result, "end of input");
}

}  // namespace
