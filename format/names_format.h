// The names file beside a listing file NAME, NAME.names, version 1: what
// each directory header and file line of the listing is on the Linux host,
// in listing order, tied to the listing by the SHA-256 of its bytes. A
// Linux text file (LF), fields apart by one tab:
//
//   KESTU-NAMES<TAB>1
//   D<TAB>HOST_PATH<TAB>DISK_USAGE<TAB>LINKS<TAB>DEV:INO<TAB>MTIME
//   F<TAB>HOST_NAME<TAB>DISK_USAGE<TAB>LINKS<TAB>DEV:INO<TAB>MTIME
//   END<TAB>SHA256_HEX<TAB>LISTING_BYTES<TAB>RECORDS
//
// Stated here for the survey that writes it and the commands that read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

inline constexpr char kNamesSuffix[] = ".names";
inline constexpr std::string_view kNamesMagic = "KESTU-NAMES";
inline constexpr std::uint64_t kNamesVersion = 1;  // the one written, and the newest read
inline constexpr char kNamesDirectoryRecord = 'D';
inline constexpr char kNamesFileRecord = 'F';
inline constexpr std::string_view kNamesEndRecord = "END";
inline constexpr std::string_view kNamesRootPath = ".";  // the host path of the drive's root
inline constexpr char kNamesFieldSeparator = '\t';

// The most bytes escape_host_name makes of one byte: "\xHH".
inline constexpr std::size_t kEscapedBytesPerByte = 4;

// Writes name into out (kEscapedBytesPerByte bytes for each of name's) as
// the names file holds it: bytes of well-formed UTF-8 characters from
// U+0020 up, but U+007F, as they are; a backslash as "\\"; every other
// byte (a control byte, DEL, a byte of no well-formed character) as "\xHH"
// in lower-case hex. Returns the length written. No tab or line end is
// ever left in a field, and the bytes come back whole when read.
std::size_t escape_host_name(std::string_view name, char* out);

// Whether text, the first bytes of a file, begins as a names file does:
// the magic word and a tab.
bool is_names_file_start(std::string_view text);
