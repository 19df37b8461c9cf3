// The table of the platform layer's calls, as the host makes them unless a
// test says otherwise.
#include "dos/host_calls.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>


namespace {

void* map_fresh_pages(std::size_t size) {
  void* pages = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return pages == MAP_FAILED ? nullptr : pages;
}

int statx_no_follow(int dir_fd, const char* host_name, unsigned facts, struct statx* st) {
  return statx(dir_fd, host_name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, facts, st);
}

// What the host counts of the blocks read from storage for the thread: not
// its sleeps, which a lock the kernel holds for a moment causes as well.
long blocks_read_by_rusage() {
  rusage usage{};
  return getrusage(RUSAGE_THREAD, &usage) == 0 ? usage.ru_inblock : -1;
}

std::int64_t coarse_monotonic_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

constinit HostCalls host_calls = {
    .check_heap = walk_heap,
    .map_pages = map_fresh_pages,
    .lstat_entry = statx_no_follow,
    .dup = ::dup,
    .mount_table_path = "/proc/self/mountinfo",
    .blocks_read_for_thread = blocks_read_by_rusage,
    .clock_ms = coarse_monotonic_ms,
};
