// Standard output of the commands that read kept listings: UTF-8 text,
// buffered, with one check of every write.
#pragma once

#include <string_view>

// Appends text to standard output.
void write_output(std::string_view text);

// Pushes out what standard output holds. A failed write ends the process
// with kExitTrouble and the reason; a reader that has gone (a closed pipe)
// ends it quietly, as a broken pipe does.
void flush_output();

// Whether standard output is a terminal.
bool output_is_terminal();
