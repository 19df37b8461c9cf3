// Pairing directories by path and files by what they still share. An 8.3
// alias belongs to no file for good: deleting the first of two long names
// that share their first letters makes the second's QUARTE~2.PDF into
// QUARTE~1.PDF. Size, time and date then tell the file that moved; where
// names files give the host names, those tell it, and an alias that moved
// is no change at all.
//
// Sections: aliases; directories; files.
#include "kept/file_pairing.h"

#include <algorithm>
#include <string_view>
#include <tuple>
#include <vector>

// ---- Aliases ----

namespace {

constexpr std::size_t kMostBaseKept = 6;  // of an alias: "~1" takes two of the eight
constexpr std::size_t kBaseAndNumberLength = 7;  // what an alias's base and number share, "~" apart

struct Alias {
  std::string_view base;
  std::string_view number;
  std::string_view extension;
};

// LETTER~12.TXT as LETTER, 12 and TXT; false for a name that is no alias.
bool split_alias(std::string_view dos_name, Alias* alias) {
  const std::size_t dot = dos_name.find('.');
  const std::string_view base_part = dos_name.substr(0, dot);
  alias->extension = dot == std::string_view::npos ? std::string_view() : dos_name.substr(dot + 1);
  const std::size_t tilde = base_part.rfind('~');
  if (tilde == std::string_view::npos || tilde == 0 || tilde + 1 == base_part.size()) return false;
  alias->base = base_part.substr(0, tilde);
  alias->number = base_part.substr(tilde + 1);
  if (alias->number.front() == '0') return false;
  for (const char c : alias->number)
    if (c < '0' || c > '9') return false;
  return true;
}

// How much of its base an alias keeps, cut to make room for its number.
std::size_t base_room(const Alias& alias) {
  return std::min(kMostBaseKept, kBaseAndNumberLength - std::min(kBaseAndNumberLength, alias.number.size()));
}

}  // namespace

// The alias's base as far as it goes must be the other's, and where it is
// shorter it must have been cut: the other name is an alias of a longer
// base, or the exact name whose place the alias stood in for while another
// file held it.
bool are_aliases_of_one_stem(std::string_view dos_name, std::string_view other_dos_name) {
  Alias one{};
  Alias other{};
  const bool is_alias = split_alias(dos_name, &one);
  const bool is_other_alias = split_alias(other_dos_name, &other);
  if (!is_alias && !is_other_alias) return false;
  if (!is_alias || !is_other_alias) {
    // An exact name is a base of its own, never cut.
    const std::string_view exact = is_alias ? other_dos_name : dos_name;
    Alias& cut = is_alias ? one : other;
    const std::size_t dot = exact.find('.');
    const Alias whole{exact.substr(0, dot), {}, dot == std::string_view::npos ? std::string_view() : exact.substr(dot + 1)};
    return cut.extension == whole.extension && whole.base.starts_with(cut.base) &&
           (cut.base.size() == whole.base.size() || cut.base.size() == base_room(cut));
  }
  if (one.extension != other.extension) return false;
  if (one.base.size() > other.base.size()) std::swap(one, other);
  return other.base.starts_with(one.base) &&
         (one.base.size() == other.base.size() || one.base.size() == base_room(one));
}

namespace {

// ---- Directories ----

// A directory of the older listing found by its parent and name: its 8.3
// name, or its host name.
struct DirectoryKey {
  std::uint32_t parent;
  std::string_view name;
  bool operator<(const DirectoryKey& other) const {
    return std::tie(parent, name) < std::tie(other.parent, other.name);
  }
};

DirectoryKey key_of_directory(const Listing& listing, const ListingNames* names, std::uint32_t directory) {
  const ListedDirectory& d = listing.directories[directory];
  if (names != nullptr) return {d.parent, host_name(*names, names->directories[directory].name)};
  return {d.parent, listed_name(listing, d)};
}

[[nodiscard]] bool fill(GrowingArray<std::uint32_t>* array, std::size_t count, std::uint32_t value) {
  array->truncate(0);
  if (!array->reserve(count)) return false;
  for (std::size_t i = 0; i < count; ++i) (void)array->push_back(value);
  return true;
}

// ---- Files ----

// What a file still is under another name: its size and its time, to the
// minute as listed, or to the nanosecond as its names file has it; its
// size alone where times are not compared.
struct FileFacts {
  std::uint64_t size;
  std::int64_t time;         // DOS date and time, or seconds since the epoch
  std::uint32_t nanoseconds;
  auto operator<=>(const FileFacts&) const = default;
};

// A name as the pairing sorts it: by its bytes, the first eight taken at
// once as a number, which orders names as their bytes do where they differ
// there; the rest compared where they do not.
struct SortedName {
  std::uint64_t first_bytes;  // most significant first, zeros after the name's end
  std::string_view text;

