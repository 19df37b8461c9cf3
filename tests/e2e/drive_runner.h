// Runs the real kestu binary with a fixture directory as its drive: in a
// private mount namespace where the directory is bind-mounted onto itself, so
// that it is a mount of its own and the program surveys it and nothing else.
// Two ways to talk to it: pipes (input given at once, output and errors apart)
// or a pseudo-terminal driven key by key.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr int kRunTimeoutMs = 20000;  // generous: sanitizer builds are slow

// A limit set on the program's process (setrlimit) before it starts.
struct ResourceLimit {
  int resource;  // RLIMIT_STACK, RLIMIT_AS, ...
  rlim_t value;  // soft and hard alike
};

struct DriveRun {
  std::string drive_host_path;         // the fixture directory that becomes drive C:
  std::string work_subdir;             // working directory below it; empty for its root
  std::string temp_host_path;          // the program's TMPDIR
  std::vector<std::string> arguments;  // argv[1] onwards
  std::vector<std::string> mounted_subdirs;  // bind-mounted onto themselves too: other drives
  std::vector<std::string> read_only_subdirs;  // the same, read-only: nothing can be made there
  // When > 0, no file the program writes can grow past it, as on a full
  // disk; the limit is set as ulimit -f sets it, with SIGXFSZ left to the
  // program.
  long file_size_limit = 0;
  std::vector<ResourceLimit> limits = {};
  std::vector<std::string> environment = {};  // "NAME=value" added to the program's
  std::string binary = {};  // the program to run; empty for the one under test
  bool hides_proc = false;  // a tmpfs is laid over /proc: the program has no mount table
  // When not empty, a tmpfs is laid over the drive once the program's working
  // directory is in it, holding these files (paths below it, directories made).
  std::vector<std::string> covering_files = {};
  // Run without root's power to read and search past permissions, as any
  // other user runs it (nothing to take away when the tests run as one).
  bool is_unprivileged = false;
};

struct RunResult {
  std::string out;           // standard output, or everything a terminal showed
  std::string err;           // standard error (piped runs only)
  int exit_status = -1;      // the exit code, or 128 + signal number
  bool timed_out = false;    // killed because it did not end in time
  std::string setup_error;   // the namespace or exec step that failed, if one did
};

// Whether this machine gives a process a private mount namespace (as root, or
// through a user namespace). When it does not, *reason says why.
bool private_drive_available(std::string* reason);

// True when the environment variable CI is "true": tests must not skip then.
bool running_under_ci();

// Runs the binary with pipes. Standard input gets input and then end of
// file; without input the program has no standard input at all (fd 0 closed).
RunResult run_piped(const DriveRun& run, const std::optional<std::string>& input);

// A run on a pseudo-terminal of 80x25 whose output is passed on unprocessed,
// so that what the terminal shows is exactly the bytes the program wrote.
class TerminalSession {
 public:
  TerminalSession() = default;
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;
  ~TerminalSession();  // kills the program if it still runs

  // Starts the program; false with the reason in *error.
  bool start(const DriveRun& run, std::string* error);

  // Waits until text appears in what the terminal showed after the previous
  // match. False on timeout or when the program ended without showing it.
  bool wait_for(std::string_view text, int timeout_ms = kRunTimeoutMs);

  // Waits until the program reads the terminal itself (no line editing, no
  // echo by the terminal), then types keys. False when that never happens.
  bool type(std::string_view keys, int timeout_ms = kRunTimeoutMs);

  // Presses keys at once, whatever the program is doing: Ctrl-C while it
  // surveys, which the terminal turns into the signal. False when they could
  // not be written.
  bool press(std::string_view keys);

  // Hangs up the terminal, as when its window is closed.
  void hang_up();

  // Stops the program as a shell's job control would (SIGSTOP), waits until
  // it has stopped, gives the terminal the modes a shell gives it (line
  // editing and echo), and lets the program go on (SIGCONT). False when the
  // program never stopped.
  bool stop_and_continue(int timeout_ms = kRunTimeoutMs);

  // Collects the rest of the output and waits for the program to end;
  // kills it after timeout_ms.
  RunResult finish(int timeout_ms = kRunTimeoutMs);

  // Whether the terminal, once the program has ended, has line editing and
  // echo back on, as it had before the program started.
  bool terminal_restored() const { return is_restored_; }

  // Everything shown so far.
  const std::string& shown() const { return shown_; }

 private:
  bool read_some(int timeout_ms);  // false at end of output or on timeout
  bool terminal_is_raw() const;
  bool has_ended() const;  // the program has exited (not yet reaped)

  pid_t pid_ = -1;
  int master_fd_ = -1;
  int slave_fd_ = -1;
  int setup_error_fd_ = -1;
  bool at_end_ = false;
  bool is_restored_ = false;
  std::size_t matched_end_ = 0;
  std::string shown_;
};
