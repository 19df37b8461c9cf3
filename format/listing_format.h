// The listing's layout, stated once for the listing that writes it and the
// readers that take it back: its headers, rules and file lines, their fields
// and widths, the root's name, the deeper headers' paths, the grand total.
//
// A listing is a DOS text file. Each directory has a header, with two empty
// lines above it and its rule under it, and a line for each of its files;
// the grand total comes last, three empty lines above it and no line end
// after it. The listing of a drive with A.TXT in its root and B.TXT in
// SUB\DEEP, line by line:
//
//   (empty)
//   (empty)
//   ROOT        \t 0000003
//   <>----------------------------------------------------
//   001\tA.TXT        \t000003\t 2:15pm   Jan 04, 2027
//   (empty)
//   (empty)
//   SUB         \t 0000000
//   <>----------------------------------------------------
//   (empty)
//   (empty)
//   SUB->DEEP\t 0000006
//   <><>--------------------------------------------------
//   001\tB.TXT        \t000006\t 2:15pm   Jan 04, 2027
//   (empty)
//   (empty)
//   (empty)
//   TOTAL BYTES => 9
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "format/byte_total.h"

// ---- Headers ----

// The first header's name: the drive's root.
inline constexpr char kRootName[] = "ROOT";

// What goes before each header: the end of the line above, and two empty lines.
inline constexpr char kHeaderLead[] = "\n\n";

// The root and each directory in it are headed by their 8.3 name, left
// aligned in this many columns ("%-12s").
inline constexpr std::size_t kTopNameWidth = 12;

// A deeper directory is headed by its display path: the names from the
// directory in the root down, joined by "->" (DOS->UTIL->OLD). A path is
// cut back at its last '>', and 8.3 names never hold one, so a '>' always
// ends a separator.
inline constexpr char kPathJoin[] = "->";
inline constexpr char kPathJoinStart = '-';
inline constexpr char kPathJoinEnd = '>';
static_assert(kPathJoin[0] == kPathJoinStart && kPathJoin[1] == kPathJoinEnd);

// A header ends in a tab, a blank where a sign would be, and the total
// ("\t % .7ld").
inline constexpr char kHeaderTotalLead[] = "\t ";

// The rules under the header of the root or of a directory in it, and
// under the header of a deeper one: the same width, told apart by their
// start.
inline constexpr std::string_view kTopRule = "<>----------------------------------------------------";
inline constexpr std::string_view kDeeperRule = "<><>--------------------------------------------------";

// Writes into out (kFileLineSize bytes) exactly what "%.7" PRIu64 makes of
// a header's byte total, NUL-terminated, and returns its length; a total
// past 64 bits in all its digits.
std::size_t format_byte_total(char* out, WideTotal total);

// ---- File lines ----

inline constexpr std::size_t kFileLineSize = 128;  // the longest line fits with room

// The name field is an 8.3 name's, NUL included: a name is padded to this
// width with blanks ("%-13s").
inline constexpr std::size_t kListedNameSize = 13;

// The months as a file line names them, and what it shows for a month DOS
// has no name for.
inline constexpr const char* kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
inline constexpr char kUnknownMonth[] = "???";

struct FileLineFields {
  int number;
  const char* name;  // kListedNameSize bytes, the name NUL-terminated in them
  std::uint64_t size;
  int hour;
  int minute;
  const char* suffix;  // "am" or "pm"
  const char* month;   // three letters
  int day;
  int year;
};

// The fields of the file numbered number, as a listing shows its time and
// date packed as DOS packs them: a 12-hour clock, where midnight is 12am
// and noon 12pm, and the hours 24-31 DOS never writes run on to 12-19pm;
// a month DOS has no name for as kUnknownMonth.
FileLineFields file_line_fields(int number, const char* name, std::uint64_t size,
                                std::uint16_t write_time, std::uint16_t write_date);

// Writes into out (kFileLineSize bytes) exactly what
// "%.3d\t%-13s\t%.6lu\t%2d:%02d%s   %3s %02d, %4d\n" makes of the fields,
// NUL-terminated, and returns its length. For any size a file can have this
// is the listing's "%.6ld".
std::size_t format_file_line(char* out, const FileLineFields& fields);

// ---- The grand total ----

// Before the grand total: the end of the line above, and three empty lines.
inline constexpr char kGrandTotalLead[] = "\n\n\n";
// The grand total's line, then its number as ByteTotal writes it.
inline constexpr char kGrandTotalStart[] = "TOTAL BYTES => ";

// ---- Reading back ----

// A listing's lines are read back 131 characters at a time, as the DOS
// program read them through its line buffer of 133 bytes: a longer line is
// taken in pieces, and a mask is matched within each piece.
inline constexpr std::size_t kLinePieceChars = 131;
