// Runs the real kestu binary on a fixture drive of its own, through pipes or
// on a pseudo-terminal.
//
// Sections: the child's side (namespace, drive, exec), waiting for a child,
// piped runs, terminal sessions.
#include "e2e/drive_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "mount_namespace.h"
#include "temp_dir.h"

#ifndef KESTU_BINARY
#error "KESTU_BINARY must name the program under test"
#endif

namespace {

// ---------------------------------------------------------------------------
// The child's side. Everything it needs is prepared before fork, so that the
// child makes system calls only.

constexpr int kSetupFailed = 127;

struct ChildPlan {
  std::string drive;                 // real path of the fixture directory
  std::string work_dir;              // where the program starts
  std::vector<std::string> inner_mounts;  // real paths of mounts inside the drive
  std::vector<std::string> read_only_mounts;  // the same, mounted read-only
  long file_size_limit = 0;
  bool is_unprivileged = false;
  std::string uid_map, gid_map;      // for a user namespace, when not root
  std::vector<std::string> argv_text, env_text;
  std::vector<char*> argv, envp;
  std::vector<ResourceLimit> limits;
  bool hides_proc = false;
  std::vector<std::string> covering_dirs, covering_files;  // real paths, parents first
};

// Sanitizer settings pass through, so that an instrumented program behaves
// as the test suite was told; nothing else of this process's environment does.
const char* const kPassedThrough[] = {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"};

std::string real_path(const std::string& host_path) {
  char resolved[PATH_MAX];
  return realpath(host_path.c_str(), resolved) ? std::string(resolved) : host_path;
}

ChildPlan make_plan(const DriveRun& run) {
  ChildPlan plan;
  plan.drive = real_path(run.drive_host_path);
  plan.work_dir = run.work_subdir.empty() ? plan.drive : plan.drive + "/" + run.work_subdir;
  for (const std::string& subdir : run.mounted_subdirs)
    plan.inner_mounts.push_back(plan.drive + "/" + subdir);
  for (const std::string& subdir : run.read_only_subdirs)
    plan.read_only_mounts.push_back(plan.drive + "/" + subdir);
  plan.file_size_limit = run.file_size_limit;
  plan.is_unprivileged = run.is_unprivileged;
  plan.uid_map = std::to_string(getuid()) + " " + std::to_string(getuid()) + " 1\n";
  plan.gid_map = std::to_string(getgid()) + " " + std::to_string(getgid()) + " 1\n";
  plan.limits = run.limits;
  plan.hides_proc = run.hides_proc;
  for (const std::string& file : run.covering_files) {
    for (std::size_t slash = file.find('/'); slash != std::string::npos;
         slash = file.find('/', slash + 1))
      plan.covering_dirs.push_back(plan.drive + "/" + file.substr(0, slash));
    plan.covering_files.push_back(plan.drive + "/" + file);
  }
  plan.argv_text.push_back(run.binary.empty() ? std::string(KESTU_BINARY) : run.binary);
  for (const std::string& argument : run.arguments) plan.argv_text.push_back(argument);
  plan.env_text = {"TZ=UTC", "TMPDIR=" + run.temp_host_path, "PATH=/usr/bin:/bin"};
  // A run's own setting takes the place of the one made here (its TZ).
  for (const std::string& setting : run.environment) {
    const std::string name = setting.substr(0, setting.find('=') + 1);
    std::erase_if(plan.env_text, [&](const std::string& made) { return made.starts_with(name); });
    plan.env_text.push_back(setting);
  }
  for (const char* name : kPassedThrough)
    if (const char* value = std::getenv(name))
      plan.env_text.push_back(std::string(name) + "=" + value);
  for (std::string& text : plan.argv_text) plan.argv.push_back(text.data());
  plan.argv.push_back(nullptr);
  for (std::string& text : plan.env_text) plan.envp.push_back(text.data());
  plan.envp.push_back(nullptr);
  return plan;
}

// Tells the parent which step failed (and why) through the close-on-exec
// pipe report_fd, then ends the child.
[[noreturn]] void child_failed(int report_fd, const char* step) {
  const int error = errno;
  const char* reason = strerror(error);
  if (write(report_fd, step, strlen(step)) < 0 || write(report_fd, ": ", 2) < 0 ||
      write(report_fd, reason, strlen(reason)) < 0) {
    // Nothing more can be told.
  }
  _exit(kSetupFailed);
}

// A private mount namespace (through a user namespace when not root) in which
// plan.drive is a mount of its own.
void enter_private_drive(const ChildPlan& plan, int report_fd) {
  // Without root the program keeps its own user and group, so files it
  // makes are ours.
  if (const char* failed_step =
          enter_private_mount_namespace(plan.uid_map.c_str(), plan.gid_map.c_str()))
    child_failed(report_fd, failed_step);
  if (mount(plan.drive.c_str(), plan.drive.c_str(), nullptr, MS_BIND, nullptr) != 0)
    child_failed(report_fd, "bind-mounting the drive");
  for (const std::string& inner : plan.inner_mounts)
    if (mount(inner.c_str(), inner.c_str(), nullptr, MS_BIND, nullptr) != 0)
      child_failed(report_fd, "bind-mounting a directory inside the drive");
  for (const std::string& inner : plan.read_only_mounts)
    if (mount(inner.c_str(), inner.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        mount(nullptr, inner.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
      child_failed(report_fd, "mounting a directory inside the drive read-only");
}

// Mounts laid over what the program is started in: a tmpfs over the drive
// (holding the covering files) and one over /proc.
void lay_mounts_over(const ChildPlan& plan, int report_fd) {
  if (!plan.covering_files.empty()) {
    if (mount("tmpfs", plan.drive.c_str(), "tmpfs", 0, "size=1m") != 0)
      child_failed(report_fd, "laying a tmpfs over the drive");
    for (const std::string& dir : plan.covering_dirs)
      if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST)
        child_failed(report_fd, "making a directory of the covering tmpfs");
    for (const std::string& file : plan.covering_files) {
      const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd < 0) child_failed(report_fd, "making a file of the covering tmpfs");
      close(fd);
    }
  }
  if (plan.hides_proc && mount("tmpfs", "/proc", "tmpfs", 0, "size=1m") != 0)
    child_failed(report_fd, "laying a tmpfs over /proc");
}

// As ulimit -f limits the files a shell's programs write: what a write past
// the limit does is the program's affair.
void limit_file_size(const ChildPlan& plan, int report_fd) {
  if (plan.file_size_limit <= 0) return;
  const rlim_t size = static_cast<rlim_t>(plan.file_size_limit);
  const rlimit limit = {size, size};
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) child_failed(report_fd, "setrlimit(RLIMIT_FSIZE)");
}

// Root keeps its power over permissions across exec unless it leaves the
// bounding set; another user has none to lose.
void drop_permission_override(const ChildPlan& plan, int report_fd) {
  if (!plan.is_unprivileged || geteuid() != 0) return;
  for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
    if (prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0)
      child_failed(report_fd, "dropping the power to read past permissions");
}

[[noreturn]] void exec_program(ChildPlan& plan, int report_fd) {
  // The program starts with the signal state a shell would give it, whatever
  // this test process has set for itself.
  signal(SIGPIPE, SIG_DFL);
  signal(SIGXFSZ, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  enter_private_drive(plan, report_fd);
  if (chdir(plan.work_dir.c_str()) != 0) child_failed(report_fd, "chdir into the drive");
  lay_mounts_over(plan, report_fd);
  limit_file_size(plan, report_fd);
  drop_permission_override(plan, report_fd);
  for (const ResourceLimit& limit : plan.limits) {
    const rlimit value{limit.value, limit.value};
    if (setrlimit(limit.resource, &value) != 0) child_failed(report_fd, "setrlimit");
  }
  execve(plan.argv[0], plan.argv.data(), plan.envp.data());
  child_failed(report_fd, "execve of the program");
}

// ---------------------------------------------------------------------------
// Waiting for a child.

long long now_ms() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int remaining_ms(long long deadline) {
  const long long left = deadline - now_ms();
  return left > 0 ? static_cast<int>(left) : 0;
}

int status_of(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return -1;
}

// Waits for pid until deadline; kills it when the time is up.
void reap(pid_t pid, long long deadline, RunResult* result) {
  int wait_status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &wait_status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return;
    if (remaining_ms(deadline) == 0) {
      result->timed_out = true;
      kill(pid, SIGKILL);
      waitpid(pid, &wait_status, 0);
      break;
    }
    usleep(2000);
  }
  result->exit_status = status_of(wait_status);
}

// Reads what the child reported before exec; empty when exec went through.
std::string read_setup_report(int report_fd) {
  std::string report;
  char buffer[256];
  ssize_t got;
  while ((got = read(report_fd, buffer, sizeof buffer)) > 0)
    report.append(buffer, static_cast<std::size_t>(got));
  close(report_fd);
  return report;
}

bool make_report_pipe(int fds[2]) { return pipe2(fds, O_CLOEXEC) == 0; }

// ---------------------------------------------------------------------------
// Piped runs.

struct Pipes {
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
};

void close_fd(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

[[noreturn]] void piped_child(ChildPlan& plan, Pipes& pipes, bool has_input, int report_fd) {
  if (has_input) {
    dup2(pipes.in[0], STDIN_FILENO);
  } else {
    close(STDIN_FILENO);
  }
  dup2(pipes.out[1], STDOUT_FILENO);
  dup2(pipes.err[1], STDERR_FILENO);
  exec_program(plan, report_fd);
}

// Feeds input and drains both outputs until they close or the deadline.
void pump(Pipes& pipes, const std::string& input, long long deadline, RunResult* result) {
  std::size_t written = 0;
  if (pipes.in[1] >= 0) fcntl(pipes.in[1], F_SETFL, O_NONBLOCK);
  if (pipes.in[1] >= 0 && input.empty()) close_fd(&pipes.in[1]);
  while ((pipes.out[0] >= 0 || pipes.err[0] >= 0) && remaining_ms(deadline) > 0) {
    pollfd fds[3] = {
        {pipes.out[0], POLLIN, 0}, {pipes.err[0], POLLIN, 0}, {pipes.in[1], POLLOUT, 0}};
    if (poll(fds, 3, remaining_ms(deadline)) < 0 && errno != EINTR) break;
    if (fds[2].revents != 0) {
      const ssize_t put = write(pipes.in[1], input.data() + written, input.size() - written);
      if (put > 0) written += static_cast<std::size_t>(put);
      if (put < 0 || written == input.size()) close_fd(&pipes.in[1]);
    }
    int* sources[2] = {&pipes.out[0], &pipes.err[0]};
    std::string* sinks[2] = {&result->out, &result->err};
    for (int i = 0; i < 2; ++i) {
      if (fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = read(*sources[i], buffer, sizeof buffer);
      if (got > 0) sinks[i]->append(buffer, static_cast<std::size_t>(got));
      else close_fd(sources[i]);
    }
  }
}

}  // namespace

bool running_under_ci() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::strcmp(ci, "true") == 0;
}

bool private_drive_available(std::string* reason) {
  static int known = -1;  // one probe per test run
  static std::string known_reason;
  if (known < 0) {
    TempDir probe_dir;
    DriveRun probe{probe_dir.path(), "", probe_dir.path(), {}, {}, {}, 0};
    ChildPlan plan = make_plan(probe);
    int report[2];
    if (!make_report_pipe(report)) return false;
    const pid_t pid = fork();
    if (pid == 0) {
      close(report[0]);
      enter_private_drive(plan, report[1]);
      _exit(0);
    }
    close(report[1]);
    known_reason = pid < 0 ? "fork failed" : read_setup_report(report[0]);
    if (pid < 0) close(report[0]);
    int wait_status = 0;
    if (pid > 0) waitpid(pid, &wait_status, 0);
    known = known_reason.empty() && pid > 0 && status_of(wait_status) == 0 ? 1 : 0;
    if (known == 0 && known_reason.empty()) known_reason = "the probe process failed";
  }
  if (reason != nullptr)
    *reason = "no private mount namespace for a fixture drive on this machine (" + known_reason +
              "); the end-to-end tests need one, which takes root, or a user namespace the machine"
              " allows for anyone else";
  return known == 1;
}

RunResult run_piped(const DriveRun& run, const std::optional<std::string>& input) {
  // A program that ends without reading all its input must not take this
  // process down with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  RunResult result;
  ChildPlan plan = make_plan(run);
  Pipes pipes;
  int report[2];
  if (pipe2(pipes.in, O_CLOEXEC) != 0 || pipe2(pipes.out, O_CLOEXEC) != 0 ||
      pipe2(pipes.err, O_CLOEXEC) != 0 || !make_report_pipe(report)) {
    result.setup_error = "pipe failed";
    return result;
  }
  const long long deadline = now_ms() + kRunTimeoutMs;
  const pid_t pid = fork();
  if (pid == 0) piped_child(plan, pipes, input.has_value(), report[1]);
  close(report[1]);
  close_fd(&pipes.in[0]);
  close_fd(&pipes.out[1]);
  close_fd(&pipes.err[1]);
  if (!input.has_value()) close_fd(&pipes.in[1]);
  if (pid < 0) {
    result.setup_error = "fork failed";
    return result;
  }
  pump(pipes, input.value_or(""), deadline, &result);
  reap(pid, deadline, &result);
  close_fd(&pipes.in[1]);
  close_fd(&pipes.out[0]);
  close_fd(&pipes.err[0]);
  result.setup_error = read_setup_report(report[0]);
  return result;
}

// ---------------------------------------------------------------------------
// Terminal sessions. The parent keeps its own handle on the terminal's slave
// side, to see its modes and to find it restored after the program ended.

TerminalSession::~TerminalSession() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_fd_ >= 0) close(master_fd_);
  if (slave_fd_ >= 0) close(slave_fd_);
  if (setup_error_fd_ >= 0) close(setup_error_fd_);
}

