// Tests of how the process ends: messages, statuses, standard output before
// standard error, and the temporary files removed, on signals too.
#include "base/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "dos/dos_files.h"
#include "dos/std_output.h"
#include "scoped_env.h"
#include "temp_dir.h"

namespace {

bool is_empty_dir(const std::string& host_path) {
  return std::filesystem::is_empty(host_path);
}

// The statement runs in a child whose temporary files go to dir.
class ProcessEndTest : public ::testing::Test {
 protected:
  TempDir dir_;
  ScopedEnv tmpdir_{"TMPDIR", dir_.path()};
};

TEST_F(ProcessEndTest, FailWritesTheMessageAndRemovesTemporaryFiles) {
  EXPECT_EXIT(
      {
        make_temp_file();
        fail("cannot read listing file %s: %s", "OUT", "Is a directory");
      },
      ::testing::ExitedWithCode(kExitFailure), "^KESTU: cannot read listing file OUT: Is a directory\n$");
  EXPECT_TRUE(is_empty_dir(dir_.path()));
}

TEST_F(ProcessEndTest, EndProcessKeepsTheLowByteOfTheStatus) {
  EXPECT_EXIT(
      {
        make_temp_file();
        end_process(-3);
      },
      ::testing::ExitedWithCode(253), "");
  EXPECT_TRUE(is_empty_dir(dir_.path()));
}

// Every signal whose default action ends the process, but for the faults
// of the program itself, ends it through the duties: 128 plus its number,
// the temporary files gone. Sent to the process, as a kill or a limit sends
// it, while a thread that blocks the handled signals runs beside.
TEST_F(ProcessEndTest, EverySignalThatWouldEndTheRunRemovesTemporaryFiles) {
  std::vector<int> ending = {SIGINT,  SIGQUIT, SIGHUP,  SIGTERM,   SIGPIPE, SIGALRM,
                             SIGUSR1, SIGUSR2, SIGPOLL, SIGPROF,   SIGVTALRM,
                             SIGXCPU, SIGSYS,  SIGPWR,  SIGSTKFLT};
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
    ending.push_back(signal_number);
  for (const int signal_number : ending) {
    SCOPED_TRACE(strsignal(signal_number));
    EXPECT_EXIT(
        {
          signal(signal_number, SIG_DFL);  // whatever the test's runner left ignored
          install_interrupt_handler();
          make_temp_file();
          make_temp_file();
          sigset_t previous;
          block_handled_signals(&previous);
          std::thread reader([] { pause(); });  // as a read-ahead thread, never taking one
          pthread_sigmask(SIG_SETMASK, &previous, nullptr);
          kill(getpid(), signal_number);
          for (;;) pause();
        },
        ::testing::ExitedWithCode(128 + signal_number), "");
    EXPECT_TRUE(is_empty_dir(dir_.path()));
  }
}

// A signal ignored by whoever started the run (nohup's hang-up, the Ctrl-C
// and Ctrl-\ a shell keeps from a background job) stays ignored; the
// others still end it through the duties.
TEST_F(ProcessEndTest, ASignalIgnoredFromTheStartStaysIgnored) {
  EXPECT_EXIT(
      {
        signal(SIGHUP, SIG_IGN);
        signal(SIGINT, SIG_IGN);
        signal(SIGTERM, SIG_DFL);
        install_interrupt_handler();
        make_temp_file();
        kill(getpid(), SIGHUP);
        kill(getpid(), SIGINT);
        kill(getpid(), SIGTERM);
        for (;;) pause();
      },
      ::testing::ExitedWithCode(128 + SIGTERM), "");
  EXPECT_TRUE(is_empty_dir(dir_.path()));
}

TEST_F(ProcessEndTest, StandardOutputComesBeforeStandardError) {
  const std::string both = dir_ / "both";
  EXPECT_EXIT(
      {
        const int fd = open(both.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 1);
        std_flush();
        std_printf("out ");
        dup2(fd, 2);
        write_error("err\n");
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(read_file(both), "out err\n");
}

// A listing that never reached its file must not end as a success.
TEST_F(ProcessEndTest, AFailedConsoleWriteFailsTheRun) {
  EXPECT_EXIT(
      {
        const int fd = open("/dev/full", O_WRONLY);
        dup2(fd, 1);
        std_flush();
        std_printf("the listing\n");
        end_process(kExitOk);
      },
      ::testing::ExitedWithCode(kExitFailure),
      "^KESTU: cannot write standard output: No space left on device\n$");
}

}  // namespace
