// kestu-dir [OPTIONS] DIR [PATH [-n MASK]]: kestu with the directory DIR as
// its drive, as root and as a user without privileges, the listing at PATH
// and saved sub-listings where the caller stands, and the user's, nothing
// left mounted, the dialogs, exit statuses and signals kestu's own; the
// directory DIR named when it started, and no other, however DIR is renamed
// meanwhile or whatever its name holds; PATH anywhere, never replacing a
// file of the user's that is no listing; its own options; and one clear
// line where no user namespace can be had.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <grp.h>
#include <iostream>
#include <memory>
#include <sstream>
#include <thread>

#include "e2e/drive_test.h"
#include "base/sha256.h"
#include "mount_namespace.h"

#ifndef KESTU_DIR_BINARY
#error "KESTU_DIR_BINARY must name the kestu-dir under test"
#endif
#ifndef KESTU_VERSION
#error "KESTU_VERSION must be the project's version"
#endif

namespace {

constexpr uid_t kRoot = 0;

// A user without privileges: nobody when the tests run as root, else the
// user who runs them.
uid_t plain_user() { return geteuid() == kRoot ? 65534 : geteuid(); }

// The users kestu-dir is tried as: root, when the tests can be, and a plain user.
std::vector<uid_t> users() {
  if (geteuid() == kRoot) return {kRoot, plain_user()};
  return {plain_user()};
}

struct Launch {
  uid_t user = geteuid();
  bool has_user_namespaces = true;  // false: the machine allows none
  std::string work_dir = "/";       // where kestu-dir is started
  std::string mount_point = {};     // when set, a tmpfs is mounted there first, holding one file
  std::vector<std::string> environment = {};  // "NAME=value" added to kestu-dir's
  std::string binary = KESTU_DIR_BINARY;      // the kestu-dir run
  pid_t mount_namespace_of = 0;  // when set, kestu-dir starts in that process's mount namespace
  std::string read_only_dir = {};  // when set, bound onto itself read-only first
};

// The file in the tmpfs a Launch mounts.
constexpr char kMountedFile[] = "MOUNTED.TXT";

// kestu-dir as a process of its own with pipes for its standard streams.
class DirRun {
 public:
  DirRun(const std::vector<std::string>& arguments, const std::string& tmpdir, const Launch& launch) {
    argv_text_ = {launch.binary};
    argv_text_.insert(argv_text_.end(), arguments.begin(), arguments.end());
    env_text_ = {"TZ=UTC", "TMPDIR=" + tmpdir, "PATH=/usr/bin:/bin"};
    env_text_.insert(env_text_.end(), launch.environment.begin(), launch.environment.end());
    const std::string mounted_file = launch.mount_point + "/" + kMountedFile;
    const std::string own_uid_map = std::to_string(getuid()) + " " + std::to_string(getuid()) + " 1\n";
    const std::string own_gid_map = std::to_string(getgid()) + " " + std::to_string(getgid()) + " 1\n";
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
      if (const char* value = std::getenv(name)) env_text_.push_back(std::string(name) + "=" + value);
    std::vector<char*> argv, envp;
    for (std::string& text : argv_text_) argv.push_back(text.data());
    for (std::string& text : env_text_) envp.push_back(text.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    const int mount_namespace_fd =
        launch.mount_namespace_of == 0
            ? -1
            : open(("/proc/" + std::to_string(launch.mount_namespace_of) + "/ns/mnt").c_str(),
                   O_RDONLY | O_CLOEXEC);
    int in[2], out[2], err[2], mapped[2], go[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0 ||
        pipe2(mapped, O_CLOEXEC) != 0 || pipe2(go, O_CLOEXEC) != 0)
      return;
    signal(SIGPIPE, SIG_IGN);
    pid_ = fork();
    if (pid_ == 0) {
      signal(SIGPIPE, SIG_DFL);
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      dup2(err[1], STDERR_FILENO);
      // A sanitizer's thread may share the working directory and root with
      // this one, and a process sharing them enters no other mount namespace.
      if (launch.mount_namespace_of != 0 &&
          (mount_namespace_fd < 0 || unshare(CLONE_FS) != 0 ||
           setns(mount_namespace_fd, CLONE_NEWNS) != 0))
        _exit(126);
      if (!launch.has_user_namespaces) {
        // A user namespace of its own, every id mapped as it is, in which no
        // further user namespace may be made.
        char byte = 0;
        if (unshare(CLONE_NEWUSER) != 0 || write(mapped[1], &byte, 1) != 1 ||
            read(go[0], &byte, 1) != 1 || !write_text("/proc/sys/user/max_user_namespaces", "0\n"))
          _exit(126);
      }
      if (!launch.mount_point.empty() &&
          !mount_tmpfs(launch.mount_point.c_str(), mounted_file.c_str(), own_uid_map.c_str(),
                       own_gid_map.c_str()))
        _exit(126);
      if (!launch.read_only_dir.empty() &&
          !bind_read_only(launch.read_only_dir.c_str(), own_uid_map.c_str(), own_gid_map.c_str()))
        _exit(126);
      if (launch.user != geteuid() &&
          (setgroups(0, nullptr) != 0 || setresgid(launch.user, launch.user, launch.user) != 0 ||
           setresuid(launch.user, launch.user, launch.user) != 0))
        _exit(126);
      if (chdir(launch.work_dir.c_str()) != 0) _exit(126);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    if (mount_namespace_fd >= 0) close(mount_namespace_fd);
    close(in[0]);
    close(out[1]);
    close(err[1]);
    close(mapped[1]);
    close(go[0]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
    if (!launch.has_user_namespaces) {
      char byte = 0;
      const std::string pid = std::to_string(pid_);
      const std::string uid_map = "/proc/" + pid + "/uid_map";
      const std::string gid_map = "/proc/" + pid + "/gid_map";
      if (read(mapped[0], &byte, 1) == 1 && write_text(uid_map.c_str(), "0 0 4294967295\n") &&
          write_text(gid_map.c_str(), "0 0 4294967295\n"))
        (void)!write(go[1], &byte, 1);
    }
    close(mapped[0]);
    close(go[1]);
  }

  ~DirRun() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (int fd : {in_, out_, err_})
      if (fd >= 0) close(fd);
  }

  pid_t pid() const { return pid_; }

  void give(const std::string& input) {
    if (!input.empty()) (void)!write(in_, input.data(), input.size());
  }

  // Reads standard output until it holds text; false on timeout or at its end.
  bool wait_for(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRunTimeoutMs);
    while (out_text_.find(text) == std::string::npos) {
      // The whole time that is left: a program slow to start (a sanitized
      // build on a loaded machine) is not one that never asks.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      if (left <= 0 || !read_into(out_, &out_text_, static_cast<int>(left))) return false;
    }
    return true;
  }

  // Ends standard input, reads both outputs to their end and reaps.
  RunResult finish() {
    close(in_);
    in_ = -1;
    while (read_into(out_, &out_text_, kRunTimeoutMs)) {
    }
    while (read_into(err_, &err_text_, kRunTimeoutMs)) {
    }
    RunResult result;
    int wait_status = 0;
    if (waitpid(pid_, &wait_status, 0) == pid_) {
      result.exit_status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status)
                                                  : 128 + WTERMSIG(wait_status);
    }
    pid_ = -1;
    result.out = out_text_;
    result.err = err_text_;
    return result;
  }

