// The name, the warnings and the end on trouble of the commands that read
// kept listings.
#include "kept/companion.h"

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "dos/format_text.h"
#include "dos/process.h"
#include "kept/companion_output.h"

namespace {

const char* name_in_messages = "kestu";

void write_message(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
void write_message(const char* format, va_list args) {
  const FormattedText message(format, args);
  flush_output();
  if (message.data() == nullptr) {
    write_error(kNoMemoryMessage);
    return;
  }
  // One write, so that the line reaches standard error whole.
  const std::string line = std::string(name_in_messages) + ": " + message.data() + "\n";
  write_error(line.c_str());
}

}  // namespace

void start_companion(const char* name) {
  name_in_messages = name;
  // Piped into head, the command ends when head does, without a word.
  std::signal(SIGPIPE, SIG_DFL);
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigprocmask(SIG_UNBLOCK, &pipe_only, nullptr);
}

const char* companion_name() { return name_in_messages; }

void write_warning(const char* format, ...) {
  va_list args;
  va_start(args, format);
  write_message(format, args);
  va_end(args);
}

void fail_with_trouble(const char* format, ...) {
  va_list args;
  va_start(args, format);
  write_message(format, args);
  va_end(args);
  end_process(kExitTrouble);
}
