// 8.3 names for the entries of one host directory: the host name in code
// page 437, kept when it already is a valid 8.3 name, else a unique ~N alias.
#include "dos/host/short_names.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "base/cp437.h"
#include "base/growing_array.h"

namespace {

constexpr std::size_t kMaxBaseLength = 8;
constexpr std::size_t kMaxExtensionLength = 3;
// No alias keeps more of its base than this: "~1" uses two of the eight.
constexpr std::size_t kAliasBaseKept = kMaxBaseLength - 2;
// "~9999999" already fills the whole base.
constexpr unsigned kLastAliasNumber = 9999999;
constexpr char kReplacement = '_';
// Few stems serve many aliases as a rule, and a table not made ready for
// the names to come is small at first: tables grow from this.
constexpr std::size_t kFirstRoom = 16;
constexpr char kAllowedPunctuation[] = "$%'-_@~`!(){}^#&";

// Copies printable ASCII from text to out, a-z upper-cased, eight bytes at
// a time, as far as eight bytes in a row are all of it; returns how far.
// Most names are all printable ASCII, and this runs for every name read.
std::size_t copy_printable_words(std::string_view text, char* out) {
  constexpr std::uint64_t kBytes = 0x0101010101010101;
  constexpr std::uint64_t kHighBits = 0x80 * kBytes;
  std::size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + at, 8);
    // With no high bit set, adding to a byte carries into no other: a byte
    // from 20h up gains its high bit by 60h, and 7Fh alone by 1.
    if ((word & kHighBits) != 0 || ((word + 0x60 * kBytes) & kHighBits) != kHighBits ||
        ((word + kBytes) & kHighBits) != 0)
      break;
    // The high bit of each byte from 'a' to 'z', moved down to 20h.
    const std::uint64_t lower = (word + (0x80 - 'a') * kBytes) & ~(word + (0x80 - 'z' - 1) * kBytes) &
                                kHighBits;
    word ^= lower >> 2;
    std::memcpy(out + at, &word, 8);
  }
  return at;
}