  explicit SortedName(std::string_view name) : first_bytes(0), text(name) {
    for (std::size_t i = 0; i < 8; ++i)
      first_bytes = first_bytes << 8 | (i < name.size() ? static_cast<unsigned char>(name[i]) : 0U);
  }
  friend bool operator==(const SortedName& a, const SortedName& b) {
    return a.first_bytes == b.first_bytes && a.text == b.text;
  }
  friend bool operator<(const SortedName& a, const SortedName& b) {
    return a.first_bytes != b.first_bytes ? a.first_bytes < b.first_bytes : a.text < b.text;
  }
};

// A file's key in one step of the pairing.
template <typename Value>
struct Keyed {
  Value value;
  std::uint32_t file;
};

// The files of a directory, as one step of the pairing sees them.
class FileSide {
 public:
  FileSide(const Listing& listing, const ListingNames* names, bool is_time_ignored, std::uint32_t directory,
           GrowingArray<bool>* is_paired)
      : listing_(listing),
        names_(names),
        is_time_ignored_(is_time_ignored),
        is_paired_(is_paired),
        first_(listing.directories[directory].first_file),
        count_(listing.directories[directory].file_count) {}

  [[nodiscard]] bool start() {
    is_paired_->truncate(0);
    if (!is_paired_->reserve(count_)) return false;
    for (std::uint32_t i = 0; i < count_; ++i) (void)is_paired_->push_back(false);
    return true;
  }

  // Puts the files not paired yet into *keyed in the order of their keys,
  // each key made once.
  template <typename Key, typename Value>
  void sort_unpaired(Key key, std::vector<Keyed<Value>>* keyed) const {
    keyed->clear();
    for (std::uint32_t i = 0; i < count_; ++i)
      if (!(*is_paired_)[i]) keyed->push_back({key(*this, first_ + i), first_ + i});
    std::stable_sort(keyed->begin(), keyed->end(),
                     [](const Keyed<Value>& a, const Keyed<Value>& b) { return a.value < b.value; });
  }

  const ListedFile& file(std::uint32_t index) const { return listing_.files[index]; }
  std::string_view dos_name(std::uint32_t index) const { return listed_name(listing_, file(index)); }
  const HostEntry& host(std::uint32_t index) const { return names_->files[index]; }
  // The name files are paired by: the host name where there are names.
  std::string_view name(std::uint32_t index) const {
    return names_ != nullptr ? host_name(*names_, host(index).name) : dos_name(index);
  }
  FileFacts facts(std::uint32_t index) const {
    const ListedFile& listed = file(index);
    if (is_time_ignored_) return {listed.size, 0, 0};
    if (names_ != nullptr) return {listed.size, host(index).mtime_seconds, host(index).mtime_nanos};
    return {listed.size, std::int64_t{listed.write_date} << 16 | listed.write_time, 0};
  }
  void mark_paired(std::uint32_t index) { (*is_paired_)[index - first_] = true; }
  std::uint32_t first() const { return first_; }
  std::uint32_t count() const { return count_; }

  // Appends the files left unpaired, in listing order.
  [[nodiscard]] bool append_unpaired(GrowingArray<std::uint32_t>* files) const {
    for (std::uint32_t i = 0; i < count_; ++i)
      if (!(*is_paired_)[i] && !files->push_back(first_ + i)) return false;
    return true;
  }

