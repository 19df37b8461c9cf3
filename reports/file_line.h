// The listing's file line, formatted by hand: it is written once per file
// of the drive, and a general printf is most of the listing's cost.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t kFileLineSize = 128;  // the longest line fits with room

struct FileLineFields {
  int number;
  const char* name;  // 12 characters at most
  std::uint64_t size;
  int hour;
  int minute;
  const char* suffix;  // "am" or "pm"
  const char* month;   // three letters
  int day;
  int year;
};

// Writes into out (kFileLineSize bytes) exactly what
// "%.3d\t%-13s\t%.6lu\t%2d:%02d%s   %3s %02d, %4d\n" makes of the fields,
// NUL-terminated, and returns its length. For any size a file can have this
// is the listing's "%.6ld".
std::size_t format_file_line(char* out, const FileLineFields& fields);
