// The benchmark's stopwatch: runs a command and prints its wall time in
// seconds (to the microsecond) and the peak resident memory, in KiB, of the
// largest process it ran (itself or anything it waited for).
//
// usage: timed_run [-o FILE] COMMAND [ARG...]
//   the figures go to FILE (else standard error) as "SECONDS KIB\n"; the
//   command's standard streams are left as they are. The exit status is the
//   command's, or 128 + the signal that ended it.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitCannotRun = 127;

double seconds_now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  const char* report_path = nullptr;
  if (argc > 2 && std::strcmp(argv[1], "-o") == 0) {
    report_path = argv[2];
    first = 3;
  }
  if (first >= argc) {
    std::fprintf(stderr, "usage: timed_run [-o FILE] COMMAND [ARG...]\n");
    return kExitUsage;
  }
  const double start = seconds_now();
  const pid_t child = fork();
  if (child < 0) {
    std::fprintf(stderr, "timed_run: fork: %s\n", std::strerror(errno));
    return kExitCannotRun;
  }
  if (child == 0) {
    execvp(argv[first], argv + first);
    std::fprintf(stderr, "timed_run: %s: %s\n", argv[first], std::strerror(errno));
    _exit(kExitCannotRun);
  }
  int status = 0;
  rusage usage{};
  while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  const double elapsed = seconds_now() - start;
  std::FILE* report = report_path != nullptr ? std::fopen(report_path, "w") : stderr;
  if (report == nullptr) {
    std::fprintf(stderr, "timed_run: %s: %s\n", report_path, std::strerror(errno));
    return kExitCannotRun;
  }
  // wait4 gives the child's own peak and the peak of what it waited for.
  std::fprintf(report, "%.6f %ld\n", elapsed, usage.ru_maxrss);
  if (report != stderr) std::fclose(report);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}
