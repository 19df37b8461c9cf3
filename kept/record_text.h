// Text for people and for scripts out of what a listing holds: its code
// page 437 names in UTF-8, the host names of its names file, numbers with
// thousands separators, CSV fields and JSON strings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "format/byte_total.h"  // WideTotal

// Appends text, code page 437, in UTF-8. With controls_as_glyphs its
// control bytes show as the pictures the DOS screen shows for them, so that
// the text cannot move a terminal's cursor or give it orders; otherwise
// they stay the control characters they are.
void append_cp437_as_utf8(std::string_view text, bool controls_as_glyphs, std::string* out);

// Appends the number in decimal; a total may pass 64 bits.
void append_number(WideTotal number, std::string* out);

// Appends the number with a comma between each group of three digits: 1,234,567.
void append_grouped(WideTotal number, std::string* out);

// Appends the change from old_number to new_number, signed and grouped:
// +512, -1,024, 0.
void append_difference(WideTotal old_number, WideTotal new_number, std::string* out);

// Appends a CSV field (RFC 4180): quoted, with its quotes doubled, when it
// holds a comma, a quote, a CR or a LF; as it is otherwise.
void append_csv_field(std::string_view field, std::string* out);

// Appends a JSON string of UTF-8 text, in quotes, with quotes, backslashes
// and control characters escaped.
void append_json_string(std::string_view text, std::string* out);

// Appends a host name or path for a person: its characters as they are,
// but for every byte that could move a terminal or is no UTF-8 (a control
// character, a C1 control, a byte of no UTF-8 sequence), which shows as
// \xHH, as the names file writes it.
void append_host_text_shown(std::string_view host_text, std::string* out);

// Appends a JSON string of a host name or path: its UTF-8 as
// append_json_string gives it, and each byte of no UTF-8 sequence as the
// lone surrogate \udcHH, which a reader such as Python's surrogateescape
// takes back as that byte: every host name survives, byte for byte.
void append_host_json_string(std::string_view host_text, std::string* out);
