// Standard output of the commands that read kept listings: UTF-8 text,
// buffered, with one check of every write.
#pragma once

#include <cstddef>
#include <string_view>

// Appends text to standard output.
void write_output(std::string_view text);

// The most room output_room gives at once.
inline constexpr std::size_t kMostOutputRoom = std::size_t{1} << 16;

// Room for size bytes (at most kMostOutputRoom) after what standard output
// holds, to be written there; output_written(end) then keeps those before
// end. For text put together a byte at a time, a record for each file.
char* output_room(std::size_t size);
void output_written(const char* end);

// Pushes out what standard output holds. A failed write ends the process
// with kExitTrouble and the reason; a reader that has gone (a closed pipe)
// ends it quietly, as a broken pipe does.
void flush_output();

// Whether standard output is a terminal.
bool output_is_terminal();