 private:
  const Listing& listing_;
  const ListingNames* names_;  // null: the pairing goes by 8.3 names
  bool is_time_ignored_;
  GrowingArray<bool>* is_paired_;
  std::uint32_t first_;
  std::uint32_t count_;
};

// What each step compares.
auto facts(const FileSide& side, std::uint32_t index) { return side.facts(index); }
auto name(const FileSide& side, std::uint32_t index) { return SortedName(side.name(index)); }
auto link_identity(const FileSide& side, std::uint32_t index) {
  const HostEntry& host = side.host(index);
  return std::make_tuple(host.device, host.inode);
}

// A new file can be given the inode of one deleted: the same identity is
// the same file only where its size or its time is still the same.
bool is_same_file(const FileSide& old_side, std::uint32_t old_file, const FileSide& new_side, std::uint32_t new_file) {
  const FileFacts old_facts = old_side.facts(old_file);
  const FileFacts new_facts = new_side.facts(new_file);
  return old_facts.size == new_facts.size ||
         (old_side.host(old_file).mtime_seconds == new_side.host(new_file).mtime_seconds &&
          old_side.host(old_file).mtime_nanos == new_side.host(new_file).mtime_nanos);
}

// The run of files from start on whose keys equal the key at start.
template <typename Value>
std::size_t end_of_run(const std::vector<Keyed<Value>>& keyed, std::size_t start) {
  std::size_t end = start + 1;
  while (end < keyed.size() && keyed[end].value == keyed[start].value) ++end;
  return end;
}

// Notes files alike in every fact on both sides, listing order within each.
template <typename Value>
[[nodiscard]] bool note_lookalikes(const std::vector<Keyed<Value>>& old_keyed, std::size_t o, std::size_t old_end,
                                   const std::vector<Keyed<Value>>& new_keyed, std::size_t n, std::size_t new_end,
                                   FilePairing* pairing) {
  const LookalikeGroup group{static_cast<std::uint32_t>(pairing->lookalike_old.size()),
                             static_cast<std::uint32_t>(old_end - o),
                             static_cast<std::uint32_t>(pairing->lookalike_new.size()),
                             static_cast<std::uint32_t>(new_end - n)};
  for (std::size_t i = o; i < old_end; ++i)
    if (!pairing->lookalike_old.push_back(old_keyed[i].file)) return false;
  for (std::size_t i = n; i < new_end; ++i)
    if (!pairing->lookalike_new.push_back(new_keyed[i].file)) return false;
  std::uint32_t* const old_files = pairing->lookalike_old.data();
  std::uint32_t* const new_files = pairing->lookalike_new.data();
  std::sort(old_files + group.first_old, old_files + group.first_old + group.old_count);
  std::sort(new_files + group.first_new, new_files + group.first_new + group.new_count);
  return pairing->lookalikes.push_back(group);
}

// How a step takes a run of files with equal keys and more than one on a side.
enum class Runs {
  kPairedInOrder,  // the first with the first, and so on
  kLeft,           // unpaired, for a later step
  kNoted,          // unpaired, and noted as lookalikes
};

using PairCheck = bool (*)(const FileSide& old_side, std::uint32_t old_file, const FileSide& new_side,
                          std::uint32_t new_file);

// One step: both sides sorted by key, walked together; a run of equal keys
// with one file on each side is a pair (where is_pair, if given, agrees),
// and longer runs are taken as runs says.
template <typename Key>
[[nodiscard]] bool pair_by(Key key, FilePairKind kind, Runs runs, FileSide* old_side,
                           FileSide* new_side, FilePairing* pairing, PairCheck is_pair = nullptr) {
  using Value = decltype(key(*old_side, 0));
  std::vector<Keyed<Value>> old_keyed;
  std::vector<Keyed<Value>> new_keyed;
  old_side->sort_unpaired(key, &old_keyed);
  new_side->sort_unpaired(key, &new_keyed);
  std::size_t o = 0;
  std::size_t n = 0;
  while (o < old_keyed.size() && n < new_keyed.size()) {
    const Value& old_key = old_keyed[o].value;
    const Value& new_key = new_keyed[n].value;
    if (old_key < new_key) {
      ++o;
      continue;
    }
    if (new_key < old_key) {
      ++n;
      continue;
    }
    const std::size_t old_end = end_of_run(old_keyed, o);
    const std::size_t new_end = end_of_run(new_keyed, n);
    if (runs != Runs::kPairedInOrder && (old_end - o > 1 || new_end - n > 1)) {
      if (runs == Runs::kNoted && !note_lookalikes(old_keyed, o, old_end, new_keyed, n, new_end, pairing))
        return false;
    } else if (is_pair == nullptr || is_pair(*old_side, old_keyed[o].file, *new_side, new_keyed[n].file)) {
      // A name listed twice in a directory is no listing of a drive; its
      // files pair in the order they are listed.
      for (std::size_t i = 0; o + i < old_end && n + i < new_end; ++i) {
        const std::uint32_t old_file = old_keyed[o + i].file;
        const std::uint32_t new_file = new_keyed[n + i].file;
        if (!pairing->pairs.push_back({old_file, new_file, kind})) return false;
        old_side->mark_paired(old_file);
        new_side->mark_paired(new_file);
      }
    }
    o = old_end;
    n = new_end;
  }
  return true;
}

std::uint64_t hash_of(std::string_view name, const FileFacts& facts) {
  std::uint64_t hash = 0xCBF29CE484222325ULL;
  for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3ULL;
  for (const std::uint64_t part : {facts.size, static_cast<std::uint64_t>(facts.time), std::uint64_t{facts.nanoseconds}})
    hash = (hash ^ part) * 0x9E3779B97F4A7C15ULL;
  return hash ^ hash >> 29;
}

// The first step, by name and facts, through a hash table of the older
// side's files, the alike of each key linked in listing order: each file of
// the newer side in turn takes the first of its key not taken, as pair_by
// pairs runs of equal keys, the first with the first. Nothing is paired yet.
[[nodiscard]] bool pair_alike(FileSide& old_side, FileSide& new_side, FilePairing* pairing) {
  constexpr std::uint32_t kNone = UINT32_MAX;
  // Per slot: the first older file of its key, which stands for the key;
  // the first of them not taken yet; the last.
  constexpr std::size_t kKeyAt = 0, kFirstLeftAt = 1, kLastAt = 2, kSlotSize = 3;
  const std::uint32_t old_count = old_side.count();
  std::size_t slot_count = 16;
  while (slot_count < 2 * std::size_t{old_count}) slot_count *= 2;
  GrowingArray<std::uint32_t>& slots = pairing->key_slots;
  GrowingArray<std::uint32_t>& next = pairing->next_alike;  // per older file the next of its key
  if (!slots.resize_zeroed(kSlotSize * slot_count) || !next.resize_zeroed(old_count)) return false;
  std::fill(slots.data(), slots.data() + kSlotSize * slot_count, kNone);
  const auto slot_of = [&](const FileSide& side, std::uint32_t file) -> std::uint32_t* {
    const std::string_view name = side.name(file);
    const FileFacts facts = side.facts(file);
    for (std::size_t slot = hash_of(name, facts) & (slot_count - 1);; slot = (slot + 1) & (slot_count - 1)) {
      std::uint32_t* at = slots.data() + kSlotSize * slot;
      const std::uint32_t key = at[kKeyAt];
      if (key == kNone || (old_side.facts(old_side.first() + key) == facts && old_side.name(old_side.first() + key) == name))
        return at;
    }
  };
  for (std::uint32_t i = 0; i < old_count; ++i) {
    std::uint32_t* at = slot_of(old_side, old_side.first() + i);
    next[i] = kNone;
    if (at[kKeyAt] == kNone)
      at[kKeyAt] = at[kFirstLeftAt] = i;
    else
      next[at[kLastAt]] = i;
    at[kLastAt] = i;
  }
  for (std::uint32_t i = 0; i < new_side.count(); ++i) {
    const std::uint32_t new_file = new_side.first() + i;
    std::uint32_t* at = slot_of(new_side, new_file);
    const std::uint32_t first_left = at[kFirstLeftAt];
    if (first_left == kNone) continue;
    at[kFirstLeftAt] = next[first_left];
    const std::uint32_t old_file = old_side.first() + first_left;
    if (!pairing->pairs.push_back({old_file, new_file, FilePairKind::kUnchanged})) return false;
    old_side.mark_paired(old_file);
    new_side.mark_paired(new_file);
  }
  return true;
}

void clear(FilePairing* pairing) {
  pairing->pairs.truncate(0);
  pairing->removed.truncate(0);
  pairing->added.truncate(0);
  pairing->lookalikes.truncate(0);
  pairing->lookalike_old.truncate(0);
  pairing->lookalike_new.truncate(0);
}

// Renames from one alias to another of the same stem are aliases that
// moved; with host names, a rename is one on the host.
void tell_aliases_moved(const FileSide& old_side, const FileSide& new_side, FilePairing* pairing) {
  for (std::size_t i = 0; i < pairing->pairs.size(); ++i) {
    FilePair& pair = pairing->pairs[i];
    if (pair.kind == FilePairKind::kRenamed &&
        are_aliases_of_one_stem(old_side.dos_name(pair.old_file), new_side.dos_name(pair.new_file)))
      pair.kind = FilePairKind::kAliasMoved;
  }
}

[[nodiscard]] bool pair_by_dos_names(FileSide* old_side, FileSide* new_side, FilePairing* pairing) {
  // Renames are looked for once more after the pairing by name, which may
  // have taken a lookalike that made another's rename uncertain; only what
  // is still uncertain then is noted.
  if (!pair_alike(*old_side, *new_side, pairing) ||
      !pair_by(facts, FilePairKind::kRenamed, Runs::kLeft, old_side, new_side, pairing) ||
      !pair_by(name, FilePairKind::kChanged, Runs::kPairedInOrder, old_side, new_side, pairing) ||
      !pair_by(facts, FilePairKind::kRenamed, Runs::kNoted, old_side, new_side, pairing))
    return false;
  tell_aliases_moved(*old_side, *new_side, pairing);
  return true;
}

// A host name is the file's own: what keeps it is the same file, whatever
// its alias; then the inode that was renamed, then what it still is.
[[nodiscard]] bool pair_by_host_names(FileSide* old_side, FileSide* new_side, FilePairing* pairing) {
  return pair_alike(*old_side, *new_side, pairing) &&
         pair_by(name, FilePairKind::kChanged, Runs::kPairedInOrder, old_side, new_side, pairing) &&
         pair_by(link_identity, FilePairKind::kRenamed, Runs::kLeft, old_side, new_side, pairing, is_same_file) &&
         pair_by(facts, FilePairKind::kRenamed, Runs::kNoted, old_side, new_side, pairing);
}

// A directory whose files are as they were, name and facts, one by one in
// the order listed, as most are, is paired at once: file by file, as the
// first step would pair them, with nothing left for the others. Files
// whose names and facts come twice pair in their order there too.
bool pair_as_listed(const FileSide& old_side, const FileSide& new_side, FilePairing* pairing) {
  const std::uint32_t count = old_side.count();
  if (new_side.count() != count) return false;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t old_file = old_side.first() + i;
    const std::uint32_t new_file = new_side.first() + i;
    if (old_side.facts(old_file) != new_side.facts(new_file) || old_side.name(old_file) != new_side.name(new_file))
      return false;
  }
  if (!pairing->pairs.reserve(count)) return false;
  for (std::uint32_t i = 0; i < count; ++i)
    (void)pairing->pairs.push_back({old_side.first() + i, new_side.first() + i, FilePairKind::kUnchanged});
  return true;
}

}  // namespace

