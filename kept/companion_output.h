// Standard output of the commands that read kept listings: UTF-8 text,
// buffered, with one check of every write.
#pragma once

#include <string_view>

// Appends text to standard output.
void write_output(std::string_view text);

// Writes text to standard output at once, after what it holds; false, with
// errno set, where a write fails: for writers whose threads must stop
// before the process ends with fail_output.
[[nodiscard]] bool write_output_now(std::string_view text);

// Ends the process for a write to standard output that failed with error:
// quietly for a reader that has gone (a closed pipe), as a broken pipe
// does, else with kExitTrouble and the reason.
[[noreturn]] void fail_output(int error);

// Pushes out what standard output holds. A failed write ends the process
// with kExitTrouble and the reason; a reader that has gone (a closed pipe)
// ends it quietly, as a broken pipe does.
void flush_output();

// Whether standard output is a terminal.
bool output_is_terminal();
