// Ending the process: errors on standard error after standard output, and
// on every way out, Ctrl-C included, the duties registered with it.
#include "base/process.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/format_text.h"
#include "base/handle_io.h"

namespace {

// The signal handlers read the duties from here, on any thread of the
// process, so they live in a fixed array of atomics, each slot filled before
// the count takes it in. Each table of them is registered once, and there
// are three: the console's, the progress line's and the temporary files'.
constexpr int kMaxDuties = 8;
std::atomic<const ProcessDuties*> duties[kMaxDuties];
std::atomic<int> duty_count{0};
static_assert(std::atomic<const ProcessDuties*>::is_always_lock_free &&
                  std::atomic<int>::is_always_lock_free,
              "safe in a signal handler");

void (*std_output_flush)() = nullptr;
const std::string& (*std_output_failure)() = nullptr;

void flush_std_output() {
  if (std_output_flush != nullptr) std_output_flush();
}

// Does one duty of every table registered, in the order registered.
template <typename Duty, typename... Args>
void do_duties(Duty ProcessDuties::*duty, Args... args) {
  for (int i = 0, count = duty_count.load(); i < count; ++i)
    if (const ProcessDuties* table = duties[i].load(); table->*duty != nullptr)
      (table->*duty)(args...);
}

const char* memory_failure_message = kNoMemoryMessage;
int memory_failure_status = kExitFailure;

void write_stderr(const char* text, std::size_t length) {
  write_all(STDERR_FILENO, text, length);  // a failed error message has nowhere left to go
}

// Ctrl-C, and the other ways a run is cut short from outside (Ctrl-\, the
// terminal closed, a kill, a reader of the pipe gone).
extern "C" void on_interrupt(int signal_number) {
  do_duties(&ProcessDuties::at_end, signal_number);
  _exit(kExitSignalBase + signal_number);
}

// A shell that stops the program at a question and resumes it puts its own
// terminal modes back in between.
extern "C" void on_continue(int) {
  const int saved_errno = errno;
  do_duties(&ProcessDuties::after_continue);
  errno = saved_errno;
}

// Ctrl-Z at a question: the terminal goes back to its own modes before the
// stop, so the shell and whatever runs meanwhile find it as they left it.
// The stop itself is the default one, taken here with the handler set aside.
extern "C" void on_terminal_stop(int signal_number) {
  const int saved_errno = errno;
  do_duties(&ProcessDuties::before_stop);
  signal(signal_number, SIG_DFL);
  sigset_t stop_only;
  sigemptyset(&stop_only);
  sigaddset(&stop_only, signal_number);
  raise(signal_number);
  sigprocmask(SIG_UNBLOCK, &stop_only, nullptr);  // the stop happens here
  // Going on again. The kernel drops the stop of a process group no shell
  // controls, and then no SIGCONT makes the terminal raw: so make it so here.
  signal(signal_number, on_terminal_stop);
  do_duties(&ProcessDuties::after_continue);
  errno = saved_errno;
}

// The signals that end the run unless handled (besides the real-time
// ones, which end it too): each is taken by on_interrupt, so that however
// the run is cut short from outside (Ctrl-C and Ctrl-\, the terminal
// closed, a kill, a reader of the pipe gone, a CPU-time limit, a timer or a
// profiler's signal nobody asked for) its duties are done. The faults
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP) are the program's own
// and stay what they are, with their core dump; SIGXFSZ is ignored.
constexpr int kInterruptSignals[] = {SIGINT,  SIGQUIT,   SIGHUP,  SIGTERM, SIGPIPE, SIGALRM,
                                     SIGUSR1, SIGUSR2,   SIGPOLL, SIGPROF, SIGVTALRM,
                                     SIGXCPU, SIGSTKFLT, SIGPWR,  SIGSYS};

// Calls take(signal_number) for every signal on_interrupt takes.
template <typename Take>
void for_each_interrupt_signal(Take take) {
  for (const int signal_number : kInterruptSignals) take(signal_number);
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) take(signal_number);
}

