// How the process ends and reports errors: standard output flushed before
// standard error, and on every way out, signals included, the duties
// registered with it (terminal, progress line, temporary files).
#pragma once

#include <csignal>
#include <string>

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
// A run cut short by a signal ends as the shell reports one: 128 plus its number.
inline constexpr int kExitSignalBase = 128;

// What the program says wherever memory it asked for was refused.
inline constexpr char kNoMemoryMessage[] = "KESTU: Error allocating memory\n";

// Set once an error was reported and the run went on: it then ends with
// status 1 where it would have ended with 0.
extern bool is_error_reported;

// Set once memory or another resource ran out partway and something was
// left out of what the run makes, which it then knows to be incomplete: it
// ends with status 1 where it would have ended with 0, and its listing
// replaces no file.
extern bool is_run_incomplete;

// Writes text, exactly as given, to standard error.
void write_error(const char* text);

// Writes text, a message of its own ("KESTU: Error allocating memory\n"), to
// standard error for what was left out for want of memory or another
// resource, and marks the run incomplete.
void report_shortage(const char* text);

// Writes "KESTU: ", the message and "\n" to standard error, each text given
// to it shown as MessageText shows it; the run goes on, its status as it
// was: a question that is asked again says why.
void tell(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes the message as tell does, and the run goes on: it ends with status
// 1 where it would have ended with 0, as du and find end after a directory
// they could not read.
void report_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Ends the process with status after flushing standard output and doing
// the registered duties; status 0 is 1 after an error was reported, or when
// standard output could not be written. Needs no memory.
[[noreturn]] void end_process(int status);

// Writes the message as tell does, then ends the process with status 1.
[[noreturn]] void fail(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes "KESTU: Error allocating memory\n" and ends the process with
// status 1: for output that cannot be written without memory it was refused.
// A command of its own that shares these routines names its own message
// and status with set_memory_failure.
[[noreturn]] void fail_for_memory();

// What fail_for_memory writes and the status it ends with from now on;
// message must last as long as the process.
void set_memory_failure(const char* message, int status);

// Ctrl-C from now on does the registered duties (the terminal restored, a
// question's line ended, the run's temporary files removed) and ends the
// process with status 130; every other signal that would end the process
// from outside (Ctrl-\, a hang-up, SIGTERM, a broken pipe, the CPU-time
// limit, SIGUSR1, a real-time signal, ...) does the same with 128 plus its
// number. A stop (Ctrl-Z) and the run going on again do the duties
// registered for them. A write past the file-size limit fails as one on a
// full disk does.
void install_interrupt_handler();

// Blocks in the calling thread the signals install_interrupt_handler takes,
// leaving the mask before in previous_mask. A thread started meanwhile keeps
// them blocked, so that they reach the main thread alone: the terminal, the
// progress line and the question's state the handlers put right are its own.
void block_handled_signals(sigset_t* previous_mask);

// Sets the calling thread's mask back to previous_mask, which
// block_handled_signals left: a signal that came meanwhile is taken now.
void restore_signal_mask(const sigset_t& previous_mask);

// ---- Duties at the end ----
//
// What holds something the end of the run must put right (the console a
// terminal in raw mode, the progress line its line on the screen, the
// temporary files themselves) registers its duties here the first time it
// holds it, and the process does them on every way out, knowing nothing of
// what they are for.

// One table of duties; any may be null. Each is safe in a signal handler,
// since it may be done from one.
struct ProcessDuties {
  // At the end of the run: signal_number is 0 for an end through
  // end_process, else the signal that cuts the run short.
  void (*at_end)(int signal_number);
  // Just before the run stops (Ctrl-Z at a question), and once it goes on.
  void (*before_stop)();
  void (*after_continue)();
};

// Adds duties, a table that lasts the run, to those done, after those
// registered before it; a table registered once is not added again. Safe
// while a signal may arrive.
void register_duties(const ProcessDuties* duties);

// Standard output's part, registered once: flush pushes out what it holds,
// before anything is written to standard error and at the end; failure is
// why a write to it failed, empty while none did, which turns an end with
// status 0 into one with status 1. Neither is done from a signal handler.
void register_std_output(void (*flush)(), const std::string& (*failure)());