 private:
  // Makes no allocation: the child calls it between fork and exec.
  static bool write_text(const char* host_path, const char* text) {
    const int fd = open(host_path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const auto length = static_cast<ssize_t>(std::strlen(text));
    const bool is_written = write(fd, text, static_cast<std::size_t>(length)) == length;
    close(fd);
    return is_written;
  }

  // A private mount namespace, where a tmpfs holding one file covers
  // mount_point. Makes no allocation, as write_text.
  static bool mount_tmpfs(const char* mount_point, const char* mounted_file, const char* uid_map,
                          const char* gid_map) {
    if (enter_private_mount_namespace(uid_map, gid_map) != nullptr ||
        mount("tmpfs", mount_point, "tmpfs", 0, "mode=0777") != 0)
      return false;
    const int fd = open(mounted_file, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    return fd >= 0 && close(fd) == 0;
  }

  // A private mount namespace where host_dir is bound onto itself read-only,
  // as a read-only filesystem is. Makes no allocation, as write_text.
  static bool bind_read_only(const char* host_dir, const char* uid_map, const char* gid_map) {
    return enter_private_mount_namespace(uid_map, gid_map) == nullptr &&
           mount(host_dir, host_dir, nullptr, MS_BIND, nullptr) == 0 &&
           mount(nullptr, host_dir, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
  }

  // False at the end of the stream or when nothing came in time.
  static bool read_into(int fd, std::string* text, int timeout_ms) {
    pollfd ready = {fd, POLLIN, 0};
    if (poll(&ready, 1, timeout_ms) <= 0) return false;
    char buffer[4096];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) return false;
    text->append(buffer, static_cast<std::size_t>(got));
    return true;
  }

  std::vector<std::string> argv_text_, env_text_;
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  std::string out_text_, err_text_;
};

std::string sha256_of(const std::string& bytes) {
  Sha256 sha;
  sha.add(bytes.data(), bytes.size());
  return sha256_hex(sha.finish());
}

const std::string kListing = "\r\n\r\nROOT        \t 0000512\r\n" + crlf(kTopRule) + "\r\n" +
                             "001\tCOMMAND.COM  \t000512\t12:30am   Apr 09, 1980\r\n" +
                             "\r\n\r\nSUB         \t 0000000\r\n" + crlf(kTopRule) + "\r\n" +
                             "\r\n\r\n\r\nTOTAL BYTES => 512";

class KestuDirTest : public DriveTest {
 protected:
  void SetUp() override {
    DriveTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    tree.file("COMMAND.COM", 512);
    tree.dir("SUB");
  }

  // Gives the drive, the temporary directory and the caller's directory to
  // user, as their own.
  bool hand_to(uid_t user) {
    if (user == geteuid()) return true;
    struct stat parent{};
    const std::string above = std::filesystem::path(drive.path()).parent_path().string();
    if (stat(above.c_str(), &parent) != 0 || (parent.st_mode & S_IXOTH) == 0) {
      ADD_FAILURE() << above << " is closed to other users; run the tests with TMPDIR=/tmp";
      return false;
    }
    return chown(drive.path().c_str(), user, user) == 0 && chown(temp.path().c_str(), user, user) == 0 &&
           chown(caller.path().c_str(), user, user) == 0;
  }

  RunResult run_dir(const std::vector<std::string>& arguments, const std::string& input,
                    const Launch& launch = {}) const {
    DirRun dir_run(arguments, temp.path(), launch);
    dir_run.give(input);
    return dir_run.finish();
  }

  static uid_t owner_of(const std::string& host_path) {
    struct stat st{};
    return stat(host_path.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
  }

  bool is_mounted_here(const std::string& host_path) const {
    const std::string real = std::filesystem::canonical(host_path).string();
    return read_file("/proc/self/mountinfo").find(" " + real + " ") != std::string::npos;
  }

  // Where kestu-dir is started, outside the drive: its PATH and a saved
  // sub-listing are taken from here.
  TempDir caller;
};

// DIR given by its full path from elsewhere, or as "." from inside it.
TEST_F(KestuDirTest, ListsTheDirectoryAsADriveForRootAndForAUser) {
  for (const uid_t user : users()) {
    for (const bool is_relative : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "user " << user << (is_relative ? ", DIR ." : ""));
      ASSERT_TRUE(hand_to(user));
      const RunResult result =
          is_relative ? run_dir({".", "OUT"}, "", {.user = user, .work_dir = drive.path()})
                      : run_dir({drive.path(), tree.path("OUT")}, "", {.user = user});
      EXPECT_EQ(result.err, "");
      EXPECT_EQ(result.out, "\n");
      EXPECT_EQ(result.exit_status, 0);
      EXPECT_EQ(read_file(tree.path("OUT")), kListing);
      EXPECT_EQ(owner_of(tree.path("OUT")), user);
      EXPECT_FALSE(is_mounted_here(drive.path()));
      std::filesystem::remove(tree.path("OUT"));
    }
  }
}

// The create question, the save dialog and the usage screen, piped through
// kestu-dir, end as kestu's own do; the listing PATH and the saved
// sub-listing land where kestu-dir was started, and the kept listing is
// read back from there.
TEST_F(KestuDirTest, DialogsAndExitStatusesAreKestusOwn) {
  ASSERT_TRUE(hand_to(plain_user()));
  const Launch from_caller{.user = plain_user(), .work_dir = caller.path()};
  const RunResult saved = run_dir({drive.path(), "OUT", "-n", "com"}, "Y\nY\nSAVED\n", from_caller);
  EXPECT_TRUE(saved.out.starts_with("Create a new directory listing file? (Y/N/Q) Y\n")) << saved.out;
  EXPECT_NE(saved.out.find("\nTOTAL of all 'COM' =>     512\n"), std::string::npos) << saved.out;
  EXPECT_EQ(saved.exit_status, 0);
  EXPECT_EQ(read_file(caller / "OUT"), kListing);
  EXPECT_EQ(owner_of(caller / "SAVED.lst"), plain_user());
  EXPECT_EQ(names_in(drive.path()), (Names{"COMMAND.COM", "SUB"}));

  const RunResult kept = run_dir({drive.path(), "OUT", "-n", "com"}, "Y\nAGAIN\n", from_caller);
  EXPECT_NE(kept.out.find("\nTOTAL of all 'COM' =>     512\n"), std::string::npos) << kept.out;
  EXPECT_EQ(kept.exit_status, 0);
  EXPECT_TRUE(read_file(caller / "AGAIN.lst").starts_with("001\tCOMMAND.COM")) << kept.out;

  const RunResult usage = run_dir({drive.path(), "-n"}, "", from_caller);
  EXPECT_TRUE(usage.out.starts_with("\n\nUSAGE:  KESTU")) << usage.out;
  EXPECT_EQ(usage.exit_status, 0);

  tree.symlink("FULL", "/dev/full");
  const RunResult failed = run_dir({drive.path(), tree.path("FULL")}, "", {.user = plain_user()});
  EXPECT_TRUE(failed.err.starts_with("KESTU: ")) << failed.err;
  EXPECT_EQ(failed.exit_status, 1);
}

// kestu runs as the user, not as the root of a user namespace, who could
// write into the user's read-only directories.
TEST_F(KestuDirTest, KestuMayDoNoMoreThanTheUser) {
  ASSERT_TRUE(hand_to(plain_user()));
  ASSERT_EQ(chmod(caller.path().c_str(), 0555), 0);
  const RunResult result = run_dir({drive.path(), "-n", "com"}, "Y\nSAVED\n",
                                   {.user = plain_user(), .work_dir = caller.path()});
  EXPECT_NE(result.err.find("KESTU: cannot save SAVED.lst: Permission denied"), std::string::npos)
      << result.out << result.err;
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(names_in(caller.path()), Names{});
  chmod(caller.path().c_str(), 0755);
}

// kestu-dir execs its way into kestu: the process started is the one that
// asks, and a signal to it ends kestu as it would end kestu alone.
TEST_F(KestuDirTest, TheProcessStartedIsKestuItself) {
  for (const uid_t user : users()) {
    SCOPED_TRACE(user);
    ASSERT_TRUE(hand_to(user));
    DirRun dir_run({drive.path(), tree.path("OUT"), "-n", "COM"}, temp.path(), {.user = user});
    ASSERT_TRUE(dir_run.wait_for("Create a new directory listing file? (Y/N/Q) "));
    const std::string exe =
        std::filesystem::read_symlink("/proc/" + std::to_string(dir_run.pid()) + "/exe");
    EXPECT_EQ(exe, std::filesystem::canonical(KESTU_BINARY).string());
    kill(dir_run.pid(), SIGTERM);
    EXPECT_EQ(dir_run.finish().exit_status, 128 + SIGTERM);
  }
}

TEST_F(KestuDirTest, NoUserNamespaceIsOneClearLine) {
  // Only root can make a user namespace in which no further one may be made.
  if (geteuid() != kRoot) GTEST_SKIP() << "needs root to take user namespaces away";
  ASSERT_TRUE(hand_to(plain_user()));
  const RunResult result =
      run_dir({drive.path(), tree.path("OUT")}, "", {.user = plain_user(), .has_user_namespaces = false});
  EXPECT_TRUE(result.err.starts_with("kestu-dir: this machine allows no user namespace")) << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.exit_status, 0);
  EXPECT_EQ(names_in(drive.path()), (Names{"COMMAND.COM", "SUB"}));
}

// Options are kestu-dir's up to PATH, spelt exactly so.
TEST_F(KestuDirTest, HelpAndVersionAsKestuHasThem) {
  const struct {
    std::vector<std::string> arguments;
    std::string starts;
  } cases[] = {
      {{"--version"}, "kestu-dir " KESTU_VERSION "\n"},
      {{"--version", "OUT", "-n", "COM"}, "kestu-dir " KESTU_VERSION "\n"},
      {{"--help"}, "Usage: kestu-dir [--names] [--hidden] [--] DIR [PATH [-n MASK]]\n"},
      {{".", "--help"}, "Usage: kestu-dir "},  // an option before PATH is kestu-dir's
      {{"--names", ".", "--version"}, "kestu-dir " KESTU_VERSION "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const RunResult result = run_dir(c.arguments, "", {.work_dir = drive.path()});
    EXPECT_TRUE(result.out.starts_with(c.starts)) << result.out;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(names_in(drive.path()), (Names{"COMMAND.COM", "SUB"}));
  }
  EXPECT_EQ(run_dir({"--version"}, "").out, "kestu-dir " KESTU_VERSION "\n");
  std::istringstream help(run_dir({"--help"}, "").out);
  for (std::string line; std::getline(help, line);) EXPECT_LT(line.size(), 80u) << line;
}

TEST_F(KestuDirTest, UsageErrors) {
  const char* const kUsage = "usage: kestu-dir [--names] [--hidden] DIR [PATH [-n MASK]]\n";
  const struct {
    std::vector<std::string> arguments;
    const char* message;
    int status;
  } cases[] = {
      {{}, kUsage, 2},
      {{""}, kUsage, 2},
      {{"--names"}, kUsage, 2},
      {{"/nonexistent/dir"},
       "kestu-dir: cannot enter directory /nonexistent/dir: No such file or directory\n", 1},
      {{"COMMAND.COM"}, "kestu-dir: cannot enter directory COMMAND.COM: Not a directory\n", 1},
      {{"--HELP"}, "kestu-dir: unknown option --HELP (kestu-dir --help lists them)\n", 2},
      {{"-o", ".", "L.TXT"}, "kestu-dir: unknown option -o (kestu-dir --help lists them)\n", 2},
      {{".", "-o", "L.TXT"}, "kestu-dir: unknown option -o (kestu-dir --help lists them)\n", 2},
      {{"NO\nSUCH\x1b[2J"},
       "kestu-dir: cannot enter directory NO\u25D9SUCH\u2190[2J: No such file or directory\n", 1},
      // PATH is refused before the survey, which would write a line first.
      {{".", "NO/SUCH/L.TXT"},
       "kestu-dir: cannot write listing file NO/SUCH/L.TXT: No such file or directory\n", 1},
      {{".", "COMMAND.COM/L.TXT"},
       "kestu-dir: cannot write listing file COMMAND.COM/L.TXT: Not a directory\n", 1},
      {{".", "SUB"}, "kestu-dir: cannot write listing file SUB: Is a directory\n", 1},
      {{".", "SUB/"}, "kestu-dir: cannot write listing file SUB/: Is a directory\n", 1},
      {{".", ""}, "kestu-dir: cannot write listing file : No such file or directory\n", 1},
      {{".", "COMMAND.COM"},
       "kestu-dir: COMMAND.COM is neither empty nor a listing: it is left as it is\n", 1},
  };
  const std::string command_com = read_file(tree.path("COMMAND.COM"));
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const RunResult result = run_dir(c.arguments, "", {.work_dir = drive.path()});
    EXPECT_EQ(result.err, c.message);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.exit_status, c.status);
    EXPECT_EQ(names_in(drive.path()), (Names{"COMMAND.COM", "SUB"}));
    EXPECT_EQ(read_file(tree.path("COMMAND.COM")), command_com);
  }
}

// PATH is a host path from where kestu-dir is started, as any command takes
// one: beside it, above it, with blanks and any character, on another
// filesystem, or inside DIR; DIR itself is left as it was.
TEST_F(KestuDirTest, PathIsTakenFromTheCallersWorkingDirectory) {
  ASSERT_TRUE(hand_to(plain_user()));
  std::filesystem::create_directories(caller / "sub");
  std::filesystem::create_directories(caller / "lists");
  for (const std::string& dir : {caller / "sub", caller / "lists", tree.path("SUB")})
    ASSERT_EQ(chown(dir.c_str(), plain_user(), plain_user()), 0);
  // Shared memory is a filesystem of its own on most machines.
  const char* const kOtherFilesystem = "/dev/shm";
  struct stat drive_info{}, other_info{};
  const bool has_other = stat(drive.path().c_str(), &drive_info) == 0 &&
                         stat(kOtherFilesystem, &other_info) == 0 &&
                         drive_info.st_dev != other_info.st_dev &&
                         access(kOtherFilesystem, W_OK) == 0;
  const std::string other_path = std::string(kOtherFilesystem) + "/kestu-dir-test-" +
                                 std::to_string(getpid()) + " (1).txt";
  struct Case {
    std::vector<std::string> arguments;
    std::string work_dir;
    std::string written;  // where the listing is then
  };
  std::vector<Case> cases = {
      {{drive.path(), "LIST.TXT"}, caller.path(), caller / "LIST.TXT"},
      {{drive.path(), "../lists/old laptop.txt"}, caller / "sub", caller / "lists/old laptop.txt"},
      {{drive.path(), "lists/a:b;(c)+d=e,f"}, caller.path(), caller / "lists/a:b;(c)+d=e,f"},
      {{"--", drive.path(), "-n"}, caller.path(), caller / "-n"},
      {{"..", "out.txt"}, tree.path("SUB"), tree.path("SUB/out.txt")},
  };
  if (has_other) cases.push_back({{drive.path(), other_path}, caller.path(), other_path});
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const RunResult result = run_dir(c.arguments, "", {.user = plain_user(), .work_dir = c.work_dir});
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "\n");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(read_file(c.written), kListing);
    EXPECT_EQ(owner_of(c.written), plain_user());
    std::filesystem::remove(c.written);
    EXPECT_EQ(names_in(drive.path()), (Names{"COMMAND.COM", "SUB"}));
  }
  if (!has_other) std::cout << "[  NOTE    ] no other writable filesystem at /dev/shm: that row left out\n";
}

