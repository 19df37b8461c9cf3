// Code page 437, the console's character set, against Unicode, and the
// UTF-8 that host names and the terminal speak; and the DOS case rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The Unicode code point of a CP437 byte 80h-FFh.
char32_t cp437_to_unicode(unsigned char byte);

// Writes the UTF-8 form of the glyph the DOS screen shows for byte into out
// (at least 4 bytes): control bytes 01h-1Fh and 7Fh as their pictures
// (smiley, notes, arrows, house), every other byte as cp437_to_utf8 does.
std::size_t cp437_glyph_to_utf8(unsigned char byte, char* out);

// Converts UTF-8 text in place to CP437, as typed characters are: a character
// CP437 lacks, and a byte that is no UTF-8, stay as they were.
void utf8_text_to_cp437(char* text);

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

// The length of the character that a host text (a path, not empty) begins
// with, as a terminal is shown it, and whether it is shown as it is:
// printable ASCII, or a UTF-8 character beyond the C1 controls. Anything
// else (a control character, a byte that is no UTF-8) could make the
// terminal do something.
std::size_t next_host_character(std::string_view text, bool* is_shown_as_is);

// Writes a host text (a name, a path, a line) as a message shows it into
// out, unless out is null; returns its length. A character that could make
// the terminal do something is shown as one that cannot: a control
// character (ESC, a line end, a tab) and DEL as the glyph the DOS screen
// shows for it, as a kept listing's fields are quoted (ESC as a left arrow,
// a line end as an inverse circle); a byte that is no UTF-8, and a C1
// control, as "?".
std::size_t show_host_text(std::string_view text, char* out);

// A host text as a message shows it: see above.
std::string shown_host_text(std::string_view text);

// ---- The case rule ----

// Upper-cases a to z only, in place, as DOS upper-cases names: no other
// letter of the code page.
void dos_upper(char* text);

// The upper-case form of a key read from the console: a to z only; any
// other code, end of input included, comes back unchanged.
int dos_upper_key(int key);
