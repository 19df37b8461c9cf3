// Code page 437, the console's character set, against Unicode, and the
// UTF-8 that host names and the terminal speak.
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

// The length of the UTF-8 sequence that lead begins (1 to 4), or 0 when no
// valid sequence begins with it.
std::size_t utf8_sequence_length(unsigned char lead);

// Decodes the UTF-8 sequence at the start of text into *code_point; returns
// its length, or 0 when the bytes there are no valid sequence (overlong
// forms and surrogates included).
std::size_t decode_utf8(std::string_view text, char32_t* code_point);
