// The fields of a names file's records: found apart at their tabs, host
// names unescaped (the plain ones, nearly all, left where they are),
// numbers, times and the digest read.
#include "kept/names_fields.h"

#include <cstring>

#include "base/cp437.h"

namespace {

constexpr std::size_t kDigestHexSize = 2 * kSha256Size;
constexpr char kDeviceInodeSeparator = ':';
constexpr std::size_t kNanosecondDigits = 9;

// Whether the host text's byte at at begins a character the names file
// holds as it is (well-formed UTF-8 from U+0020 up, but U+007F and \);
// *length is then its length.
bool is_kept_as_it_is(std::string_view text, std::size_t at, std::size_t* length) {
  char32_t code_point = 0;
  *length = decode_utf8(text.substr(at), &code_point);
  return *length > 0 && code_point >= 0x20 && code_point != 0x7F && code_point != '\\';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// \\ and \xHH in lower-case hex are the only escapes, and every byte not
// kept as it is is escaped: so a line's length tells how long its names can
// be. A NUL, which no host name holds, is no name's.
bool unescape(std::string_view field, std::string* out) {
  out->clear();
  for (std::size_t at = 0; at < field.size();) {
    // Most names are printable ASCII, which needs no decoding.
    std::size_t plain = at;
    while (plain < field.size() && field[plain] >= ' ' && field[plain] < '\x7F' && field[plain] != '\\') ++plain;
    if (plain > at) {
      out->append(field.substr(at, plain - at));
      at = plain;
      continue;
    }
    std::size_t length = 0;
    if (is_kept_as_it_is(field, at, &length)) {
      out->append(field.substr(at, length));
      at += length;
      continue;
    }
    if (field[at] != '\\' || at + 1 >= field.size()) return false;
    if (field[at + 1] == '\\') {
      out->push_back('\\');
      at += 2;
      continue;
    }
    if (at + 3 >= field.size() || field[at + 1] != 'x') return false;
    const int high = hex_value(field[at + 2]);
    const int low = hex_value(field[at + 3]);
    if (high < 0 || low < 0 || (high == 0 && low == 0)) return false;
    out->push_back(static_cast<char>(high << 4 | low));
    at += 4;
  }
  return true;
}

// SECONDS.NANOS, SECONDS signed, NANOS nine digits.
bool read_mtime(std::string_view text, HostEntry* entry) {
  const bool is_negative = text.starts_with('-');
  if (is_negative) text.remove_prefix(1);
  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos || text.size() - dot - 1 != kNanosecondDigits) return false;
  std::uint64_t seconds = 0;
  std::uint64_t nanos = 0;
  if (!read_names_decimal(text.substr(0, dot), &seconds) || !read_names_decimal(text.substr(dot + 1), &nanos)) return false;
  if (seconds > (is_negative ? std::uint64_t{INT64_MAX} + 1 : std::uint64_t{INT64_MAX})) return false;
  entry->mtime_seconds = is_negative ? static_cast<std::int64_t>(0 - seconds) : static_cast<std::int64_t>(seconds);
  entry->mtime_nanos = static_cast<std::uint32_t>(nanos);
  return true;
}

}  // namespace

bool split_names_fields(std::string_view line, std::string_view* fields, std::size_t* count) {
  *count = 0;
  for (std::size_t start = 0;;) {
    if (*count == kMostNamesFields) return false;
    const std::size_t tab = line.find(kNamesFieldSeparator, start);
    fields[(*count)++] = line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
    if (tab == std::string_view::npos) return true;
    start = tab + 1;
  }
}

bool read_names_decimal(std::string_view text, std::uint64_t* value) {
  if (text.empty()) return false;
  std::uint64_t number = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (number > (UINT64_MAX - digit) / 10) return false;
    number = number * 10 + digit;
  }
  *value = number;
  return true;
}

bool read_host_facts(const std::string_view* fields, HostEntry* entry) {
  const std::string_view identity = fields[2];
  const std::size_t colon = identity.find(kDeviceInodeSeparator);
  return read_names_decimal(fields[0], &entry->disk_usage) && read_names_decimal(fields[1], &entry->links) &&
         colon != std::string_view::npos && read_names_decimal(identity.substr(0, colon), &entry->device) &&
         read_names_decimal(identity.substr(colon + 1), &entry->inode) && read_mtime(fields[3], entry);
}

bool read_digest_hex(std::string_view text, Sha256Digest* digest) {
  if (text.size() != kDigestHexSize) return false;
  for (std::size_t i = 0; i < kSha256Size; ++i) {
    const int high = hex_value(text[2 * i]);
    const int low = hex_value(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    (*digest)[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return true;
}

bool is_one_host_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find(kHostPathSeparator) == std::string_view::npos;
}


bool unescape_host_text(std::string_view field, std::string* room, std::string_view* host_text) {
  bool is_plain = true;
  for (const char c : field) is_plain = is_plain && c >= ' ' && c < '\x7F' && c != '\\';
  if (is_plain) {
    *host_text = field;
    return true;
  }
  if (!unescape(field, room)) return false;
  *host_text = *room;
  return true;
}
