// The console's input side: single keys and edited lines, from a terminal
// in raw mode or from piped input one line at a time, and the screen clear.
//
// Sections: input buffer; terminal mode; terminal characters; echo; keys
// and lines.
#include "dos/console.h"

#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <string>

#include "base/cp437.h"
#include "base/handle_io.h"
#include "base/process.h"
#include "dos/std_output.h"

namespace {

constexpr int kStdIn = 0;
constexpr int kStdOut = 1;
constexpr int kNotInCp437 = -2;  // a typed character the console cannot hold
constexpr int kEscape = 0x1B;
constexpr int kBackspace = 0x08;
constexpr int kDelete = 0x7F;
constexpr int kUnknownKey = '?';  // what DOS shows for a character it lacks

// ---- Input buffer ----

// One reader for keys and lines alike, so that input typed or piped ahead
// is never lost between a question and the next.
unsigned char in_buffer[4096];
std::size_t in_pos = 0;
std::size_t in_len = 0;

// The next input byte, or kEndOfInput. End of input is not remembered: a
// terminal may deliver more after it, and a pipe just says so again.
int read_byte() {
  if (in_pos == in_len) {
    const ssize_t got = read_retrying(kStdIn, reinterpret_cast<char*>(in_buffer), sizeof in_buffer);
    if (got <= 0) return kEndOfInput;
    in_pos = 0;
    in_len = static_cast<std::size_t>(got);
  }
  return in_buffer[in_pos++];
}

void unread_byte() { --in_pos; }

// The next byte only if it has already arrived.
int buffered_byte() { return in_pos < in_len ? in_buffer[in_pos++] : kEndOfInput; }

// ---- Terminal mode ----

// What a signal handler reads here is atomic, since a handler may run on any
// thread of the process, the host's too; the modes are set before is_raw.
struct termios saved_termios;
struct termios raw_termios;
std::atomic<bool> is_raw{false};
// A question waits for its answer while its prompt stands on a terminal.
std::atomic<bool> is_question_on_terminal{false};
static_assert(std::atomic<bool>::is_always_lock_free, "safe in a signal handler");

// Puts the terminal back as it was before the first raw read.
void restore_terminal() {
  if (is_raw.exchange(false)) tcsetattr(kStdIn, TCSANOW, &saved_termios);
}

// Gives the terminal its modes from before the first raw read while a read
// waits on it, for the time the program is stopped (Ctrl-Z).
void pause_raw_mode() {
  if (is_raw.load()) tcsetattr(kStdIn, TCSANOW, &saved_termios);
}

// Makes the terminal raw again if a read waits on it, after a stop has given
// the terminal back to the shell.
void resume_raw_mode() {
  if (is_raw.load()) tcsetattr(kStdIn, TCSANOW, &raw_termios);
}

// The terminal given back at the end of the run; after Ctrl-C or Ctrl-\ a
// question that waits has its line ended as well, so that whatever is shown
// next (the shell's prompt) starts on a line of its own.
void put_terminal_back(int signal_number) {
  restore_terminal();
  if ((signal_number == SIGINT || signal_number == SIGQUIT) && is_question_on_terminal.load())
    write_all(kStdOut, "\n", 1);
}

constexpr ProcessDuties kTerminalDuties = {put_terminal_back, pause_raw_mode, resume_raw_mode};

// Raw for the length of one read only: between questions, and if the
// process is killed outright, the terminal is the user's as it was.
class RawMode {
 public:
  explicit RawMode(bool is_wanted) {
    register_duties(&kTerminalDuties);
    is_question_on_terminal.store(std_output_is_terminal());
    if (!is_wanted || tcgetattr(kStdIn, &saved_termios) != 0) return;
    raw_termios = saved_termios;
    // Enter must arrive as CR, as DOS reads it. ISIG stays, so that Ctrl-C
    // still interrupts; output processing stays, so "\n" still starts a line.
    raw_termios.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | ISTRIP | IXON);
    raw_termios.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
    raw_termios.c_cc[VMIN] = 1;
    raw_termios.c_cc[VTIME] = 0;
    is_raw.store(true);  // first, so an interrupt during the switch still restores
    tcsetattr(kStdIn, TCSANOW, &raw_termios);
  }
  ~RawMode() {
    restore_terminal();
    is_question_on_terminal.store(false);
  }
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;
};

// ---- Terminal characters ----

// Function and arrow keys send escape sequences; they arrive in one piece,
// so only bytes already read belong to the sequence.
void skip_escape_sequence() {
  int c = buffered_byte();
  if (c != '[' && c != 'O') {
    if (c != kEndOfInput) unread_byte();
    return;
  }
  while ((c = buffered_byte()) != kEndOfInput && c >= 0x20 && c <= 0x3F) {
  }
  if (c != kEndOfInput && (c < 0x40 || c > 0x7E)) unread_byte();
}