// A DIR on a filesystem that cannot be written is listed into a PATH beside
// it; a PATH inside it is refused before anything is surveyed.
TEST_F(KestuDirTest, AReadOnlyDirIsListedIntoAPathBesideIt) {
  for (const uid_t user : users()) {
    SCOPED_TRACE(user);
    ASSERT_TRUE(hand_to(user));
    const Launch read_only{.user = user, .work_dir = caller.path(), .read_only_dir = drive.path()};
    const RunResult beside = run_dir({drive.path(), "LIST.TXT"}, "", read_only);
    EXPECT_EQ(beside.err, "");
    EXPECT_EQ(beside.exit_status, 0);
    EXPECT_EQ(read_file(caller / "LIST.TXT"), kListing);
    const RunResult inside = run_dir({drive.path(), tree.path("LIST.TXT")}, "", read_only);
    EXPECT_EQ(inside.err, "kestu-dir: cannot write listing file " + tree.path("LIST.TXT") +
                              ": Read-only file system\n");
    EXPECT_EQ(inside.out, "");
    EXPECT_EQ(inside.exit_status, 1);
    std::filesystem::remove(caller / "LIST.TXT");
  }
}

// An existing PATH is replaced only when it is empty or a listing: as kestu
// writes one to a file or to standard output, or as the DOS program did.
// A names file beside it likewise, only when empty or a names file.
TEST_F(KestuDirTest, NeverReplacesAFileThatIsNeitherEmptyNorAListing) {
  const std::string lf_listing = "\n\n\nROOT        \t 0000000\n" + kTopRule + "\n\n\n\nTOTAL BYTES => 0";
  const struct {
    const char* name;
    std::string text;
    bool is_replaced;
  } cases[] = {
      {".profile", "export PATH=$HOME/bin:$PATH\n", false},
      {"notes.txt", "ROOT of all evil\n", false},
      {"old.names", "KESTU-NAMES\t1\nEND\t0\t0\t0\n", false},
      {"empty.txt", "", true},
      {"old.txt", kListing, true},
      {"stdout.txt", lf_listing, true},
      {"big.txt", "\r\n\r\nROOT        \t 123456789012345\r\n" + crlf(kTopRule) + "\r\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(caller / c.name, c.text);
    const RunResult result = run_dir({drive.path(), c.name}, "", {.work_dir = caller.path()});
    if (c.is_replaced) {
      EXPECT_EQ(result.err, "");
      EXPECT_EQ(result.exit_status, 0);
      EXPECT_EQ(read_file(caller / c.name), kListing);
    } else {
      EXPECT_EQ(result.err, std::string("kestu-dir: ") + c.name +
                                " is neither empty nor a listing: it is left as it is\n");
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.exit_status, 1);
      EXPECT_EQ(read_file(caller / c.name), c.text);
    }
  }
  write_file(caller / "LIST.TXT.names", "my own notes\n");
  const RunResult names = run_dir({"--names", drive.path(), "LIST.TXT"}, "", {.work_dir = caller.path()});
  EXPECT_EQ(names.err, "KESTU: LIST.TXT.names is neither empty nor a names file: it is left as it is\n");
  EXPECT_EQ(names.exit_status, 1);
  EXPECT_EQ(read_file(caller / "LIST.TXT.names"), "my own notes\n");
  EXPECT_FALSE(std::filesystem::exists(caller / "LIST.TXT"));
}

