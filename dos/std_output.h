// Standard output as the program sees it: the console (shown at once, CP437
// shown as UTF-8 on a terminal) or a DOS text file it was redirected into.
#pragma once

#include <cstddef>
#include <string>

void std_write(const char* text, std::size_t length);
void std_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Pushes out whatever standard output holds; called before reading the
// console, writing to standard error and exiting.
void std_flush();

// True when standard output is currently a terminal.
bool std_output_is_terminal();

// Why the first write to the console failed (a full disk, a closed pipe);
// empty while every write went through.
const std::string& std_output_error();

// Redirects standard output into host_path, created or truncated as a DOS
// text file. Returns the duplicate of the console's handle (> 0), or -1 with
// the reason in *error when the file cannot be created or the handle not
// duplicated; standard output is then unchanged.
int redirect_std_output(const char* host_path, std::string* error);

// Flushes the file, closes it and makes saved_handle standard output again.
// False with the reason in *error when a write to the file failed (a full
// disk); standard output is the console again either way.
bool restore_std_output(int saved_handle, std::string* error);