void write_message(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
void write_message(const char* format, va_list args) {
  const MessageText message(format, args);
  if (message.data() == nullptr) fail_for_memory();
  // One write where it fits, so that the line reaches standard error whole.
  char line[kShortTextSize + sizeof "KESTU: \n"];
  if (message.size() < kShortTextSize) {
    std::snprintf(line, sizeof line, "KESTU: %s\n", message.data());
    write_error(line);
  } else {
    write_error("KESTU: ");
    write_error(message.data());
    write_error("\n");
  }
}

}  // namespace

bool is_error_reported = false;
bool is_run_incomplete = false;

void write_error(const char* text) {
  flush_std_output();
  write_stderr(text, std::strlen(text));
}

void report_shortage(const char* text) {
  write_error(text);
  is_run_incomplete = true;
}

void tell(const char* format, ...) {
  va_list args;
  va_start(args, format);
  write_message(format, args);
  va_end(args);
}

void report_error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  write_message(format, args);
  va_end(args);
  is_error_reported = true;
}

void end_process(int status) {
  flush_std_output();
  // A listing that never reached its pipe or file is no success. Written
  // in pieces: the run may be ending because memory ran out.
  if (status == kExitOk && std_output_failure != nullptr && !std_output_failure().empty()) {
    write_error("KESTU: cannot write standard output: ");
    write_error(std_output_failure().c_str());
    write_error("\n");
    status = kExitFailure;
  }
  if (status == kExitOk && (is_error_reported || is_run_incomplete)) status = kExitFailure;
  do_duties(&ProcessDuties::at_end, 0);
  std::exit(status);
}

void fail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  write_message(format, args);
  va_end(args);
  end_process(kExitFailure);
}

void fail_for_memory() {
  write_error(memory_failure_message);
  end_process(memory_failure_status);
}

void set_memory_failure(const char* message, int status) {
  memory_failure_message = message;
  memory_failure_status = status;
}

void install_interrupt_handler() {
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigfillset(&action.sa_mask);
  // A signal the caller had the program ignore stays ignored, as nohup's
  // hang-up and the Ctrl-C a shell keeps from its background jobs must.
  for_each_interrupt_signal([&](int signal_number) {
    struct sigaction inherited {};
    if (sigaction(signal_number, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) return;
    sigaction(signal_number, &action, nullptr);
  });
  // A file-size limit (ulimit -f) would end the run on the spot, leaving its
  // temporary files; ignored, a write past it fails with EFBIG, and the run
  // says so, removes them and keeps the old file, as on a full disk.
  signal(SIGXFSZ, SIG_IGN);
  struct sigaction resume {};
  resume.sa_handler = on_continue;
  resume.sa_flags = SA_RESTART;
  sigfillset(&resume.sa_mask);
  sigaction(SIGCONT, &resume, nullptr);
  // A Ctrl-Z that the shell had the program ignore stays ignored.
  struct sigaction stop {};
  sigaction(SIGTSTP, nullptr, &stop);
  if (stop.sa_handler == SIG_IGN) return;
  stop.sa_handler = on_terminal_stop;
  stop.sa_flags = SA_RESTART;
  sigfillset(&stop.sa_mask);
  sigdelset(&stop.sa_mask, SIGCONT);
  sigaction(SIGTSTP, &stop, nullptr);
}

void block_handled_signals(sigset_t* previous_mask) {
  sigset_t handled;
  sigemptyset(&handled);
  for_each_interrupt_signal([&](int signal_number) { sigaddset(&handled, signal_number); });
  sigaddset(&handled, SIGCONT);
  sigaddset(&handled, SIGTSTP);
  pthread_sigmask(SIG_BLOCK, &handled, previous_mask);
}

void restore_signal_mask(const sigset_t& previous_mask) {
  pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
}

void register_duties(const ProcessDuties* more_duties) {
  const int count = duty_count.load();
  for (int i = 0; i < count; ++i)
    if (duties[i].load() == more_duties) return;
  if (count == kMaxDuties) return;
  duties[count].store(more_duties);
  duty_count.store(count + 1);
}

void register_std_output(void (*flush)(), const std::string& (*failure)()) {
  std_output_flush = flush;
  std_output_failure = failure;
}