bool TerminalSession::start(const DriveRun& run, std::string* error) {
  ChildPlan plan = make_plan(run);
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int report[2];
  if (openpty(&master_fd_, &slave_fd_, nullptr, nullptr, &size) != 0 || !make_report_pipe(report)) {
    *error = std::string("openpty failed: ") + strerror(errno);
    return false;
  }
  // A terminal's usual modes, but no output processing: what shows is
  // exactly what the program wrote.
  termios modes{};
  tcgetattr(slave_fd_, &modes);
  modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  tcsetattr(slave_fd_, TCSANOW, &modes);
  fcntl(master_fd_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_fd_, F_SETFD, FD_CLOEXEC);
  pid_ = fork();
  if (pid_ == 0) {
    setsid();
    ioctl(slave_fd_, TIOCSCTTY, 0);
    dup2(slave_fd_, STDIN_FILENO);
    dup2(slave_fd_, STDOUT_FILENO);
    dup2(slave_fd_, STDERR_FILENO);
    exec_program(plan, report[1]);
  }
  close(report[1]);
  setup_error_fd_ = report[0];
  if (pid_ < 0) {
    *error = "fork failed";
    return false;
  }
  return true;
}

bool TerminalSession::read_some(int timeout_ms) {
  if (at_end_ || master_fd_ < 0) return false;
  pollfd fd = {master_fd_, POLLIN, 0};
  if (poll(&fd, 1, timeout_ms) <= 0) return false;
  char buffer[4096];
  const ssize_t got = read(master_fd_, buffer, sizeof buffer);
  if (got <= 0) {
    at_end_ = true;  // EIO: every slave handle is closed or the terminal hung up
    return false;
  }
  shown_.append(buffer, static_cast<std::size_t>(got));
  return true;
}

