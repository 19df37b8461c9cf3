// What the commands that read kept listings share: the name their messages
// begin with, their exit statuses, warnings and the end on trouble.
#pragma once

#include <cstdint>

// Exit statuses as diff and cmp have them.
inline constexpr int kExitSame = 0;
inline constexpr int kExitDifferent = 1;
inline constexpr int kExitTrouble = 2;

// Names the command in its messages ("kestu-diff"), makes memory refused
// anywhere end it with "NAME: Error allocating memory" and kExitTrouble, and
// lets a closed pipe end it quietly, as it ends the tools it is piped into.
void start_companion(const char* name);
const char* companion_name();

// Writes "NAME: ", the message and "\n" to standard error, after what
// standard output holds; each text given to it is shown as MessageText
// shows it, so that no name can drive the terminal.
void write_warning(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes the message as write_warning does and ends the process with
// kExitTrouble.
[[noreturn]] void fail_with_trouble(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes the answer to --help (help_text) or to --version ("NAME VERSION")
// on standard output and ends the process with status 0.
[[noreturn]] void answer_help(const char* help_text);
[[noreturn]] void answer_version();

// The command line as the command takes it: its options (--csv, ...) and
// its operands, the files it reads. "--" ends the options. --help writes
// help_text and --version the version, each ending the process with status
// 0; an option not in options, or a count of operands other than
// operand_count, ends it with kExitTrouble, the reason and the usage line.
struct CommandLine {
  const char* usage;      // "kestu-diff [--csv] OLD NEW"
  const char* help_text;  // the whole of --help, usage line included
  const char* const* options;  // the options it takes, null-terminated
  int operand_count;
};

// Reads argv as line describes; returns the option given last (null for
// none) and leaves the operands in operands (operand_count of them). Where
// given is not null, bit i of *given tells whether line.options[i] was.
const char* read_command_line(const CommandLine& line, int argc, char** argv, const char** operands,
                              std::uint32_t* given = nullptr);
