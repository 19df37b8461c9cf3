// The few host calls of the platform layer that a test can make fail: an
// entry that vanishes between reading its directory and its lstat, memory
// or mappings that are refused, a disk that waits, a mount table that
// cannot be read, a handle that cannot be duplicated.
#pragma once

#include <sys/stat.h>

#include <cstddef>

// Takes the lstat of host_name in the directory dir_fd, with its mount id
// where the host gives one; 0 on success. By default statx, never following
// a link or triggering an automount.
extern int (*lstat_entry)(int dir_fd, const char* host_name, struct statx* st);

// Every block of memory the host layer holds, but the slabs below, comes
// from here: it grows block to size bytes (a new block when block is null),
// like realloc, and gives null when the memory is refused, leaving block as
// it was. Blocks are released with std::free. By default std::realloc.
extern void* (*host_reallocate)(void* block, std::size_t size);

// The slabs that workers keep the small listings they read ahead in come
// from here: size bytes of fresh zeroed pages, null when refused, released
// with munmap (in parts, at page bounds). By default an anonymous mmap.
extern void* (*host_map_pages)(std::size_t size);

// The blocks read from storage for the calling thread so far, by which a
// read of a directory is seen to have waited on the disk; -1 where the host
// cannot tell. By default what getrusage counts for the thread.
extern long (*blocks_read_for_thread)();

// The mount table the drive is found in; by default /proc/self/mountinfo.
extern const char* mount_table_path;

// Duplicates a handle for the standard-output redirection; by default dup.
extern int (*dos_dup)(int);
