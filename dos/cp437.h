// Code page 437, the console's character set, against Unicode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The Unicode code point of a CP437 byte 80h-FFh.
char32_t cp437_to_unicode(unsigned char byte);

// The CP437 byte of a code point, or 0 when CP437 lacks it or it is a
// control character. Printable ASCII maps to itself.
unsigned char unicode_to_cp437(char32_t code_point);

// Writes the UTF-8 form of a CP437 byte into out (at least 4 bytes); returns
// the number of bytes written.
std::size_t cp437_to_utf8(unsigned char byte, char* out);

// The UTF-8 form of a CP437 text, such as a name typed at the console, for
// use as a host name.
std::string cp437_text_to_utf8(std::string_view text);
