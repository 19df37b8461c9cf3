// 8.3 names for the entries of one host directory: the host name in code
// page 437, kept when it already is a valid 8.3 name, else a unique ~N alias.
#include "dos/short_names.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "dos/cp437.h"

namespace {

constexpr std::size_t kMaxBaseLength = 8;
constexpr std::size_t kMaxExtensionLength = 3;
// No alias keeps more of its base than this: "~1" takes two of the eight.
constexpr std::size_t kAliasBaseKept = kMaxBaseLength - 2;
// "~9999999" already fills the whole base.
constexpr unsigned kLastAliasNumber = 9999999;
constexpr char kReplacement = '_';
constexpr char kAllowedPunctuation[] = "$%'-_@~`!(){}^#&";

// Decodes the UTF-8 sequence at text[at]; returns its length, or 0 when the
// bytes there are no valid sequence.
std::size_t decode_utf8(std::string_view text, std::size_t at, char32_t* code_point) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) {
    *code_point = lead;
    return 1;
  }
  std::size_t length = 0;
  char32_t value = 0;
  char32_t smallest = 0;  // anything below is an overlong form
  if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, smallest = 0x10000;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xC0) != 0x80) return 0;
    value = value << 6 | (next & 0x3F);
  }
  if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *code_point = value;
  return length;
}

// The host name as code page 437 bytes with a-z upper-cased; *is_lossy tells
// whether any character had to be replaced.
std::string to_code_page(std::string_view host_name, bool* is_lossy) {
  std::string bytes;
  bytes.reserve(host_name.size());
  *is_lossy = false;
  for (std::size_t at = 0; at < host_name.size();) {
    char32_t code_point = 0;
    const std::size_t length = decode_utf8(host_name, at, &code_point);
    const unsigned char byte = length == 0 ? 0 : unicode_to_cp437(code_point);
    at += length == 0 ? 1 : length;
    if (byte == 0) *is_lossy = true;
    char c = byte == 0 ? kReplacement : static_cast<char>(byte);
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    bytes.push_back(c);
  }
  return bytes;
}

bool is_allowed(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || byte >= 0x80 ||
         (c != '\0' && std::strchr(kAllowedPunctuation, c) != nullptr);
}

bool is_valid_part(std::string_view part, std::size_t max_length) {
  if (part.empty() || part.size() > max_length) return false;
  for (char c : part)
    if (!is_allowed(c)) return false;
  return true;
}

bool is_exact_name(std::string_view name) {
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return is_valid_part(name, kMaxBaseLength);
  return is_valid_part(name.substr(0, dot), kMaxBaseLength) &&
         is_valid_part(name.substr(dot + 1), kMaxExtensionLength);
}

struct AliasParts {
  std::string base;       // at most kAliasBaseKept characters
  std::string extension;  // empty when the alias has none
};

// Copies the allowed characters of text, up to max_length of them, with "_"
// for the others; periods are dropped.
std::string alias_part(std::string_view text, std::size_t max_length) {
  std::string part;
  for (std::size_t i = 0; i < text.size() && part.size() < max_length; ++i)
    if (text[i] != '.') part.push_back(is_allowed(text[i]) ? text[i] : kReplacement);
  return part;
}

AliasParts alias_parts(std::string_view name) {
  std::string kept;
  for (char c : name)
    if (c != ' ' && (c != '.' || !kept.empty())) kept.push_back(c);
  const std::size_t last_dot = kept.rfind('.');
  AliasParts parts;
  if (last_dot == std::string::npos) {
    parts.base = alias_part(kept, kAliasBaseKept);
  } else {
    parts.base = alias_part(std::string_view(kept).substr(0, last_dot), kAliasBaseKept);
    parts.extension = alias_part(std::string_view(kept).substr(last_dot + 1), kMaxExtensionLength);
  }
  if (parts.base.empty()) parts.base = std::string(1, kReplacement);
  return parts;
}

std::string alias_name(const AliasParts& parts, unsigned number) {
  const std::string suffix = "~" + std::to_string(number);
  std::string name = parts.base.substr(0, kMaxBaseLength - suffix.size()) + suffix;
  if (!parts.extension.empty()) name.append(".").append(parts.extension);
  return name;
}

void put_name(const std::string& name, DosName* dos_name) {
  dos_name->fill('\0');
  std::memcpy(dos_name->data(), name.data(), std::min(name.size(), kDosNameSize - 1));
}

class NameAssigner {
 public:
  explicit NameAssigner(std::size_t entry_count) { taken_.reserve(entry_count); }

  // Takes name when no entry has it yet; false when one has.
  bool take(const std::string& name) { return taken_.insert(name).second; }

  // The alias with the smallest free number. The numbers tried for one base
  // and extension are never tried again: names only ever get taken, so a
  // number once found taken stays taken, and the search resumes past it.
  std::string take_alias(std::string_view code_page_name) {
    const AliasParts parts = alias_parts(code_page_name);
    unsigned& next = next_number_[parts.base + '.' + parts.extension];
    if (next == 0) next = 1;
    std::string name = alias_name(parts, next);
    while (!take(name) && next < kLastAliasNumber) name = alias_name(parts, ++next);
    ++next;
    return name;
  }

 private:
  std::unordered_set<std::string> taken_;
  std::unordered_map<std::string, unsigned> next_number_;
};

}  // namespace

std::vector<DosName> assign_short_names(const std::vector<std::string>& host_names) {
  std::vector<DosName> dos_names(host_names.size());
  std::vector<std::size_t> aliased;  // indexes of the entries that need an alias
  NameAssigner assigner(host_names.size());
  // Exact names first, so that an alias never takes a name an entry further
  // down the directory holds of its own.
  for (std::size_t i = 0; i < host_names.size(); ++i) {
    bool is_lossy = false;
    const std::string name = to_code_page(host_names[i], &is_lossy);
    if (!is_lossy && is_exact_name(name) && assigner.take(name))
      put_name(name, &dos_names[i]);
    else
      aliased.push_back(i);
  }
  for (std::size_t i : aliased) {
    bool is_lossy = false;
    put_name(assigner.take_alias(to_code_page(host_names[i], &is_lossy)), &dos_names[i]);
  }
  return dos_names;
}
