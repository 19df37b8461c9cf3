// What the commands that read the catalogue share: its listings as rows,
// a listing's directories in order with their chunks, the directory paths
// by id, and a map by id.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "kept/catalog_lines.h"
#include "kept/catalog_store.h"

struct CatalogListing {
  std::int64_t id = 0;
  std::int64_t volume_id = 0;
  std::string volume;
  std::string date;       // YYYY-MM-DD
  std::string file_name;  // as it was added
  std::uint64_t files = 0;
  std::uint64_t directories = 0;
  std::uint64_t drive_total = 0;
  std::uint64_t bytes = 0;
  bool has_host_names = false;
  std::uint64_t raw_headers = 0;  // headers not as kestu writes them
  std::string tail;               // the lines after its last file line
};

// The catalogue's listings, grouped by volume (volumes by name), each
// volume's newest first; with newest_only only the newest of each volume.
// volume, when not null, keeps that volume's alone.
std::vector<CatalogListing> catalog_listings(const Catalog& catalog, bool newest_only, const std::int64_t* volume);

// A volume's name (UTF-8, as given) as a message or a terminal shows it:
// control characters and bytes that are no UTF-8 as "?".
std::string shown_volume(std::string_view name);

// The id of the volume named name (case aside, as DOS names go); false
// with a message when there is none.
bool find_volume(const Catalog& catalog, const std::string& name, std::int64_t* id, std::string* stored_name);

// One directory of a listing, in listing order.
struct ListingDirectory {
  std::uint32_t path = 0;
  std::uint32_t first_chunk = 0;  // where its chunks begin in ListingBody::chunks
  std::uint32_t chunk_count = 0;
  std::uint64_t header_total = 0;
  std::uint64_t subtree_total = 0;
  std::uint64_t subtree_files = 0;
  std::uint32_t host = 0;  // its host names' row, 0 for none
};

// A listing's directories and the lines after its last file line.
struct ListingBody {
  std::vector<ListingDirectory> directories;
  std::vector<std::uint32_t> chunks;  // every directory's chunks, in order
  std::string totals;  // the totals as stored, where they were not read into directories
  std::string tail;
  std::vector<std::pair<std::uint32_t, std::string>> raw_headers;  // by directory index, in order
};

// A listing's directories as stored: the number of chunks, every
// directory's chunk ids in order as 32 bits each (so that a search can run
// through them fast), then per directory its path (as its step from the
// path before) and how many chunks it has.
class LayoutWriter {
 public:
  void add_directory(std::uint32_t path, const std::uint32_t* chunks, std::size_t count);
  std::string bytes() const;

 private:
  std::string chunks_;
  std::string directories_;
  std::uint32_t chunk_count_ = 0;
  std::uint32_t last_path_ = 0;
};

class LayoutReader {
 public:
  explicit LayoutReader(std::string_view layout);
  // Every directory's chunks, in order.
  std::size_t chunk_count() const { return chunks_.size() / 4; }
  std::uint32_t chunk(std::size_t index) const { return u32_at(chunks_, index); }
  // The next directory: its path and how many chunks it has (the next so
  // many of chunk()); false at the end or at a damaged layout (see damaged()).
  bool next_directory(std::uint32_t* path, std::uint32_t* chunk_count) {
    // Most directories are a byte for the path's step and one for the count.
    if (at_ + 2 <= directories_.size() && ((directories_[at_] | directories_[at_ + 1]) & 0x80) == 0) {
      const auto coded = static_cast<std::uint32_t>(directories_[at_]);
      const auto count = static_cast<std::uint32_t>(directories_[at_ + 1]);
      if (count > chunk_count_left()) return next_directory_slowly(path, chunk_count);
      at_ += 2;
      path_ += (coded & 1) != 0 ? ~(coded >> 1) : coded >> 1;
      chunks_read_ += count;
      *path = path_;
      *chunk_count = count;
      return true;
    }
    return next_directory_slowly(path, chunk_count);
  }
  bool damaged() const { return is_damaged_; }
  // Whether every directory was read, and every chunk was one's.
  bool is_at_end() const { return !is_damaged_ && at_ == directories_.size() && chunks_read_ == chunk_count(); }

 private:
  std::uint64_t next_number();
  bool next_directory_slowly(std::uint32_t* path, std::uint32_t* chunk_count);
  std::size_t chunk_count_left() const { return chunk_count() - chunks_read_; }

  std::string_view chunks_;
  std::string_view directories_;
  std::size_t at_ = 0;
  std::size_t chunks_read_ = 0;
  std::uint32_t path_ = 0;
  bool is_damaged_ = false;
};

// What a listing's row stores of its directories, as it stores it.
struct StoredListing {
  std::uint64_t directories = 0;
  std::string tail;
  std::string layout;  // read with LayoutReader
  std::string totals;  // read with read_totals
  bool has_totals = false;
  std::string hosts;   // a host names row a directory, where the listing has names
  bool has_hosts = false;
  std::vector<std::pair<std::uint32_t, std::string>> raw_headers;  // by directory index, in order
  std::uint32_t host(std::size_t directory) const;
};

