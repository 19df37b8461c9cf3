// 8.3 names for the entries of one host directory: the host name in code
// page 437, kept when it already is a valid 8.3 name, else a unique ~N alias.
#include "dos/host/short_names.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

#include "dos/cp437.h"
#include "dos/host/host_buffer.h"

namespace {

constexpr std::size_t kMaxBaseLength = 8;
constexpr std::size_t kMaxExtensionLength = 3;
// No alias keeps more of its base than this: "~1" takes two of the eight.
constexpr std::size_t kAliasBaseKept = kMaxBaseLength - 2;
// "~9999999" already fills the whole base.
constexpr unsigned kLastAliasNumber = 9999999;
constexpr char kReplacement = '_';
constexpr std::size_t kFirstStemRoom = 16;
constexpr char kAllowedPunctuation[] = "$%'-_@~`!(){}^#&";

// Puts the host name as code page 437 bytes, a-z upper-cased, into *bytes;
// *is_lossy tells whether any character had to be replaced. False when the
// memory for them is refused.
bool to_code_page(std::string_view host_name, HostArray<char>* bytes, bool* is_lossy) {
  // Never more bytes than the host name has.
  if (!bytes->resize_zeroed(host_name.size())) return false;
  std::size_t length = 0;
  *is_lossy = false;
  for (std::size_t at = 0; at < host_name.size();) {
    char c = host_name[at];
    if (c >= ' ' && c <= '~') {  // printable ASCII, most of any name
      ++at;
    } else {
      char32_t code_point = 0;
      const std::size_t sequence_length = decode_utf8(host_name.substr(at), &code_point);
      const unsigned char byte = sequence_length == 0 ? 0 : unicode_to_cp437(code_point);
      at += sequence_length == 0 ? 1 : sequence_length;
      if (byte == 0) *is_lossy = true;
      c = byte == 0 ? kReplacement : static_cast<char>(byte);
    }
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    (*bytes)[length++] = c;
  }
  bytes->truncate(length);
  return true;
}

// Which bytes an 8.3 name may hold, as a table: it is asked of every
// character of every name on the drive.
constexpr std::array<bool, 256> allowed_bytes() {
  std::array<bool, 256> allowed{};
  for (int c = 'A'; c <= 'Z'; ++c) allowed[static_cast<std::size_t>(c)] = true;
  for (int c = '0'; c <= '9'; ++c) allowed[static_cast<std::size_t>(c)] = true;
  for (int c = 0x80; c <= 0xFF; ++c) allowed[static_cast<std::size_t>(c)] = true;
  for (const char* p = kAllowedPunctuation; *p != '\0'; ++p)
    allowed[static_cast<unsigned char>(*p)] = true;
  return allowed;
}
constexpr std::array<bool, 256> kAllowedBytes = allowed_bytes();

bool is_allowed(char c) { return kAllowedBytes[static_cast<unsigned char>(c)]; }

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

// What an alias is made of: base and extension, cut to the most any alias
// keeps of them (index unused here).
using AliasParts = ShortNameTables::PendingAlias;
static_assert(sizeof(AliasParts::base) == kAliasBaseKept);
static_assert(sizeof(AliasParts::extension) == kMaxExtensionLength);
static_assert(sizeof(AliasParts) == 16);

// Copies the allowed characters of text into part, up to max_length of them,
// with "_" for the others; spaces and periods are dropped. Returns the length.
std::uint8_t alias_part(std::string_view text, char* part, std::size_t max_length) {
  std::size_t length = 0;
  for (std::size_t i = 0; i < text.size() && length < max_length; ++i)
    if (text[i] != '.' && text[i] != ' ')
      part[length++] = is_allowed(text[i]) ? text[i] : kReplacement;
  return static_cast<std::uint8_t>(length);
}

AliasParts alias_parts(std::string_view name) {
  // Leading periods and spaces go, so a period among them leaves no extension.
  const std::size_t first_kept = name.find_first_not_of(" .");
  const std::size_t last_dot = name.rfind('.');
  const bool has_extension = first_kept != std::string_view::npos &&
                             last_dot != std::string_view::npos && last_dot > first_kept;
  AliasParts parts{};
  parts.base_length =
      alias_part(has_extension ? name.substr(0, last_dot) : name, parts.base, kAliasBaseKept);
  if (has_extension)
    parts.extension_length =
        alias_part(name.substr(last_dot + 1), parts.extension, kMaxExtensionLength);
  if (parts.base_length == 0) parts.base[parts.base_length++] = kReplacement;
  return parts;
}

// A short name, or an alias's base and extension, NUL padded; never empty.
struct NameKey {
  std::uint64_t head;
  std::uint32_t tail;
  bool operator==(const NameKey&) const = default;
};
static_assert(sizeof(NameKey::head) + sizeof(NameKey::tail) == kDosNameSize - 1);

NameKey key_of(const char* name, std::size_t length) {
  char padded[kDosNameSize - 1] = {};
  std::memcpy(padded, name, std::min(length, sizeof padded));
  NameKey key{};
  std::memcpy(&key.head, padded, sizeof key.head);
  std::memcpy(&key.tail, padded + sizeof key.head, sizeof key.tail);
  return key;
}

std::size_t hash_of(const NameKey& key) {
  const std::uint64_t mixed = key.head * 0x9E3779B97F4A7C15u ^ key.tail * 0xC2B2AE3D27D4EB4Fu;
  return static_cast<std::size_t>(mixed ^ mixed >> 29);
}

// An open-addressing table from keys to numbers in one block: nothing is
// allocated per name, however many names a directory holds.
class NameTable {
 public:
  explicit NameTable(HostArray<ShortNameTables::NameSlot>* slots) : slots_(slots) {}

