// The console: one key with echo, one line with a character limit, and the
// screen clear; on a terminal in raw mode, or one line of piped input at a time.
#pragma once

#include <cstddef>

inline constexpr int kEndOfInput = -1;
inline constexpr int kEnterKey = 0x0D;

// Waits for one key, echoes it and returns its code (Enter as 0Dh, echoed as
// "\r" alone), or kEndOfInput when standard input has ended.
int read_key_with_echo();

// Reads a line of at most max_chars characters into buffer (max_chars + 1
// bytes) without its line end; Enter echoes "\r" only. False at end of input.
bool read_console_line(char* buffer, std::size_t max_chars);

// Clears the screen when standard output is a terminal.
void clear_screen();

// Puts the terminal back as it was before the first raw read; safe in a
// signal handler.
void restore_terminal();
