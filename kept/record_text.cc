// Names, numbers, CSV fields and JSON strings for the commands that read
// listings.
#include "kept/record_text.h"

#include <cstdio>

#include "base/cp437.h"

void append_cp437_as_utf8(std::string_view text, bool controls_as_glyphs, std::string* out) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      out->push_back(c);
      continue;
    }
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
    if (i > 0 && (count - i) % 3 == 0) out->push_back(',');
    out->push_back(digits[i]);
  }
}

void append_difference(WideTotal old_number, WideTotal new_number, std::string* out) {
  if (new_number == old_number) {
    out->push_back('0');
  } else if (new_number > old_number) {
    out->push_back('+');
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
