// The names file's escaping of host names, and its first line.
#include "format/names_format.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 character text begins with, by the
// Unicode standard's table of well-formed sequences (no overlong form, no
// surrogate, nothing past U+10FFFF); 0 when it begins with none.
std::size_t character_length(const unsigned char* text, std::size_t available) {
  const unsigned char lead = text[0];
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char least = 0x80, most = 0xBF;  // the second byte's range
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) least = 0xA0;
    if (lead == 0xED) most = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) least = 0x90;
    if (lead == 0xF4) most = 0x8F;
  } else {
    return 0;
  }
  if (available < length || text[1] < least || text[1] > most) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (!is_continuation(text[i])) return 0;
  return length;
}

bool is_kept_ascii(unsigned char byte) { return byte >= 0x20 && byte != 0x7F && byte != '\\'; }

// Whether any of the 8 bytes of word is one to look at more closely: below
// 0x20, DEL, a backslash, or one of a character past ASCII.
constexpr std::uint64_t kEveryByte = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
bool has_byte_to_look_at(std::uint64_t word) {
  const auto has_below = [](std::uint64_t x, std::uint64_t n) { return (x - n * kEveryByte) & ~x & kHighBits; };
  const auto has_byte = [&](std::uint64_t x, std::uint64_t b) { return has_below(x ^ (b * kEveryByte), 1); };
  return ((word & kHighBits) | has_below(word, 0x20) | has_byte(word, 0x7F) | has_byte(word, '\\')) != 0;
}

// Whether name holds no byte to look at more closely: 8 bytes at a time,
// then the last few one by one.
bool is_plain(const unsigned char* bytes, std::size_t size) {
  std::size_t at = 0;
  for (std::uint64_t word; at + sizeof word <= size; at += sizeof word) {
    std::memcpy(&word, bytes + at, sizeof word);
    if (has_byte_to_look_at(word)) return false;
  }
  for (; at < size; ++at)
    if (bytes[at] >= 0x80 || !is_kept_ascii(bytes[at])) return false;
  return true;
}

}  // namespace

std::size_t escape_host_name(std::string_view name, char* out) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(name.data());
  const std::size_t size = name.size();
  // Most host names are printable ASCII without a backslash.
  if (is_plain(bytes, size)) {
    std::memcpy(out, bytes, size);
    return size;
  }
  char* const start = out;
  for (std::size_t at = 0; at < size;) {
    const unsigned char byte = bytes[at];
    if (byte < 0x80 && is_kept_ascii(byte)) {
      *out++ = static_cast<char>(byte);
      ++at;
      continue;
    }
    if (byte == '\\') {
      *out++ = '\\';
      *out++ = '\\';
      ++at;
      continue;
    }
    const std::size_t length = byte < 0x80 ? 0 : character_length(bytes + at, size - at);
    if (length == 0) {
      *out++ = '\\';
      *out++ = 'x';
      *out++ = kHexDigits[byte >> 4];
      *out++ = kHexDigits[byte & 0x0F];
      ++at;
      continue;
    }
    std::memcpy(out, bytes + at, length);
    out += length;
    at += length;
  }
  return static_cast<std::size_t>(out - start);
}

bool is_names_file_start(std::string_view text) {
  return text.starts_with(kNamesMagic) && text.substr(kNamesMagic.size()).starts_with('\t');
}