bool TerminalSession::wait_for(std::string_view text, int timeout_ms) {
  const long long deadline = now_ms() + timeout_ms;
  for (;;) {
    const std::size_t found = shown_.find(text, matched_end_);
    if (found != std::string::npos) {
      matched_end_ = found + text.size();
      return true;
    }
    if (remaining_ms(deadline) == 0) return false;
    // Once the program has ended and its output is read, nothing more comes.
    if (!read_some(std::min(remaining_ms(deadline), 20)) && has_ended() && !read_some(0))
      return false;
  }
}

bool TerminalSession::terminal_is_raw() const {
  termios modes{};
  if (tcgetattr(slave_fd_, &modes) != 0) return false;
  return (modes.c_lflag & (ICANON | ECHO)) == 0;
}

bool TerminalSession::type(std::string_view keys, int timeout_ms) {
  const long long deadline = now_ms() + timeout_ms;
  // Keys typed before the program reads them itself would be echoed by the
  // terminal as well, and held back until a line end.
  while (!terminal_is_raw()) {
    if (remaining_ms(deadline) == 0 || has_ended()) return false;
    read_some(5);
  }
  return press(keys);
}

bool TerminalSession::press(std::string_view keys) {
  return write(master_fd_, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
}

void TerminalSession::hang_up() {
  close(master_fd_);
  master_fd_ = -1;
  at_end_ = true;
}

bool TerminalSession::stop_and_continue(int timeout_ms) {
  const long long deadline = now_ms() + timeout_ms;
  if (kill(pid_, SIGSTOP) != 0) return false;
  for (;;) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid_), &info, WSTOPPED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid_ && info.si_code == CLD_STOPPED)
      break;
    if (remaining_ms(deadline) == 0) return false;
    usleep(2000);
  }
  termios modes{};
  tcgetattr(slave_fd_, &modes);
  modes.c_lflag |= ICANON | ECHO;
  tcsetattr(slave_fd_, TCSANOW, &modes);
  return kill(pid_, SIGCONT) == 0;
}

bool TerminalSession::has_ended() const {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
         info.si_pid != 0;
}

RunResult TerminalSession::finish(int timeout_ms) {
  RunResult result;
  const long long deadline = now_ms() + timeout_ms;
  // Keep reading while it runs: a full terminal would hold the program up.
  while (!has_ended() && remaining_ms(deadline) > 0)
    read_some(std::min(remaining_ms(deadline), 20));
  reap(pid_, deadline, &result);
  pid_ = -1;
  while (read_some(0)) {
  }
  termios modes{};
  is_restored_ = tcgetattr(slave_fd_, &modes) == 0 &&
                 (modes.c_lflag & (ICANON | ECHO)) == (ICANON | ECHO);
  result.out = shown_;
  result.setup_error = read_setup_report(setup_error_fd_);
  setup_error_fd_ = -1;
  return result;
}