namespace {

std::uint64_t hash_of(const DirectoryKey& key) {
  std::uint64_t hash = (key.parent + 1ULL) * 0x9E3779B97F4A7C15ULL;
  for (const char c : key.name) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3ULL;
  return hash ^ hash >> 32;
}

// Pairs each directory of the newer listing whose parent is paired with
// the one find(old parent, name) gives, or none; then the other way round.
template <typename Find>
void pair_below_roots(const Listing& new_listing, const ListingNames* new_names, Find find,
                      DirectoryPairing* pairing) {
  pairing->old_of_new[0] = 0;  // the roots
  // Parents come before their children, so each parent is paired already.
  for (std::uint32_t i = 1; i < new_listing.directories.size(); ++i) {
    const DirectoryKey new_key = key_of_directory(new_listing, new_names, i);
    const std::uint32_t old_parent = pairing->old_of_new[new_key.parent];
    if (old_parent != kNoDirectory) pairing->old_of_new[i] = find(DirectoryKey{old_parent, new_key.name});
  }
  for (std::uint32_t i = 0; i < new_listing.directories.size(); ++i)
    if (pairing->old_of_new[i] != kNoDirectory) pairing->new_of_old[pairing->old_of_new[i]] = i;
}

// The pairing through a hash table of the older listing's directories by
// parent and name; *is_any_twice, with nothing paired, where two of them
// have one parent and one name.
bool pair_directories_by_hash(const Listing& old_listing, const ListingNames* old_names, const Listing& new_listing,
                              const ListingNames* new_names, DirectoryPairing* pairing, bool* is_any_twice) {
  const std::size_t old_count = old_listing.directories.size();
  std::size_t slot_count = 16;
  while (slot_count < 2 * old_count) slot_count *= 2;
  GrowingArray<std::uint32_t> slots;  // a directory's index + 1; 0 for none
  if (!slots.resize_zeroed(slot_count)) return false;
  const auto find = [&](const DirectoryKey& key, std::uint32_t** empty) -> std::uint32_t {
    for (std::size_t slot = hash_of(key) & (slot_count - 1);; slot = (slot + 1) & (slot_count - 1)) {
      if (slots[slot] == 0) {
        *empty = &slots[slot];
        return kNoDirectory;
      }
      const DirectoryKey found = key_of_directory(old_listing, old_names, slots[slot] - 1);
      if (found.parent == key.parent && found.name == key.name) return slots[slot] - 1;
    }
  };
  std::uint32_t* empty = nullptr;
  for (std::uint32_t i = 0; i < old_count; ++i) {
    if (find(key_of_directory(old_listing, old_names, i), &empty) != kNoDirectory) {
      *is_any_twice = true;
      return true;
    }
    *empty = i + 1;
  }
  pair_below_roots(new_listing, new_names, [&](const DirectoryKey& key) { return find(key, &empty); }, pairing);
  return true;
}

}  // namespace

