// How the process ends and reports errors: standard output flushed before
// standard error, the run's temporary files removed, the terminal restored.
#pragma once

#include <csignal>

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
// A run cut short by a signal ends as the shell reports one: 128 plus its number.
inline constexpr int kExitSignalBase = 128;

// What the program says wherever memory it asked for was refused.
inline constexpr char kNoMemoryMessage[] = "KESTU: Error allocating memory\n";

// Set once an error was reported and the run went on: it then ends with
// status 1 where it would have ended with 0.
extern bool is_error_reported;

// Writes text, exactly as given, to standard error.
void write_error(const char* text);

// Writes "KESTU: ", the message and "\n" to standard error, and the run goes
// on: it ends with status 1 where it would have ended with 0, as du and
// find end after a directory they could not read.
void report_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Ends the process with status after flushing standard output, removing the
// run's remaining temporary files and restoring the terminal; status 0 is 1
// after an error was reported. Needs no memory.
[[noreturn]] void end_process(int status);

// Writes "KESTU: ", the message and "\n" to standard error, then ends the
// process with status 1.
[[noreturn]] void fail(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes "KESTU: Error allocating memory\n" and ends the process with
// status 1: for output that cannot be written without memory it was refused.
// A command of its own that shares these routines names its own message
// and status with set_memory_failure.
[[noreturn]] void fail_for_memory();

// What fail_for_memory writes and the status it ends with from now on;
// message must last as long as the process.
void set_memory_failure(const char* message, int status);

// Ctrl-C from now on restores the terminal, ends a question's line, removes
// the run's temporary files and ends the process with status 130; Ctrl-\, a
// hang-up, SIGTERM or a broken pipe do the same with 128 plus their signal
// number. After a stop, a question that waits gets its raw terminal back.
// A write past the file-size limit fails as one on a full disk does.
void install_interrupt_handler();

// Blocks in the calling thread the signals install_interrupt_handler takes,
// leaving the mask before in previous_mask. A thread started meanwhile keeps
// them blocked, so that they reach the main thread alone: the terminal, the
// progress line and the question's state the handlers put right are its own.
void block_handled_signals(sigset_t* previous_mask);

// The registry of this run's temporary files, kept so that an interrupt can
// remove them with signal-safe calls alone.
void remember_temp_file(const char* host_path);
void forget_temp_file(const char* host_path);
void remove_temp_files();