// --hidden surveys dot-directories as any others, and changes nothing else
// of the listing but the grand total; --names writes PATH.names beside it, whose last line names
// the listing's digest, length and records.
TEST_F(KestuDirTest, HiddenDirectoriesAndTheNamesFile) {
  tree.file(".cache/thumbnails/a.png", 100);
  tree.file(".profile", 7);
  tree.file("SUB/.hidden/b.txt", 3);
  const RunResult plain = run_dir({drive.path(), "PLAIN.TXT"}, "", {.work_dir = caller.path()});
  const RunResult both =
      run_dir({"--names", "--hidden", drive.path(), "BOTH.TXT"}, "", {.work_dir = caller.path()});
  for (const RunResult* result : {&plain, &both}) {
    EXPECT_EQ(result->err, "");
    EXPECT_EQ(result->exit_status, 0);
  }
  const std::string without = read_file(caller / "PLAIN.TXT"), with = read_file(caller / "BOTH.TXT");
  EXPECT_EQ(without.find("CACHE~1"), std::string::npos);
  EXPECT_NE(with.find("\r\n\r\nCACHE~1     \t 0000000\r\n"), std::string::npos) << with;
  EXPECT_NE(with.find("\r\n\r\nCACHE~1->THUMBN~1\t 0000100\r\n"), std::string::npos) << with;
  EXPECT_NE(with.find("\r\n\r\nSUB->HIDDEN~1\t 0000003\r\n"), std::string::npos) << with;
  // What lies outside the hidden directories' headers and lines is the same.
  std::string cut = with;
  for (const std::string& header :
       {std::string("CACHE~1     "), std::string("CACHE~1->THUMBN~1"), std::string("SUB->HIDDEN~1")}) {
    const std::size_t at = cut.find("\r\n\r\n" + header);
    ASSERT_NE(at, std::string::npos) << header;
    // To the line end of its last line, where the next header's empty lines begin.
    const std::size_t end = cut.find("\r\n\r\n", at + 4) + 2;
    cut.erase(at, end - at);
  }
  // The grand total counts them too.
  EXPECT_TRUE(with.ends_with("TOTAL BYTES => 622")) << with;
  EXPECT_EQ(cut.substr(0, cut.rfind("622")) + "519", without);
  EXPECT_FALSE(std::filesystem::exists(caller / "PLAIN.TXT.names"));
  const std::string names = read_file(caller / "BOTH.TXT.names");
  EXPECT_TRUE(names.starts_with("KESTU-NAMES\t1\nD\t.\t")) << names;
  EXPECT_NE(names.find("\nD\t.cache/thumbnails\t"), std::string::npos) << names;
  EXPECT_NE(names.find("\nF\ta.png\t"), std::string::npos) << names;
  EXPECT_NE(names.find("\nEND\t" + sha256_of(with) + "\t" + std::to_string(with.size()) + "\t9\n"),
            std::string::npos)
      << names;
}

