// The standard-output sink every line of the program goes through: the
// console (a terminal, a pipe or a file the shell opened), or the listing
// file standard output was redirected into.
//
// Sections: state; writing out; the console; the listing file; redirection.
#include "dos/std_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "dos/cp437.h"
#include "dos/format_text.h"
#include "dos/progress.h"
#include "dos/host/host_calls.h"

int (*dos_dup)(int) = ::dup;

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

// A large buffer: while redirected this holds the listing, the one output
// of a run that can run to millions of lines.
char out_buffer[1 << 18];
std::size_t out_length = 0;

std::string console_error;  // first failed write to the console
std::string listing_error;  // first failed write to the listing file
std::string listing_path;
int listing_fd = -1;

// ---- Writing out ----

// Writes everything or fails with errno set.
bool write_all(const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t written = write(kStdOut, data, length);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return false;
    if (written == 0) {
      errno = EIO;
      return false;
    }
    data += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
}

void write_out(const char* data, std::size_t length) {
  erase_progress();
  std::string* error = sink == Sink::kListing ? &listing_error : &console_error;
  // Once a write has failed the output is incomplete anyway; the first
  // reason is the one worth reporting.
  if (!error->empty()) return;
  if (!write_all(data, length)) *error = std::strerror(errno);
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

// ---- The console ----

// Whether standard output is a terminal is asked again after every flush,
// so that a new standard output (restored, or given by a test) is noticed
// before the next prompt.
Sink console_sink() {
  if (sink == Sink::kUnknown) sink = isatty(kStdOut) ? Sink::kTerminal : Sink::kPlain;
  return sink;
}

// The console speaks code page 437; a terminal here speaks UTF-8.
void write_to_terminal(const char* text, std::size_t length) {
  char chunk[4096];
  std::size_t used = 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (used + 4 > sizeof chunk) {
      write_out(chunk, used);
      used = 0;
    }
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80)
      chunk[used++] = static_cast<char>(byte);
    else
      used += cp437_to_utf8(byte, chunk + used);
  }
  write_out(chunk, used);
}

// ---- The listing file ----

void append_with_crlf(const char* text, std::size_t length) {
  while (length > 0) {
    const auto* line_end = static_cast<const char*>(std::memchr(text, '\n', length));
    const std::size_t run = line_end != nullptr ? static_cast<std::size_t>(line_end - text) : length;
    append(text, run);
    if (line_end == nullptr) return;
    append("\r\n", 2);
    text += run + 1;
    length -= run + 1;
  }
}

}  // namespace

void std_write(const char* text, std::size_t length) {
  if (sink == Sink::kListing) {
    append_with_crlf(text, length);
    return;
  }
  if (console_sink() == Sink::kTerminal)
    write_to_terminal(text, length);
  else
    append(text, length);
}

void std_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = format_text(format, args);
  va_end(args);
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
  int saved = dos_dup(kStdOut);
  if (saved >= 0 && saved <= 2) {
    const int moved = fcntl(saved, F_DUPFD_CLOEXEC, 3);
    close(saved);
    saved = moved;
  }
  if (saved < 0) *error = std::string("cannot duplicate standard output: ") + std::strerror(errno);
  return saved;
}

}  // namespace

int redirect_std_output(const char* host_path, std::string* error) {
  std_flush();
  const int saved = duplicate_console(error);
  if (saved < 0) return -1;
  // Not O_NOFOLLOW: the user named this file, perhaps through a link.
  const int fd = open(host_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0 || dup2(fd, kStdOut) < 0) {
    *error = std::string("cannot create listing file ") + host_path + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    close(saved);
    return -1;
  }
  // Kept open beside standard output so that closing it at the restore
  // reports what dup2's implicit close would swallow.
  listing_fd = fd;
  listing_path = host_path;
  listing_error.clear();
  sink = Sink::kListing;
  return saved;
}

bool restore_std_output(int saved_handle, std::string* error) {
  flush_buffer();
  const bool is_restored = dup2(saved_handle, kStdOut) >= 0;
  const int restore_errno = errno;
  close(saved_handle);
  if (listing_fd >= 0 && close(listing_fd) != 0 && listing_error.empty())
    listing_error = std::strerror(errno);
  listing_fd = -1;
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