bool pair_directories(const Listing& old_listing, const Listing& new_listing, const PairingRules& rules,
                      DirectoryPairing* pairing) {
  const ListingNames* old_names = rules.uses_host_names() ? rules.old_names : nullptr;
  const ListingNames* new_names = rules.uses_host_names() ? rules.new_names : nullptr;
  const std::size_t old_count = old_listing.directories.size();
  const std::size_t new_count = new_listing.directories.size();
  if (!fill(&pairing->old_of_new, new_count, kNoDirectory) ||
      !fill(&pairing->new_of_old, old_count, kNoDirectory))
    return false;
  if (old_count == 0 || new_count == 0) return true;
  bool is_any_twice = false;
  if (!pair_directories_by_hash(old_listing, old_names, new_listing, new_names, pairing, &is_any_twice)) return false;
  if (!is_any_twice) return true;
  // Which of two alike the sorted keys find is the one paired.
  GrowingArray<std::uint32_t> by_key;
  if (!by_key.reserve(old_count)) return false;
  for (std::uint32_t i = 0; i < old_count; ++i) (void)by_key.push_back(i);
  std::sort(by_key.data(), by_key.data() + old_count, [&](std::uint32_t a, std::uint32_t b) {
    return key_of_directory(old_listing, old_names, a) < key_of_directory(old_listing, old_names, b);
  });
  const auto find = [&](const DirectoryKey& wanted) {
    const std::uint32_t* found = std::lower_bound(
        by_key.data(), by_key.data() + old_count, wanted,
        [&](std::uint32_t old_index, const DirectoryKey& key) {
          return key_of_directory(old_listing, old_names, old_index) < key;
        });
    if (found == by_key.data() + old_count) return kNoDirectory;
    const DirectoryKey found_key = key_of_directory(old_listing, old_names, *found);
    return found_key.parent == wanted.parent && found_key.name == wanted.name ? *found : kNoDirectory;
  };
  pair_below_roots(new_listing, new_names, find, pairing);
  return true;
}

bool pair_files(const Listing& old_listing, std::uint32_t old_directory, const Listing& new_listing,
                std::uint32_t new_directory, const PairingRules& rules, FilePairing* pairing) {
  clear(pairing);
  const bool uses_host_names = rules.uses_host_names();
  FileSide old_side(old_listing, uses_host_names ? rules.old_names : nullptr, rules.is_time_ignored, old_directory,
                    &pairing->is_old_paired);
  FileSide new_side(new_listing, uses_host_names ? rules.new_names : nullptr, rules.is_time_ignored, new_directory,
                    &pairing->is_new_paired);
  if (pair_as_listed(old_side, new_side, pairing)) return true;
  if (!old_side.start() || !new_side.start() ||
      !(uses_host_names ? pair_by_host_names(&old_side, &new_side, pairing)
                        : pair_by_dos_names(&old_side, &new_side, pairing)) ||
      !old_side.append_unpaired(&pairing->removed) || !new_side.append_unpaired(&pairing->added))
    return false;
  std::sort(pairing->pairs.data(), pairing->pairs.data() + pairing->pairs.size(),
            [](const FilePair& a, const FilePair& b) { return a.new_file < b.new_file; });
  return true;
}