// A name is the directory of exactly that name, whatever it holds: never a
// neighbour whose name it ends in or starts with, never $OLDPWD.
TEST_F(KestuDirTest, DirIsTheDirectoryOfExactlyThatName) {
  tree.text("victim/LIST", "kept");
  tree.file("victim/VICTIM.TXT", 1);
  const struct {
    std::string name;     // as given to kestu-dir
    std::string dir;      // the directory it names
  } cases[] = {
      {"victim\n", "victim\n"},
      {"victim\n\n", "victim\n\n"},
      {"-", "-"},
      {"-victim", "-victim"},
      {"./--help", "--help"},
      {" victim", " victim"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.name));
    tree.file(c.dir + "/OWN.TXT", 512);
    // After "--" a DIR may begin with "-".
    const RunResult result = run_dir({"--", c.name, tree.path(c.dir + "/LIST")}, "",
                                     {.work_dir = drive.path(),
                                      .environment = {"OLDPWD=" + tree.path("victim")}});
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
    const std::string listing = read_file(tree.path(c.dir + "/LIST"));
    EXPECT_NE(listing.find("001\tOWN.TXT"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("VICTIM.TXT"), std::string::npos) << listing;
    EXPECT_EQ(read_file(tree.path("victim/LIST")), "kept");
  }
}

