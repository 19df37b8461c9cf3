// kestu-dir DIR ARGUMENTS...: kestu with the directory DIR as its drive, as
// root and as a user without privileges, the listing and saved sub-listings
// in DIR and the user's, nothing left mounted, the dialogs, exit statuses
// and signals kestu's own; the directory DIR named when it started, and no
// other, however DIR is renamed meanwhile or whatever its name holds; and
// one clear line where no user namespace can be had.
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
#include <memory>
#include <sstream>
#include <thread>

#include "e2e/drive_test.h"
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

  // Gives the drive and the temporary directory to user, as their own.
  bool hand_to(uid_t user) {
    if (user == geteuid()) return true;
    struct stat parent{};
    const std::string above = std::filesystem::path(drive.path()).parent_path().string();
    if (stat(above.c_str(), &parent) != 0 || (parent.st_mode & S_IXOTH) == 0) {
      ADD_FAILURE() << above << " is closed to other users; run the tests with TMPDIR=/tmp";
      return false;
    }
    return chown(drive.path().c_str(), user, user) == 0 && chown(temp.path().c_str(), user, user) == 0;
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
};

// DIR given by its full path from elsewhere, or as "." from inside it.
TEST_F(KestuDirTest, ListsTheDirectoryAsADriveForRootAndForAUser) {
  for (const uid_t user : users()) {
    for (const bool is_relative : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "user " << user << (is_relative ? ", DIR ." : ""));
      ASSERT_TRUE(hand_to(user));
      const RunResult result =
          is_relative ? run_dir({".", "OUT"}, "", {.user = user, .work_dir = drive.path()})
                      : run_dir({drive.path(), "OUT"}, "", {.user = user});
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
// kestu-dir, end as kestu's own do; the saved sub-listing lands in DIR.
TEST_F(KestuDirTest, DialogsAndExitStatusesAreKestusOwn) {
  ASSERT_TRUE(hand_to(plain_user()));
  const RunResult saved =
      run_dir({drive.path(), "OUT", "-n", "com"}, "Y\nY\nSAVED\n", {.user = plain_user()});
  EXPECT_TRUE(saved.out.starts_with("Create a new directory listing file? (Y/N/Q) Y\n")) << saved.out;
  EXPECT_NE(saved.out.find("\nTOTAL of all 'COM' =>     512\n"), std::string::npos) << saved.out;
  EXPECT_EQ(saved.exit_status, 0);
  EXPECT_EQ(read_file(tree.path("OUT")), kListing);
  EXPECT_EQ(owner_of(tree.path("SAVED.lst")), plain_user());

  const RunResult usage = run_dir({drive.path(), "A:OUT"}, "", {.user = plain_user()});
  EXPECT_TRUE(usage.out.starts_with("\n\nUSAGE:  KESTU")) << usage.out;
  EXPECT_EQ(usage.exit_status, 0);

  tree.symlink("FULL", "/dev/full");
  const RunResult failed = run_dir({drive.path(), "FULL"}, "", {.user = plain_user()});
  EXPECT_TRUE(failed.err.starts_with("KESTU: ")) << failed.err;
  EXPECT_EQ(failed.exit_status, 1);
}

// kestu runs as the user, not as the root of a user namespace, who could
// write over the user's read-only files.
TEST_F(KestuDirTest, KestuMayDoNoMoreThanTheUser) {
  ASSERT_TRUE(hand_to(plain_user()));
  tree.text("OUT", "kept");
  ASSERT_EQ(chown(tree.path("OUT").c_str(), plain_user(), plain_user()), 0);
  ASSERT_EQ(chmod(tree.path("OUT").c_str(), 0444), 0);
  const RunResult result = run_dir({drive.path(), "OUT"}, "", {.user = plain_user()});
  EXPECT_TRUE(result.err.starts_with("KESTU: ")) << result.err;
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(read_file(tree.path("OUT")), "kept");
}

// kestu-dir execs its way into kestu: the process started is the one that
// asks, and a signal to it ends kestu as it would end kestu alone.
TEST_F(KestuDirTest, TheProcessStartedIsKestuItself) {
  for (const uid_t user : users()) {
    SCOPED_TRACE(user);
    ASSERT_TRUE(hand_to(user));
    DirRun dir_run({drive.path(), "OUT", "-n", "COM"}, temp.path(), {.user = user});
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
      run_dir({drive.path(), "OUT"}, "", {.user = plain_user(), .has_user_namespaces = false});
  EXPECT_TRUE(result.err.starts_with("kestu-dir: this machine allows no user namespace")) << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.exit_status, 0);
  EXPECT_EQ(names_in(drive.path()), (Names{"COMMAND.COM", "SUB"}));
}

// Nothing but the first argument, spelt exactly so, is an option.
TEST_F(KestuDirTest, HelpAndVersionAsKestuHasThem) {
  const struct {
    std::vector<std::string> arguments;
    std::string starts;
  } cases[] = {
      {{"--version"}, "kestu-dir " KESTU_VERSION "\n"},
      {{"--version", "OUT", "-n", "COM"}, "kestu-dir " KESTU_VERSION "\n"},
      {{"--help"}, "Usage: kestu-dir DIR [ARGUMENTS...]\n"},
      {{".", "--help"}, "Usage: kestu [NAME]\n"},  // kestu's own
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
  const struct {
    std::vector<std::string> arguments;
    const char* message;
    int status;
  } cases[] = {
      {{}, "usage: kestu-dir DIR [ARGUMENTS...]\n", 2},
      {{""}, "usage: kestu-dir DIR [ARGUMENTS...]\n", 2},
      {{"/nonexistent/dir"},
       "kestu-dir: cannot enter directory /nonexistent/dir: No such file or directory\n", 1},
      {{"COMMAND.COM"}, "kestu-dir: cannot enter directory COMMAND.COM: Not a directory\n", 1},
      {{"--HELP"}, "kestu-dir: cannot enter directory --HELP: No such file or directory\n", 1},
      {{"NO\nSUCH\x1b[2J"},
       "kestu-dir: cannot enter directory NO\u25D9SUCH\u2190[2J: No such file or directory\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const RunResult result = run_dir(c.arguments, "", {.work_dir = drive.path()});
    EXPECT_EQ(result.err, c.message);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.exit_status, c.status);
  }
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
    const RunResult result = run_dir({c.name, "LIST"}, "",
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
  const RunResult result = run_dir({dir, "OUT"}, "", {.mount_namespace_of = holder.pid()});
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
