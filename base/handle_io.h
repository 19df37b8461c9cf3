// Reading and writing host handles: an interrupted call is retried and a
// short write continued here, once, for every file and stream of the program.
#pragma once

#include <sys/types.h>

#include <cstddef>

// Writes all of data to handle. False with errno set when a write fails, or
// EIO when one writes nothing. Safe in a signal handler.
bool write_all(int handle, const char* data, std::size_t length);

// One read into buffer, retried while a signal interrupts it: the count
// read, 0 at end of input, or -1 with errno set.
ssize_t read_retrying(int handle, char* buffer, std::size_t size);
