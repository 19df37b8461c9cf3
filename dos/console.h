// The console: one key with echo, one line with a character limit, and the
// screen clear; on a terminal in raw mode, or one line of piped input at a
// time. The terminal is put back on every way the run ends.
#pragma once

#include <cstddef>

inline constexpr int kEndOfInput = -1;
inline constexpr int kEnterKey = 0x0D;

// The columns a question's line is blanked over before a hint or another
// question takes its place: as long as the create question, and as the
// file-name prompt with its eight characters.
inline constexpr int kQuestionWidth = 45;

// Waits for one key, echoes it and returns its code (Enter as 0Dh, echoed as
// "\r" alone), or kEndOfInput when standard input has ended.
int read_key_with_echo();

// Reads a line of at most max_chars characters into buffer (max_chars + 1
// bytes) without its line end; Enter echoes "\r" only. False at end of input.
bool read_console_line(char* buffer, std::size_t max_chars);

// Clears the screen when standard output is a terminal.
void clear_screen();