  // Empties the table and makes room for most_keys keys, at most three
  // quarters full so probes stay short. False when the room is refused.
  bool prepare(std::size_t most_keys) {
    slots_->clear();
    key_count_ = 0;
    return resize(std::bit_ceil(most_keys + most_keys / 3 + 1));
  }

  // The number kept for key; a key not seen before is added with 0. Null
  // when the table had to grow and the room was refused.
  std::uint32_t* at(const NameKey& key, bool* is_new) {
    if ((key_count_ + 1) * 4 > (mask_ + 1) * 3 && !grow()) return nullptr;
    ShortNameTables::NameSlot& slot = slot_of(key);
    *is_new = slot.head == 0;  // a free slot: no key begins with NUL
    if (*is_new) {
      slot.head = key.head;
      slot.tail = key.tail;
      ++key_count_;
    }
    return &slot.number;
  }

 private:
  ShortNameTables::NameSlot& slot_of(const NameKey& key) {
    for (std::size_t i = hash_of(key) & mask_;; i = (i + 1) & mask_) {
      ShortNameTables::NameSlot& slot = (*slots_)[i];
      if (slot.head == 0 || (slot.head == key.head && slot.tail == key.tail)) return slot;
    }
  }

  bool resize(std::size_t slot_count) {
    if (!slots_->resize_zeroed(slot_count)) return false;
    mask_ = slot_count - 1;
    return true;
  }

  // Twice the room, the keys moved over. A table sized by the names that
  // need an alias would hold far more room than their few stems take.
  bool grow() {
    HostArray<ShortNameTables::NameSlot> old = std::move(*slots_);
    if (!resize((mask_ + 1) * 2)) {
      *slots_ = std::move(old);
      return false;
    }
    for (std::size_t i = 0; i < old.size(); ++i) {
      if (old[i].head == 0) continue;
      slot_of(NameKey{old[i].head, old[i].tail}) = old[i];
    }
    return true;
  }

