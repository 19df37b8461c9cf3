// Names, numbers, CSV fields and JSON strings for the commands that read
// listings.
#include "kept/record_text.h"

#include <cstdio>

#include "base/cp437.h"

void append_cp437_as_utf8(std::string_view text, bool controls_as_glyphs, std::string* out) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes 0x20 to 0x7E are the same in code page 437 and UTF-8, so they skip the lookup. 0x7F is
    // left out because it has a glyph of its own to show.
    if (byte >= 0x20 && byte < 0x7F) {
      out->push_back(c);
      continue;
    }
    // Four bytes hold the longest UTF-8 sequence; there is no room for a terminator, so the append
    // goes by length.
    char encoded[4];
    const std::size_t length =
        controls_as_glyphs ? cp437_glyph_to_utf8(byte, encoded) : cp437_to_utf8(byte, encoded);
    out->append(encoded, length);
  }
}

void append_number(WideTotal number, std::string* out) {
  char digits[kWideTotalDigits + 1];
  out->append(digits, wide_total_digits(number, digits));
}

void append_grouped(WideTotal number, std::string* out) {
  char digits[kWideTotalDigits + 1];
  const auto count = static_cast<int>(wide_total_digits(number, digits));
  for (int i = 0; i < count; ++i) {
    // A comma goes before a digit when the digits still to come, it included, are a multiple of
    // three: 1234567 has seven, so commas fall at i = 1 and i = 4. Without i > 0, 999 would start
    // with one.
    if (i > 0 && (count - i) % 3 == 0) out->push_back(',');
    out->push_back(digits[i]);
  }
}

void append_difference(WideTotal old_number, WideTotal new_number, std::string* out) {
  if (new_number == old_number) {
    out->push_back('0');
  } else if (new_number > old_number) {
    out->push_back('+');
    // The smaller is taken from the larger in both branches, so the difference never passes below
    // zero and the sign is written by hand.
    append_grouped(new_number - old_number, out);
  } else {
    out->push_back('-');
    append_grouped(old_number - new_number, out);
  }
}

namespace {

bool needs_quotes(std::string_view field) {
  for (const char c : field)
    if (c == ',' || c == '"' || c == '\r' || c == '\n') return true;
  return false;
}

}  // namespace

void append_csv_field(std::string_view field, std::string* out) {
  if (!needs_quotes(field)) {
    out->append(field);
    return;
  }
  out->push_back('"');
  for (const char c : field) {
    if (c == '"') out->push_back('"');
    out->push_back(c);
  }
  out->push_back('"');
}

void append_json_string(std::string_view text, std::string* out) {
  out->push_back('"');
  for (const char c : text) {
    // Compared as a signed char, the bytes of a longer UTF-8 sequence would be negative and pass
    // for control characters.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out->push_back('\\');
      out->push_back(c);
    } else if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out->append(escaped, 6);
    } else {
      out->push_back(c);
    }
  }
  out->push_back('"');
}

namespace {

// Appends the prefix and the byte in two lower-case hex digits: \x1b, \udcff.
void append_hex_escape(std::string_view prefix, unsigned char byte, std::string* out) {
  static const char kHexDigits[] = "0123456789abcdef";
  out->append(prefix);
  out->push_back(kHexDigits[byte >> 4]);
  out->push_back(kHexDigits[byte & 0xF]);
}

}  // namespace

void append_host_text_shown(std::string_view host_text, std::string* out) {
  while (!host_text.empty()) {
    bool is_shown_as_is = false;
    const std::size_t length = next_host_character(host_text, &is_shown_as_is);
    if (is_shown_as_is) {
      out->append(host_text.substr(0, length));
    } else {
      // Each byte is escaped on its own, so the two-byte C1 control C2 85 shows as \xc2\x85.
      for (std::size_t i = 0; i < length; ++i)
        append_hex_escape("\\x", static_cast<unsigned char>(host_text[i]), out);
    }
    host_text.remove_prefix(length);
  }
}

void append_host_json_string(std::string_view host_text, std::string* out) {
  out->push_back('"');
  while (!host_text.empty()) {
    char32_t code_point = 0;
    const std::size_t length = decode_utf8(host_text, &code_point);
    if (length == 0) {
      append_hex_escape("\\udc", static_cast<unsigned char>(host_text.front()), out);
      host_text.remove_prefix(1);
      continue;
    }
    const char c = host_text.front();
    if (c == '"' || c == '\\') {
      out->push_back('\\');
      // Both are single bytes in UTF-8, so length is 1 here and the shared remove_prefix below
      // takes just this byte.
      out->push_back(c);
    } else if (length == 1 && (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)) {
      append_hex_escape("\\u00", static_cast<unsigned char>(c), out);
    } else {
      out->append(host_text.substr(0, length));
    }
    host_text.remove_prefix(length);
  }
  out->push_back('"');
}