// A mount inside DIR stays a mount of its own: another drive, not surveyed,
// and not the directory it covers either.
TEST_F(KestuDirTest, AMountInsideDirIsAnotherDrive) {
  tree.file("SUB/COVERED.TXT", 1);
  const std::string without_sub = "\n\n\nROOT        \t 0000512\n" + kTopRule + "\n" +
                                  "001\tCOMMAND.COM  \t000512\t12:30am   Apr 09, 1980\n" +
                                  "\n\n\nTOTAL BYTES => 512";
  for (const uid_t user : users()) {
    SCOPED_TRACE(user);
    ASSERT_TRUE(hand_to(user));
    const RunResult result = run_dir({drive.path()}, "", {.user = user, .mount_point = tree.path("SUB")});
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, without_sub);
  }
}

// A process in a mount namespace of its own, private towards the machine,
// where a tmpfs holding DIR/COMMAND.COM is mounted shared, as systemd
// mounts /: a mount made on DIR in a namespace copied from this one shows
// here too, unless that namespace made its mounts private first. Needs root.
class SharedMountHolder {
 public:
  explicit SharedMountHolder(const std::string& mount_point) {
    const std::string dir = mount_point + "/DIR", file = dir + "/COMMAND.COM";
    int ready[2], go[2];
    if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(go, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // Only calls that are safe between fork and exec.
      close(ready[0]);
      close(go[1]);
      char byte = 0;
      if (enter_private_mount_namespace("", "") != nullptr ||
          mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "mode=0755") != 0 ||
          mount(nullptr, mount_point.c_str(), nullptr, MS_SHARED, nullptr) != 0 ||
          mkdir(dir.c_str(), 0755) != 0)
        _exit(126);
      const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      if (fd < 0 || close(fd) != 0 || write(ready[1], &byte, 1) != 1) _exit(126);
      (void)!read(go[0], &byte, 1);  // until the test lets the namespace go
      _exit(0);
    }
    close(ready[1]);
    close(go[0]);
    go_ = go[1];
    char byte = 0;
    is_ready_ = pid_ > 0 && read(ready[0], &byte, 1) == 1;
    close(ready[0]);
  }

  ~SharedMountHolder() {
    if (go_ >= 0) close(go_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }

  bool is_ready() const { return is_ready_; }
  pid_t pid() const { return pid_; }

  // The file at host_path as the holder's namespace shows it.
  std::string file_text(const std::string& host_path) const {
    return read_file(proc_path() + "/root" + host_path);
  }

  // The line of the holder's mount table of the mount on host_path; empty
  // when none lies on it.
  std::string mount_on(const std::string& host_path) const {
    std::istringstream table(read_file(proc_path() + "/mountinfo"));
    for (std::string line; std::getline(table, line);) {
      std::istringstream fields(line);
      std::string mount_point;
      for (int i = 0; i < 5; ++i) fields >> mount_point;
      if (mount_point == host_path) return line;
    }
    return "";
  }

 private:
  std::string proc_path() const { return "/proc/" + std::to_string(pid_); }

  pid_t pid_ = -1;
  int go_ = -1;
  bool is_ready_ = false;
};

