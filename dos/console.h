// The console: one key with echo, one line with a character limit, and the
// screen clear; on a terminal in raw mode, or one line of piped input at a time.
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

// Puts the terminal back as it was before the first raw read; safe in a
// signal handler.
void restore_terminal();

// Makes the terminal raw again if a read waits on it, after a stop has given
// the terminal back to the shell; safe in a signal handler.
void resume_raw_mode();

// Ends the line of a question that waits on a terminal, so that whatever is
// shown next (the shell's prompt after Ctrl-C) starts on a line of its own;
// safe in a signal handler.
void end_question_line();