  HostArray<ShortNameTables::NameSlot>* slots_;
  std::size_t mask_ = 0;
  std::size_t key_count_ = 0;
};

enum class Take { kTaken, kAlreadyTaken, kRefused };

// Takes name when no entry has it yet.
Take take(const char* name, std::size_t length, NameTable* taken) {
  bool is_new = false;
  if (taken->at(key_of(name, length), &is_new) == nullptr) return Take::kRefused;
  return is_new ? Take::kTaken : Take::kAlreadyTaken;
}

// Writes the alias with this number into dos_name; returns its length.
std::size_t write_alias(const AliasParts& parts, std::uint32_t number, char* dos_name) {
  char digits[8];
  const std::size_t digit_count =
      static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, number).ptr - digits);
  const std::size_t base_kept =
      std::min<std::size_t>(parts.base_length, kMaxBaseLength - 1 - digit_count);
  std::memset(dos_name, 0, kDosNameSize);
  char* out = std::copy_n(parts.base, base_kept, dos_name);
  *out++ = '~';
  out = std::copy_n(digits, digit_count, out);
  if (parts.extension_length > 0) {
    *out++ = '.';
    out = std::copy_n(parts.extension, parts.extension_length, out);
  }
  return static_cast<std::size_t>(out - dos_name);
}

// Gives dos_name the alias with the smallest free number. The numbers tried
// for one base and extension are never tried again: names only ever get
// taken, so a number once found taken stays taken, and the search resumes
// past it.
// False when memory is refused.
bool take_alias(const AliasParts& parts, NameTable* taken, NameTable* next_number,
                char* dos_name) {
  char key_text[kDosNameSize - 1];
  char* end = std::copy_n(parts.base, parts.base_length, key_text);
  *end++ = '.';
  end = std::copy_n(parts.extension, parts.extension_length, end);
  bool is_new = false;
  std::uint32_t* next =
      next_number->at(key_of(key_text, static_cast<std::size_t>(end - key_text)), &is_new);
  if (next == nullptr) return false;
  if (*next == 0) *next = 1;
  for (;;) {
    const Take taking = take(dos_name, write_alias(parts, *next, dos_name), taken);
    if (taking == Take::kRefused) return false;
    if (taking == Take::kTaken || *next >= kLastAliasNumber) break;
    ++*next;
  }
  // Past the last number no alias fits in eight characters; a directory of
  // ten million like names shares that last one.
  if (*next < kLastAliasNumber) ++*next;
  return true;
}

}  // namespace

bool assign_short_names(const char* host_names, const std::uint32_t* name_offsets,
                        std::size_t count, char* dos_names, std::size_t dos_name_stride,
                        ShortNameTables* tables) {
  HostArray<ShortNameTables::PendingAlias>& aliased = tables->aliased;
  aliased.clear();
  NameTable taken(&tables->taken);
  NameTable next_number(&tables->next_number);
  if (count > std::numeric_limits<std::uint32_t>::max() || !taken.prepare(count)) return false;
  bool is_lossy = false;
  // Exact names first, so that an alias never takes a name an entry further
  // down the directory holds of its own.
  for (std::size_t i = 0; i < count; ++i) {
    HostArray<char>& name = tables->name;
    if (!to_code_page(std::string_view(host_names + name_offsets[i]), &name, &is_lossy))
      return false;
    const std::string_view bytes(name.data(), name.size());
    char* dos_name = dos_names + i * dos_name_stride;
    std::memset(dos_name, 0, kDosNameSize);
    const Take taking = !is_lossy && is_exact_name(bytes)
                            ? take(bytes.data(), bytes.size(), &taken)
                            : Take::kAlreadyTaken;
    if (taking == Take::kRefused) return false;
    if (taking == Take::kTaken) {
      std::memcpy(dos_name, bytes.data(), bytes.size());
    } else {
      AliasParts parts = alias_parts(bytes);
      parts.index = static_cast<std::uint32_t>(i);
      if (!aliased.push_back(parts)) return false;
    }
  }
  // Aliases share few stems as a rule: the table starts small and grows.
  if (!next_number.prepare(kFirstStemRoom)) return false;
  for (std::size_t i = 0; i < aliased.size(); ++i)
    if (!take_alias(aliased[i], &taken, &next_number,
                    dos_names + aliased[i].index * dos_name_stride))
      return false;
  return true;
}