// Where DIR lies on a shared mount, kestu-dir's mount on it stays in its
// own namespace: none is left on DIR where it was started.
TEST_F(KestuDirTest, NothingStaysMountedOnDirWhereItsMountIsShared) {
  if (geteuid() != kRoot) GTEST_SKIP() << "needs root to mount a shared tmpfs";
  tree.dir("SHARED");
  const std::string shared = std::filesystem::canonical(tree.path("SHARED")).string();
  const std::string dir = shared + "/DIR";
  const SharedMountHolder holder(shared);
  ASSERT_TRUE(holder.is_ready()) << "cannot mount a shared tmpfs in a mount namespace of its own";
  ASSERT_NE(holder.mount_on(shared).find(" shared:"), std::string::npos) << holder.mount_on(shared);
  const RunResult result = run_dir({dir, dir + "/OUT"}, "", {.mount_namespace_of = holder.pid()});
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_NE(holder.file_text(dir + "/OUT").find("001\tCOMMAND.COM"), std::string::npos);
  EXPECT_EQ(holder.mount_on(dir), "");
}

// A loop renames A/DIR away and puts another directory in its place, and
// back, while kestu-dir A/DIR runs again and again: each listing is that of
// the one directory or the other, or the run finds no DIR; never one that
// holds a file of A itself.
class RenamedDirTest : public KestuDirTest {
 protected:
  // The race is kestu-dir's, which has no thread for ThreadSanitizer to
  // check, while each run there pays for two starts of its runtime: fewer
  // runs under it, the full count elsewhere.
#ifdef KESTU_UNDER_THREAD_SANITIZER
  static constexpr int kRuns = 40;
#else
  static constexpr int kRuns = 400;
#endif
  static constexpr int kAtOnce = 8;

