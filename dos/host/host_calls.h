// The few host calls of the platform layer that a test can make fail: an
// entry that vanishes between readdir and lstat, a mount table that cannot be
// read, a handle that cannot be duplicated.
#pragma once

#include <sys/stat.h>

// Takes the lstat of host_name in the directory dir_fd; 0 on success. By
// default fstatat with AT_SYMLINK_NOFOLLOW.
extern int (*lstat_entry)(int dir_fd, const char* host_name, struct stat* st);

// The mount table the drive is found in; by default /proc/self/mountinfo.
extern const char* mount_table_path;

// Duplicates a handle for the standard-output redirection; by default dup.
extern int (*dos_dup)(int);