// Reads listings' bodies, with its statements made once.
class ListingBodies {
 public:
  explicit ListingBodies(const Catalog& catalog);
  // Reads the listing's directories; without with_totals their totals are
  // left unread in body->totals (read them in order with read_totals).
  void read(std::int64_t listing, ListingBody* body, bool with_totals = true);
  // Reads the listing's row as it is stored; with_totals false leaves the
  // totals to read_stored_totals, when a header needs them.
  void read_stored(std::int64_t listing, StoredListing* stored, bool with_totals = true);
  void read_stored_totals(std::int64_t listing, StoredListing* stored);
  // Takes the listing's last lines and reads its headers not as kestu
  // writes them, and no directory.
  void read_ends(const CatalogListing& listing, StoredListing* stored);
  [[noreturn]] void fail_damaged(std::int64_t listing) const;

 private:
  void read_raw_headers(std::int64_t listing, std::vector<std::pair<std::uint32_t, std::string>>* raw_headers);

  const Catalog& catalog_;
  Statement row_;
  Statement totals_;
  Statement raw_;
  StoredListing stored_;
};

// Reads the totals of the next directory from totals at *at.
bool read_totals(std::string_view totals, std::size_t* at, ListingDirectory* directory);

// Values kept by id (never 0), for the ids of a catalogue's rows: open
// addressing on the id itself, as the rows a listing names run in order
// (neighbours in a listing are neighbours here). Values stay where they
// are until keep_if or clear.
template <typename Value>
class IdMap {
 public:
  Value* find(std::uint32_t id) {
    if (slots_.empty()) return nullptr;
    for (std::size_t at = id & (slots_.size() - 1);; at = (at + 1) & (slots_.size() - 1)) {
      if (slots_[at].id == id) return &values_[slots_[at].value];
      if (slots_[at].id == 0) return nullptr;
    }
  }
  // A new value for an id that has none.
  Value& insert(std::uint32_t id) {
    if ((values_.size() + 1) * 2 > slots_.size()) rehash(slots_.empty() ? 64 : slots_.size() * 2);
    values_.emplace_back();
    ids_.push_back(id);
    place(id, static_cast<std::uint32_t>(values_.size() - 1));
    return values_.back();
  }
  std::size_t size() const { return values_.size(); }
  void clear() {
    values_.clear();
    ids_.clear();
    slots_.clear();
  }
  // Keeps the values keep(value) says to keep; keep may change them.
  template <typename Keep>
  void keep_if(Keep keep) {
    std::deque<Value> kept;
    std::vector<std::uint32_t> kept_ids;
    for (std::size_t i = 0; i < values_.size(); ++i)
      if (keep(values_[i])) {
        kept.push_back(std::move(values_[i]));
        kept_ids.push_back(ids_[i]);
      }
    values_ = std::move(kept);
    ids_ = std::move(kept_ids);
    rehash(slots_.size());
  }

 private:
  struct Slot {
    std::uint32_t id = 0;
    std::uint32_t value = 0;
  };
  void place(std::uint32_t id, std::uint32_t value) {
    std::size_t at = id & (slots_.size() - 1);
    while (slots_[at].id != 0) at = (at + 1) & (slots_.size() - 1);
    slots_[at] = {id, value};
  }
  void rehash(std::size_t size) {
    while (size < (values_.size() + 1) * 2) size *= 2;
    slots_.assign(size, Slot{});
    for (std::size_t i = 0; i < ids_.size(); ++i) place(ids_[i], static_cast<std::uint32_t>(i));
  }

  std::vector<Slot> slots_;  // a power of two, at least twice the values
  std::deque<Value> values_;
  std::vector<std::uint32_t> ids_;  // of each value
};

// The directory paths of the catalogue, by id, read as they are asked for:
// as a DOS path (C:\DOS\UTIL, code page 437) and as its header shows it
// (DOS->UTIL). What it read is kept until forget() between listings, so
// that its memory stays that of the paths a few listings use.
class PathTable {
 public:
  explicit PathTable(const Catalog& catalog);
  bool has(std::uint32_t id) { return entry(id) != nullptr; }
  // A path that is not there ends the command: the catalogue is damaged.
  std::string_view name(std::uint32_t id) { return known(id).name; }
  std::uint32_t depth(std::uint32_t id) { return known(id).depth; }
  const std::string& display_path(std::uint32_t id);
  const std::string& dos_path(std::uint32_t id);
  // The id of a DOS path (C:\DOS\UTIL, DOS\UTIL), 0 for none.
  std::uint32_t find(std::string_view dos_path);
  // Lets go of what was read when it is more than twice what the largest
  // listing uses, most directories a listing has.
  void forget(std::size_t most_directories);

 private:
  struct Entry {
    std::uint32_t parent = 0;
    std::uint32_t depth = 0;
    std::string name;
    std::string display;  // made when first asked for
    std::string dos;
  };
  Entry* entry(std::uint32_t id);
  Entry& known(std::uint32_t id);

  const Catalog& catalog_;
  Statement rows_;
  Statement child_;
  IdMap<Entry> known_;
};

// Which paths (by id) have text in the path their header shows, as far as
// the names say: every path that does, and perhaps some more. False where
// the names cannot tell: text that may fall across them ("->").
bool paths_holding(const Catalog& catalog, std::string_view text, std::vector<bool>* holding);
