// 8.3 names for the entries of one host directory: the host name in code
// page 437, kept when it already is a valid 8.3 name, else a unique ~N alias.
#include "dos/short_names.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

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

// Puts the host name as code page 437 bytes, a-z upper-cased, into *bytes;
// *is_lossy tells whether any character had to be replaced.
void to_code_page(std::string_view host_name, std::string* bytes, bool* is_lossy) {
  bytes->clear();
  *is_lossy = false;
  for (std::size_t at = 0; at < host_name.size();) {
    char c = host_name[at];
    if (c >= ' ' && c <= '~') {  // printable ASCII, most of any name
      ++at;
    } else {
      char32_t code_point = 0;
      const std::size_t length = decode_utf8(host_name, at, &code_point);
      const unsigned char byte = length == 0 ? 0 : unicode_to_cp437(code_point);
      at += length == 0 ? 1 : length;
      if (byte == 0) *is_lossy = true;
      c = byte == 0 ? kReplacement : static_cast<char>(byte);
    }
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    bytes->push_back(c);
  }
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
// for the others; spaces and periods are dropped.
std::string alias_part(std::string_view text, std::size_t max_length) {
  std::string part;
  for (std::size_t i = 0; i < text.size() && part.size() < max_length; ++i)
    if (text[i] != '.' && text[i] != ' ') part.push_back(is_allowed(text[i]) ? text[i] : kReplacement);
  return part;
}

AliasParts alias_parts(std::string_view name) {
  // Leading periods and spaces go, so a period among them leaves no extension.
  const std::size_t first_kept = name.find_first_not_of(" .");
  const std::size_t last_dot = name.rfind('.');
  const bool has_extension =
      first_kept != std::string_view::npos && last_dot != std::string_view::npos && last_dot > first_kept;
  AliasParts parts;
  parts.base = alias_part(has_extension ? name.substr(0, last_dot) : name, kAliasBaseKept);
  if (has_extension) parts.extension = alias_part(name.substr(last_dot + 1), kMaxExtensionLength);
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

// A name or an alias's base and extension, NUL padded; never empty.
using NameKey = std::array<char, kDosNameSize - 1>;

NameKey key_of(std::string_view text) {
  NameKey key{};
  text.copy(key.data(), key.size());
  return key;
}

std::size_t hash_of(const NameKey& key) {
  std::uint64_t head = 0;
  std::uint32_t tail = 0;
  std::memcpy(&head, key.data(), sizeof head);
  std::memcpy(&tail, key.data() + sizeof head, sizeof tail);
  const std::uint64_t mixed = head * 0x9E3779B97F4A7C15u ^ tail * 0xC2B2AE3D27D4EB4Fu;
  return static_cast<std::size_t>(mixed ^ mixed >> 29);
}

// An open-addressing table from keys to numbers in one block: nothing is
// allocated per name, however many names a directory holds.
class NameTable {
 public:
  // Room for most_keys keys, at most three quarters full so probes stay short.
  explicit NameTable(std::size_t most_keys)
      : slots_(std::bit_ceil(most_keys + most_keys / 3 + 1)), mask_(slots_.size() - 1) {}

  // The number kept for key; a key not seen before is added with 0.
  std::uint32_t& at(const NameKey& key, bool* is_new) {
    for (std::size_t i = hash_of(key) & mask_;; i = (i + 1) & mask_) {
      Slot& slot = slots_[i];
      *is_new = slot.key[0] == '\0';
      if (*is_new) slot.key = key;
      if (*is_new || slot.key == key) return slot.number;
    }
  }

 private:
  struct Slot {
    NameKey key;  // all NUL while free
    std::uint32_t number;
  };
  std::vector<Slot> slots_;
  std::size_t mask_;
};

// Takes name when no entry has it yet; false when one has.
bool take(std::string_view name, NameTable* taken) {
  bool is_new = false;
  taken->at(key_of(name), &is_new);
  return is_new;
}

// The alias with the smallest free number. The numbers tried for one base
// and extension are never tried again: names only ever get taken, so a
// number once found taken stays taken, and the search resumes past it.
std::string take_alias(std::string_view code_page_name, NameTable* taken, NameTable* next_number) {
  const AliasParts parts = alias_parts(code_page_name);
  bool is_new = false;
  std::uint32_t& next = next_number->at(key_of(parts.base + '.' + parts.extension), &is_new);
  if (next == 0) next = 1;
  std::string name = alias_name(parts, next);
  while (!take(name, taken) && next < kLastAliasNumber) name = alias_name(parts, ++next);
  ++next;
  return name;
}

}  // namespace

std::vector<DosName> assign_short_names(const std::vector<std::string>& host_names) {
  std::vector<DosName> dos_names(host_names.size());
  std::vector<std::size_t> aliased;  // indexes of the entries that need an alias
  NameTable taken(host_names.size());
  std::string name;
  bool is_lossy = false;
  // Exact names first, so that an alias never takes a name an entry further
  // down the directory holds of its own.
  for (std::size_t i = 0; i < host_names.size(); ++i) {
    to_code_page(host_names[i], &name, &is_lossy);
    if (!is_lossy && is_exact_name(name) && take(name, &taken))
      put_name(name, &dos_names[i]);
    else
      aliased.push_back(i);
  }
  NameTable next_number(aliased.size());  // by alias base and extension
  for (std::size_t i : aliased) {
    to_code_page(host_names[i], &name, &is_lossy);
    put_name(take_alias(name, &taken, &next_number), &dos_names[i]);
  }
  return dos_names;
}