// Puts the host name as code page 437 bytes, a-z upper-cased, into *bytes;
// *is_lossy tells whether any character had to be replaced. False when the
// memory for them is refused.
bool to_code_page(std::string_view host_name, HostArray<char>* bytes, bool* is_lossy) {
  // Never more bytes than the host name has.
  if (!bytes->resize_zeroed(host_name.size())) return false;
  std::size_t length = copy_printable_words(host_name, bytes->data());
  *is_lossy = false;
  for (std::size_t at = length; at < host_name.size();) {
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
// keeps of them.
struct AliasParts {
  char base[kAliasBaseKept];
  char extension[kMaxExtensionLength];
  std::uint8_t base_length;
  std::uint8_t extension_length;  // 0: the alias has none
};
// An entry waiting for its alias holds this byte, which no 8.3 name begins
// with, then its alias parts, in place of its name.
constexpr char kAwaitingAlias = '\x01';
static_assert(1 + sizeof(AliasParts) <= kDosNameSize);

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
  std::uint32_t word[3];
};
static_assert(sizeof(NameKey::word) == kDosNameSize - 1);

NameKey key_of(const char* name, std::size_t length) {
  NameKey key{};
  std::memcpy(key.word, name, std::min(length, sizeof key.word));
  return key;
}

std::size_t hash_of(const std::uint32_t* key) {
  const std::uint64_t head = key[0] | std::uint64_t{key[1]} << 32;
  const std::uint64_t mixed = head * 0x9E3779B97F4A7C15u ^ key[2] * 0xC2B2AE3D27D4EB4Fu;
  return static_cast<std::size_t>(mixed ^ mixed >> 29);
}

// The tables are kept at most three quarters full, so probes stay short,
// and no larger: a table of any size, not a power of two, so that the
// aliases of a large directory need no more room than that.
std::size_t slots_for(std::size_t most_keys) { return most_keys + most_keys / 3 + 1; }

template <typename Slot>
bool prepare(ShortNameTables::Table<Slot>* table, std::size_t most_keys) {
  table->slots.clear();
  table->key_count = 0;
  return table->slots.resize_zeroed(slots_for(most_keys));
}

template <typename Slot>
Slot& slot_of(HostArray<Slot>* slots, const std::uint32_t* key) {
  const std::size_t slot_count = slots->size();
  // The hash scaled to the table's size: its high bits pick the slot.
  auto i = static_cast<std::size_t>(
      (static_cast<unsigned __int128>(hash_of(key)) * slot_count) >> 64);
  for (;; i = i + 1 == slot_count ? 0 : i + 1) {
    Slot& slot = (*slots)[i];
    if (slot.key[0] == 0 || std::memcmp(slot.key, key, sizeof slot.key) == 0) return slot;
  }
}

// The table in slot_count slots, the keys moved over; false, with the table
// as it was, when the room is refused.
template <typename Slot>
bool rehash(ShortNameTables::Table<Slot>* table, std::size_t slot_count) {
  HostArray<Slot> old = std::move(table->slots);
  if (!table->slots.resize_zeroed(slot_count)) {
    table->slots = std::move(old);
    return false;
  }
  for (std::size_t i = 0; i < old.size(); ++i)
    if (old[i].key[0] != 0) slot_of(&table->slots, old[i].key) = old[i];
  return true;
}

// Room for more_keys keys besides those held, made at once where their
// number is known: grown step by step, each old block would be held beside
// the new one.
template <typename Slot>
bool make_room(ShortNameTables::Table<Slot>* table, std::size_t more_keys) {
  const std::size_t most_keys = table->key_count + more_keys;
  const std::size_t slot_count = slots_for(most_keys);
  return slot_count <= table->slots.size() || rehash(table, slot_count);
}

// The slot of key; a key not seen before is added (*is_new), all else in
// its slot zero. Null when the table had to grow and the room was refused.
template <typename Slot>
Slot* find_or_add(ShortNameTables::Table<Slot>* table, const NameKey& key, bool* is_new) {
  // Twice the room when full: a large directory's size is known only once
  // it has been read, and few stems serve many aliases.
  if ((table->key_count + 1) * 4 > table->slots.size() * 3 &&
      !rehash(table, std::max(table->slots.size() * 2, slots_for(kFirstRoom))))
    return nullptr;
  Slot& slot = slot_of(&table->slots, key.word);  // a free slot: no key begins with NUL
  *is_new = slot.key[0] == 0;
  if (*is_new) {
    std::memcpy(slot.key, key.word, sizeof slot.key);
    ++table->key_count;
  }
  return &slot;
}

enum class GiveOut { kGiven, kAlreadyGiven, kRefused };

using GivenTable = ShortNameTables::Table<ShortNameTables::GivenSlot>;

// Gives name out when no entry has it yet.
GiveOut give_out(const char* name, std::size_t length, GivenTable* given) {
  bool is_new = false;
  if (find_or_add(given, key_of(name, length), &is_new) == nullptr) return GiveOut::kRefused;
  return is_new ? GiveOut::kGiven : GiveOut::kAlreadyGiven;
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
// for one base and extension are never tried again: names are only ever
// given out, so a number once found given stays given, and the search
// resumes past it.
// False when memory is refused.
bool give_out_alias(const AliasParts& parts, ShortNameTables* tables, char* dos_name) {
  char key_text[kDosNameSize - 1];
  char* end = std::copy_n(parts.base, parts.base_length, key_text);
  *end++ = '.';
  end = std::copy_n(parts.extension, parts.extension_length, end);
  bool is_new = false;
  ShortNameTables::StemSlot* stem = find_or_add(
      &tables->next_number, key_of(key_text, static_cast<std::size_t>(end - key_text)), &is_new);
  if (stem == nullptr) return false;
  std::uint32_t* next = &stem->number;
  if (*next == 0) *next = 1;
  for (;;) {
    const GiveOut outcome = give_out(dos_name, write_alias(parts, *next, dos_name), &tables->given);
    if (outcome == GiveOut::kRefused) return false;
    if (outcome == GiveOut::kGiven || *next >= kLastAliasNumber) break;
    ++*next;
  }
  // Past the last number no alias fits in eight characters; a directory of
  // ten million like names shares that last one.
  if (*next < kLastAliasNumber) ++*next;
  return true;
}

}  // namespace

void start_short_names(ShortNameTables* tables) {
  tables->given.slots.clear();
  tables->given.key_count = 0;
  tables->pending_count = 0;
}

bool expect_names(std::size_t count, ShortNameTables* tables) {
  return tables->given.key_count != 0 || prepare(&tables->given, count);
}

bool name_entry(std::string_view host_name, char* dos_name, ShortNameTables* tables) {
  bool is_lossy = false;
  if (!to_code_page(host_name, &tables->name, &is_lossy)) return false;
  const std::string_view bytes(tables->name.data(), tables->name.size());
  std::memset(dos_name, 0, kDosNameSize);
  // Exact names are given out as they come, aliases only once every exact
  // name is known, so that an alias is never a name an entry further down
  // the directory holds of its own.
  const GiveOut outcome = !is_lossy && is_exact_name(bytes)
                              ? give_out(bytes.data(), bytes.size(), &tables->given)
                              : GiveOut::kAlreadyGiven;
  if (outcome == GiveOut::kRefused) return false;
  if (outcome == GiveOut::kGiven) {
    std::memcpy(dos_name, bytes.data(), bytes.size());
    return true;
  }
  const AliasParts parts = alias_parts(bytes);
  dos_name[0] = kAwaitingAlias;
  std::memcpy(dos_name + 1, &parts, sizeof parts);
  ++tables->pending_count;
  return true;
}

bool finish_short_names(char* dos_names, std::size_t count, std::size_t dos_name_stride,
                        ShortNameTables* tables) {
  if (tables->pending_count == 0) return true;
  if (!make_room(&tables->given, tables->pending_count) ||
      !prepare(&tables->next_number, kFirstRoom))
    return false;
  for (std::size_t i = 0; i < count && tables->pending_count > 0; ++i) {
    char* dos_name = dos_names + i * dos_name_stride;
    if (dos_name[0] != kAwaitingAlias) continue;
    AliasParts parts;
    std::memcpy(&parts, dos_name + 1, sizeof parts);
    if (!give_out_alias(parts, tables, dos_name)) return false;
    --tables->pending_count;
  }
  return true;
}
