// The fields of a kept listing's lines read back: its numbers and times,
// and its file lines and headers in the form the listing writes them
// ("001\tREADME.TXT   \t000123\t 1:07pm   Jul 04, 2024", "DOS->UTIL\t 0000123"),
// each read at once.
#pragma once

#include <cstdint>
#include <string_view>

#include "format/byte_total.h"  // WideTotal
#include "kept/listed_time.h"

// The text without the blanks at its end.
std::string_view trim_blanks_after(std::string_view text);

// Reads digits alone as a number; false for anything else or a number past
// what the value holds (2^64 - 1, or for a total 2^128 - 1).
bool read_digits(std::string_view text, std::uint64_t* value);
bool read_digits(std::string_view text, WideTotal* value);

// A size or a total as the listing prints it: digits, after a blank for a
// header's total. The DOS program printed its 32-bit numbers signed, so a
// file of 2 GiB or more, or a directory total past that, shows negative
// there; such a number is read as the 32 bits it was.
bool read_listed_number(std::string_view text, std::uint64_t* value);
bool read_listed_number(std::string_view text, WideTotal* value);

// The last field of a file line, " 1:07pm   Jul 04, 2024", into time; false
// for any other text.
bool read_listed_time(std::string_view text, ListedTime* time);

// The fields of a file line in the form the listing writes it.
struct UsualFileLine {
  std::uint64_t number;
  std::string_view name;  // in the line, its blanks after it cut
  std::uint64_t size;
  ListedTime time;
};

// Reads a file line (without its line end) whose every field is in the form
// the listing writes: a number and a size of at most seven digits, a name
// of no NUL and no \ in its field of up to 16 places or more, the time
// with the hour in two places; false for any other line, which the reader
// then reads field by field, and whatever is wrong with it is told there.
// What is read here is what that reading gives.
bool read_usual_file_line(std::string_view line, UsualFileLine* fields);

// The fields of a header line whose every field is well formed.
struct UsualHeader {
  WideTotal total;
  std::string_view path;         // the names, the blanks after them cut: ROOT, DOS, DOS->UTIL->OLD
  std::string_view parent_path;  // of a deeper header, its parent's path: DOS->UTIL
  std::string_view name;         // the path's last name
  std::uint32_t depth;           // of a deeper header, the names in its path; 0 for a top one
};

// Reads a header line (without its line end) under a top rule or a deeper
// one: no NUL, a tab before its total, the total a number, the path not empty and
// for a top header one name (no '>'), for a deeper one names joined by
// "->", two at least, none empty, its last holding no \. False for any
// other, which the reader then reads field by field, and whatever is wrong
// with it is told there; whether its parent was headed before is the
// reader's to tell.
bool read_usual_header(std::string_view line, bool is_deeper, UsualHeader* header);
