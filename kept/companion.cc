// The name, the warnings and the end on trouble of the commands that read
// kept listings.
#include "kept/companion.h"

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <string>

#include <cstring>

#include "base/format_text.h"
#include "base/process.h"
#include "kept/companion_output.h"

#ifndef KESTU_VERSION
#error "the build passes the project's version as KESTU_VERSION"
#endif

namespace {

const char* name_in_messages = "kestu";
// "NAME: Error allocating memory\n", made before anything can run short.
char memory_message[64] = "kestu: Error allocating memory\n";

void write_message(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
void write_message(const char* format, va_list args) {
  const MessageText message(format, args);
  flush_output();
  if (message.data() == nullptr) {
    write_error(memory_message);
    return;
  }
  // One write, so that the line reaches standard error whole.
  const std::string line = std::string(name_in_messages) + ": " + message.data() + "\n";
  write_error(line.c_str());
}

}  // namespace

void start_companion(const char* name) {
  name_in_messages = name;
  // Whatever the C++ library is refused (a string, a vector) ends the
  // command as any trouble does, never with an abort.
  std::snprintf(memory_message, sizeof memory_message, "%s: Error allocating memory\n", name);
  set_memory_failure(memory_message, kExitTrouble);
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

void answer_help(const char* help_text) {
  write_output(help_text);
  flush_output();
  end_process(kExitSame);
}

void answer_version() { answer_help((std::string(name_in_messages) + " " KESTU_VERSION "\n").c_str()); }

namespace {

[[noreturn]] void fail_with_usage(const CommandLine& line, const std::string& reason) {
  fail_with_trouble("%s\nUsage: %s   (%s --help tells more)", reason.c_str(), line.usage, name_in_messages);
}

// The index of argument among the options, or -1.
int option_index(const CommandLine& line, const char* argument) {
  for (int i = 0; line.options[i] != nullptr; ++i)
    if (std::strcmp(line.options[i], argument) == 0) return i;
  return -1;
}

}  // namespace

const char* read_command_line(const CommandLine& line, int argc, char** argv, const char** operands,
                              std::uint32_t* given) {
  const char* chosen = nullptr;
  if (given != nullptr) *given = 0;
  int operand_count = 0;
  bool are_options_over = false;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    const bool looks_like_option = !are_options_over && argument[0] == '-' && argument[1] != '\0';
    if (looks_like_option && std::strcmp(argument, "--") == 0) {
      are_options_over = true;
    } else if (looks_like_option && std::strcmp(argument, "--help") == 0) {
      answer_help(line.help_text);
    } else if (looks_like_option && std::strcmp(argument, "--version") == 0) {
      answer_version();
    } else if (looks_like_option) {
      const int index = option_index(line, argument);
      if (index < 0) fail_with_usage(line, std::string("unknown option ") + argument);
      if (given != nullptr) *given |= std::uint32_t{1} << index;
      chosen = argument;
    } else {
      if (operand_count == line.operand_count) fail_with_usage(line, std::string("one file too many: ") + argument);
      operands[operand_count++] = argument;
    }
  }
  if (operand_count < line.operand_count)
    fail_with_usage(line, operand_count == 0 ? "no listing given" : "one listing too few");
  return chosen;
}
