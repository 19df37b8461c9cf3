// DOS text mode said as simply as it can be: what reading a file's bytes back
// line by line must give. The reader and the sub-listing are checked against
// it by the unit tests and the fuzz targets.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The lines read_line gives for contents, count at a time: CR LF and a lone
// LF end a line as "\n", a Ctrl-Z ends the file, and a line longer than
// count - 1 comes in pieces. Each line as the caller's C string shows it.
std::vector<std::string> dos_text_lines(const std::string& contents, std::size_t count);
