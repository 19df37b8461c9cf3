// Standard output of the commands that read listings, buffered in large
// blocks: an export writes a line for every file of a drive.
#include "kept/companion_output.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "base/handle_io.h"
#include "base/process.h"
#include "kept/companion.h"

namespace {

constexpr int kStdOut = 1;
char buffer[1 << 16];
std::size_t used = 0;

void write_or_end(const char* data, std::size_t length) {
  if (write_all(kStdOut, data, length)) return;
  // Where a broken pipe is blocked or ignored, the write says so instead.
  if (errno == EPIPE) end_process(kExitSignalBase + SIGPIPE);
  fail_with_trouble("cannot write standard output: %s", std::strerror(errno));
}

}  // namespace

void flush_output() {
  const std::size_t length = used;
  used = 0;
  if (length > 0) write_or_end(buffer, length);
}

void write_output(std::string_view text) {
  if (used + text.size() > sizeof buffer) flush_output();
  if (text.size() >= sizeof buffer) {
    write_or_end(text.data(), text.size());
    return;
  }
  std::memcpy(buffer + used, text.data(), text.size());
  used += text.size();
}

bool output_is_terminal() { return isatty(kStdOut) == 1; }
