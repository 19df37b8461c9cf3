// The listing's lines of fixed form, formatted by hand: a file line is
// written once per file of the drive and a header's total once per
// directory, and a general printf is most of the listing's cost.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dos/find_entry.h"
#include "survey/survey_records.h"  // WideTotal

inline constexpr std::size_t kFileLineSize = 128;  // the longest line fits with room

struct FileLineFields {
  int number;
  const char* name;  // kDosNameSize bytes, the name NUL-terminated in them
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

// Writes into out (kFileLineSize bytes) exactly what "%.7" PRIu64 makes of
// a header's byte total, NUL-terminated, and returns its length; a total
// past 64 bits in all its digits.
std::size_t format_byte_total(char* out, WideTotal total);