  void SetUp() override {
    KestuDirTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    tree.file("A/OUTSIDE.TXT", 1);
    tree.file("A/DIR/INSIDE.TXT", 2);
    tree.file("A/DECOY/DECOY.TXT", 3);
  }

  // Whether a listing holds exactly the one file name among the three.
  static bool lists_only(const std::string& listing, const char* name) {
    int names_found = 0;
    for (const char* each : {"INSIDE.TXT", "DECOY.TXT", "OUTSIDE.TXT"})
      if (listing.find(each) != std::string::npos) ++names_found;
    return names_found == 1 && listing.find(name) != std::string::npos &&
           listing.find("\n\n\nROOT  ") == 0;
  }

  void expect_only_a_whole_dir(uid_t user) {
    ASSERT_TRUE(hand_to(user));
    std::atomic<bool> is_done{false};
    std::atomic<long> rename_count{0};
    std::thread renamer([&] {
      const std::string dir = tree.path("A/DIR"), away = tree.path("A/AWAY"),
                        decoy = tree.path("A/DECOY");
      while (!is_done) {
        for (const auto& [from, to] : {std::pair{dir, away}, {decoy, dir}, {dir, decoy}, {away, dir}})
          if (std::rename(from.c_str(), to.c_str()) == 0) ++rename_count;
      }
    });
    const std::string missing = "kestu-dir: cannot enter directory " + tree.path("A/DIR") + ": ";
    int inside_count = 0, decoy_count = 0, missing_count = 0;
    for (int started = 0; started < kRuns && !HasFailure(); started += kAtOnce) {
      std::vector<std::unique_ptr<DirRun>> runs;
      for (int i = 0; i < kAtOnce; ++i)
        runs.push_back(std::make_unique<DirRun>(std::vector<std::string>{tree.path("A/DIR")},
                                                temp.path(), Launch{.user = user}));
      for (const std::unique_ptr<DirRun>& dir_run : runs) {
        const RunResult result = dir_run->finish();
        if (result.exit_status == 1 && result.err.starts_with(missing)) {
          ++missing_count;
          continue;
        }
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exit_status, 0);
        if (lists_only(result.out, "INSIDE.TXT")) {
          ++inside_count;
        } else {
          EXPECT_TRUE(lists_only(result.out, "DECOY.TXT")) << result.out;
          ++decoy_count;
        }
      }
    }
    is_done = true;
    renamer.join();
    EXPECT_GT(rename_count, 0);
    EXPECT_GT(inside_count, 0) << decoy_count << " decoys, " << missing_count << " missing";
  }
};

TEST_F(RenamedDirTest, AsRootNeverGivesItsSurroundings) {
  if (geteuid() != kRoot) GTEST_SKIP() << "needs root";
  expect_only_a_whole_dir(kRoot);
}

TEST_F(RenamedDirTest, AsAUserNeverGivesItsSurroundings) { expect_only_a_whole_dir(plain_user()); }

}  // namespace
