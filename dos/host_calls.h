// The calls of the platform layer that a test can make fail or watch, in one
// table: a damaged heap, slabs refused, an entry gone before its lstat, no
// mount table, no duplicate handle, a disk that waits, the clock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dos/heap_check.h"

struct statx;

struct HostCalls {
  // ---- Memory ----

  // The check of the run-time heap after every record; by default walk_heap.
  HeapStatus (*check_heap)();

  // size bytes of fresh zeroed pages for the slabs workers keep small
  // listings in; null when refused. Released with munmap (in parts, at page
  // bounds). By default an anonymous mapping.
  void* (*map_pages)(std::size_t size);

  // ---- Files and handles ----

  // The lstat of host_name in the directory dir_fd: the facts statx is asked
  // for, with its mount id where the host gives one; 0 on success. By
  // default statx, never following a link or triggering an automount.
  int (*lstat_entry)(int dir_fd, const char* host_name, unsigned facts, struct statx* st);

  // Duplicates a handle, as standard output is before it is redirected; by
  // default dup.
  int (*dup)(int handle);

  // The mount table the drive is found in; by default /proc/self/mountinfo.
  const char* mount_table_path;

  // The blocks read from storage for the calling thread so far, by which a
  // read of a directory is seen to have waited on the disk; -1 where the
  // host cannot tell. By default what getrusage counts for the thread.
  long (*blocks_read_for_thread)();

  // ---- Time ----

  // Milliseconds of a clock that never goes back, which the progress line
  // is timed by; by default the coarse monotonic clock.
  std::int64_t (*clock_ms)();
};

// The table every call above goes through.
extern HostCalls host_calls;
