// Standard output as the program sees it: the console (shown at once, CP437
// shown as UTF-8 on a terminal) or a DOS text file it was redirected into.
#pragma once

#include <cstddef>
#include <string>

void std_write(const char* text, std::size_t length);
// Writes one line of the program's own, whose "\n" ends it and is its only
// one, as std_write does, without looking for line ends within it: the
// listing is millions of such lines.
void std_write_line(const char* line, std::size_t length);
// Writes text that comes from outside the program (a listing read back): on
// a terminal its control bytes other than tab, LF and CR show as their CP437
// glyphs; files and pipes get the bytes unchanged.
void std_write_foreign(const char* text, std::size_t length);
void std_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Pushes out whatever standard output holds; called before reading the
// console, writing to standard error and exiting.
void std_flush();

// True when standard output is currently a terminal.
bool std_output_is_terminal();

// Why the first write to the console failed (a full disk, a closed pipe);
// empty while every write went through.
const std::string& std_output_error();

// Redirects standard output onto handle, an open file written as a DOS text
// file; host_name names it in messages. Returns the duplicate of the
// console's handle (> 0), or -1 with the reason in *error when the handles
// cannot be duplicated; standard output is then unchanged.
int redirect_std_output(int handle, const char* host_name, std::string* error);

// What sees the bytes written into the file standard output is redirected
// into: each run of them as it goes out, exactly as it lies in the file.
class OutputWatcher {
 public:
  virtual void written(const char* data, std::size_t length) = 0;

 protected:
  ~OutputWatcher() = default;
};

// From now until standard output is restored, watcher sees every byte
// written into the file it is redirected into; null for none.
void watch_redirected_output(OutputWatcher* watcher);

// Flushes the file and makes saved_handle standard output again; handle
// stays open. False with the reason in *error when a write to the file
// failed (a full disk); standard output is the console again either way.
bool restore_std_output(int saved_handle, std::string* error);