// The terminal types UTF-8; the console holds CP437 bytes. Only the bytes
// that continue the sequence are taken; any other is left for the next read.
int read_utf8_char(int lead) {
  char sequence[4] = {static_cast<char>(lead)};
  const std::size_t length = utf8_sequence_length(static_cast<unsigned char>(lead));
  if (length == 0) return kNotInCp437;
  for (std::size_t i = 1; i < length; ++i) {
    const int c = read_byte();
    if (c == kEndOfInput) return kNotInCp437;
    if ((c & 0xC0) != 0x80) {
      unread_byte();
      return kNotInCp437;
    }
    sequence[i] = static_cast<char>(c);
  }
  char32_t code_point = 0;
  if (decode_utf8(std::string_view(sequence, length), &code_point) == 0) return kNotInCp437;
  const unsigned char byte = unicode_to_cp437(code_point);
  return byte != 0 ? byte : kNotInCp437;
}

// One typed character: a CP437 byte, kEnterKey, kEscape for any escape
// sequence, kNotInCp437, or kEndOfInput.
int read_terminal_char() {
  const int c = read_byte();
  if (c == '\r' || c == '\n') return kEnterKey;
  if (c == kEscape) skip_escape_sequence();
  if (c >= 0x80) return read_utf8_char(c);
  return c;
}

// ---- Echo ----

bool is_printing(int c) { return c >= 0x20 && c != kDelete; }

// Control characters are not echoed: sent to a terminal they would move the
// cursor or start an escape sequence of their own.
void echo(int key) {
  if (key == kEnterKey) {
    std_write("\r", 1);
  } else if (is_printing(key)) {
    const char c = static_cast<char>(key);
    std_write(&c, 1);
  }
}

// ---- Keys and lines ----

int read_terminal_key() {
  const int key = read_terminal_char();
  return key == kNotInCp437 ? kUnknownKey : key;
}

// The next character of a piped line as the console holds it: UTF-8 input
// becomes CP437, as typed on a terminal; kNotInCp437 for what CP437 lacks.
int read_piped_char() {
  const int c = read_byte();
  return c < 0x80 ? c : read_utf8_char(c);
}

// One piped line: at most max_chars characters of it are kept and echoed,
// the rest skipped. A character CP437 lacks is refused with a bell, as a
// terminal line refuses it, or taken as kUnknownKey, as a terminal key is.
// Returns the number kept, or -1 when input ended before the line began.
int read_piped_line(char* buffer, std::size_t max_chars, bool is_refusing, std::string* echoed) {
  std::size_t kept = 0;
  const auto keep = [&](int c) {
    if (kept == max_chars) return;
    buffer[kept++] = static_cast<char>(c);
    *echoed += static_cast<char>(c);
  };
  bool is_cr_pending = false;  // a CR just before the line end belongs to it
  int c = read_piped_char();
  if (c == kEndOfInput) return -1;
  for (; c != kEndOfInput && c != '\n'; c = read_piped_char()) {
    if (is_cr_pending) keep('\r');
    is_cr_pending = c == '\r';
    if (is_cr_pending) continue;
    if (c == kNotInCp437 && is_refusing) {
      if (kept < max_chars) *echoed += '\a';
      continue;
    }
    keep(c == kNotInCp437 ? kUnknownKey : c);
  }
  return static_cast<int>(kept);
}

int read_piped_key() {
  char first = 0;
  std::string echoed;
  const int kept = read_piped_line(&first, 1, false, &echoed);
  if (kept < 0) return kEndOfInput;
  return kept == 0 ? kEnterKey : static_cast<unsigned char>(first);
}

bool read_terminal_line(char* buffer, std::size_t max_chars) {
  std::size_t length = 0;
  for (;;) {
    const int c = read_terminal_char();
    if (c == kEndOfInput) return false;
    if (c == kEnterKey) break;
    if (c == kBackspace || c == kDelete) {
      if (length == 0) continue;
      --length;
      std_write("\b \b", 3);
    } else if (c == kNotInCp437 || (is_printing(c) && length == max_chars)) {
      std_write("\a", 1);
    } else if (is_printing(c)) {
      buffer[length++] = static_cast<char>(c);
      echo(c);
    }
  }
  buffer[length] = '\0';
  echo(kEnterKey);
  return true;
}

bool is_terminal_input() { return isatty(kStdIn) != 0; }

}  // namespace

// Raw mode comes before the flush: once a buffered prompt is out, a key
// typed in answer must already find the terminal raw, or the terminal
// would echo it too.
int read_key_with_echo() {
  const bool is_terminal = is_terminal_input();
  const RawMode raw(is_terminal);
  std_flush();
  const int key = is_terminal ? read_terminal_key() : read_piped_key();
  if (key != kEndOfInput) echo(key);
  return key;
}

bool read_console_line(char* buffer, std::size_t max_chars) {
  const bool is_terminal = is_terminal_input();
  const RawMode raw(is_terminal);
  std_flush();
  if (is_terminal) return read_terminal_line(buffer, max_chars);
  std::string echoed;
  const int kept = read_piped_line(buffer, max_chars, true, &echoed);
  if (kept < 0) return false;
  buffer[kept] = '\0';
  std_write(echoed.data(), echoed.size());
  echo(kEnterKey);
  return true;
}

void clear_screen() {
  if (std_output_is_terminal()) std_write("\x1b[H\x1b[2J", 7);
}
