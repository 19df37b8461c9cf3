// The standard-output sink every line of the program goes through: the
// console (a terminal, a pipe or a file the shell opened), or the listing
// file standard output was redirected into.
//
// Sections: state; writing out; the listing file; the console; redirection.
#include "dos/std_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/cp437.h"
#include "base/format_text.h"
#include "base/handle_io.h"
#include "base/process.h"
#include "dos/host_calls.h"
#include "dos/progress.h"

// ---- State ----

namespace {

constexpr int kStdOut = 1;

enum class Sink {
  kUnknown,   // the console, not looked at since the last flush
  kTerminal,  // the console, a terminal: shown at once, CP437 as UTF-8
  kPlain,     // the console, a pipe or file: bytes unchanged, buffered
  kListing,   // redirected into a DOS text file: CR LF, buffered
};

Sink sink = Sink::kUnknown;

// While redirected this holds the listing, the one output of a run that
// can run to millions of lines: large enough that a write is rare next to
// the lines, and no larger, as every page of it is held once written.
char out_buffer[1 << 16];
std::size_t out_length = 0;

std::string console_error;  // first failed write to the console
std::string listing_error;  // first failed write to the listing file
std::string listing_path;  // the file redirected into, as messages name it
OutputWatcher* listing_watcher = nullptr;  // sees what goes into that file

// ---- Writing out ----

void write_out(const char* data, std::size_t length) {
  erase_progress();
  std::string* error = sink == Sink::kListing ? &listing_error : &console_error;
  // Once a write has failed the output is incomplete anyway; the first
  // reason is the one worth reporting.
  if (!error->empty()) return;
  if (!write_all(kStdOut, data, length))
    *error = std::strerror(errno);
  else if (sink == Sink::kListing && listing_watcher != nullptr)
    listing_watcher->written(data, length);
}

void flush_buffer() {
  const std::size_t length = out_length;
  out_length = 0;
  if (length > 0) write_out(out_buffer, length);
}

void append(const char* data, std::size_t length) {
  if (out_length + length > sizeof out_buffer) flush_buffer();
  if (length >= sizeof out_buffer) {
    write_out(data, length);
    return;
  }
  std::memcpy(out_buffer + out_length, data, length);
  out_length += length;
}

// ---- The listing file ----

// Appends a run of text with no line end in it, then CR LF when it ends a
// line. A listing is written a line at a time, millions of them: a run
// that fits the buffer is copied into it at once.
void append_run(const char* text, std::size_t run, bool ends_line) {
  if (run + 2 > sizeof out_buffer) {
    append(text, run);
    if (ends_line) append("\r\n", 2);
    return;
  }
  if (run + 2 > sizeof out_buffer - out_length) flush_buffer();
  std::memcpy(out_buffer + out_length, text, run);
  out_length += run;
  if (ends_line) {
    out_buffer[out_length++] = '\r';
    out_buffer[out_length++] = '\n';
  }
}

void append_with_crlf(const char* text, std::size_t length) {
  while (length > 0) {
    const auto* line_end = static_cast<const char*>(std::memchr(text, '\n', length));
    const std::size_t run = line_end != nullptr ? static_cast<std::size_t>(line_end - text) : length;
    append_run(text, run, line_end != nullptr);
    if (line_end == nullptr) return;
    text += run + 1;
    length -= run + 1;
  }
}

// ---- The console ----

// Whether standard output is a terminal is asked again after every flush,
// so that a new standard output (restored, or given by a test) is noticed
// before the next prompt.
Sink console_sink() {
  if (sink == Sink::kUnknown) sink = isatty(kStdOut) ? Sink::kTerminal : Sink::kPlain;
  return sink;
}

// Tab and the line ends only lay text out; every other control byte, and
// DEL, can make a terminal do something.
bool is_terminal_control(unsigned char byte) {
  return (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') || byte == 0x7F;
}

// The console speaks code page 437; a terminal here speaks UTF-8. Text from
// outside the program shows its control bytes as their glyphs, as the DOS
// screen did, so that it cannot move the cursor or send the terminal orders.
void write_to_terminal(const char* text, std::size_t length, bool is_foreign) {
  char chunk[4096];
  std::size_t used = 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (used + 4 > sizeof chunk) {
      write_out(chunk, used);
      used = 0;
    }
    const auto byte = static_cast<unsigned char>(text[i]);
    if (is_foreign && is_terminal_control(byte))
      used += cp437_glyph_to_utf8(byte, chunk + used);
    else if (byte < 0x80)
      chunk[used++] = static_cast<char>(byte);
    else
      used += cp437_to_utf8(byte, chunk + used);
  }
  write_out(chunk, used);
}

void write_console(const char* text, std::size_t length, bool is_foreign) {
  if (sink == Sink::kListing) {
    append_with_crlf(text, length);
    return;
  }
  if (console_sink() == Sink::kTerminal)
    write_to_terminal(text, length, is_foreign);
  else
    append(text, length);
}

}  // namespace

void std_write(const char* text, std::size_t length) { write_console(text, length, false); }

void std_write_line(const char* line, std::size_t length) {
  if (sink == Sink::kListing && length > 0 && line[length - 1] == '\n')
    append_run(line, length - 1, true);
  else
    std_write(line, length);
}

void std_write_foreign(const char* text, std::size_t length) {
  write_console(text, length, true);
}

void std_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const FormattedText text(format, args);
  va_end(args);
  if (text.data() == nullptr) fail_for_memory();
  std_write(text.data(), text.size());
}

void std_flush() {
  erase_progress();
  flush_buffer();
  if (sink != Sink::kListing) sink = Sink::kUnknown;
}

bool std_output_is_terminal() {
  return sink != Sink::kListing && console_sink() == Sink::kTerminal;
}

const std::string& std_output_error() { return console_error; }

// ---- Redirection ----

namespace {

// The saved handle must not be 0 or 2: callers take 0 for "never
// redirected", and a console read or an error message must not reach it.
int duplicate_console(std::string* error) {
  int saved = host_calls.dup(kStdOut);
  if (saved >= 0 && saved <= 2) {
    const int moved = fcntl(saved, F_DUPFD_CLOEXEC, 3);
    close(saved);
    saved = moved;
  }
  if (saved < 0) *error = std::string("cannot duplicate standard output: ") + std::strerror(errno);
  return saved;
}

}  // namespace

int redirect_std_output(int handle, const char* host_name, std::string* error) {
  std_flush();
  const int saved = duplicate_console(error);
  if (saved < 0) return -1;
  if (dup2(handle, kStdOut) < 0) {
    *error = std::string("cannot create listing file ") + host_name + ": " + std::strerror(errno);
    close(saved);
    return -1;
  }
  listing_path = host_name;
  listing_error.clear();
  sink = Sink::kListing;
  return saved;
}

void watch_redirected_output(OutputWatcher* watcher) { listing_watcher = watcher; }

bool restore_std_output(int saved_handle, std::string* error) {
  flush_buffer();
  listing_watcher = nullptr;
  const bool is_restored = dup2(saved_handle, kStdOut) >= 0;
  const int restore_errno = errno;
  close(saved_handle);
  sink = Sink::kUnknown;
  if (!is_restored) {
    *error = std::string("cannot restore standard output: ") + std::strerror(restore_errno);
    return false;
  }
  if (!listing_error.empty()) {
    *error = "cannot write listing file " + listing_path + ": " + listing_error;
    return false;
  }
  return true;
}

// Standard output is there from the start: it is flushed before every error
// message, and its first failed write is told at the end.
[[maybe_unused]] const bool is_std_output_registered =
    (register_std_output(std_flush, std_output_error), true);
