// What the commands that read the catalogue share: its listings as rows,
// a listing's directories in order, and the directory paths by id.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
  std::uint32_t content = 0;
  std::uint64_t header_total = 0;
  std::uint64_t subtree_total = 0;
  std::uint64_t subtree_files = 0;
  std::uint32_t host = 0;  // its host names' row, 0 for none
};

// A listing's directories and the lines after its last file line.
struct ListingBody {
  std::vector<ListingDirectory> directories;
  std::string totals;  // the totals as stored, where they were not read into directories
  std::string tail;
  std::vector<std::pair<std::uint32_t, std::string>> raw_headers;  // by directory index, in order
};

// Reads the listing's directories; without with_totals their totals are
// left unread in body->totals (read them in order with read_totals).
void read_listing_body(const Catalog& catalog, std::int64_t listing, ListingBody* body, bool with_totals = true);
// Reads the totals of the next directory from totals at *at.
bool read_totals(std::string_view totals, std::size_t* at, ListingDirectory* directory);

// Every directory path of the catalogue, by id: as a DOS path (C:\DOS\UTIL,
// code page 437) and as its header shows it (DOS->UTIL).
class PathTable {
 public:
  void load(const Catalog& catalog);
  std::string_view name(std::uint32_t id) const { return entries_[id].name; }
  std::uint32_t depth(std::uint32_t id) const { return entries_[id].depth; }
  std::uint32_t parent(std::uint32_t id) const { return entries_[id].parent; }
  const std::string& display_path(std::uint32_t id) const { return entries_[id].display; }
  const std::string& dos_path(std::uint32_t id) const { return entries_[id].dos; }
  std::uint32_t size() const { return static_cast<std::uint32_t>(entries_.size()); }
  bool has(std::uint32_t id) const { return id < entries_.size() && entries_[id].is_known; }
  // The id of a DOS path (C:\DOS\UTIL, DOS\UTIL), 0 for none.
  std::uint32_t find(std::string_view dos_path) const;

 private:
  struct Entry {
    std::uint32_t parent = 0;
    std::uint32_t depth = 0;
    bool is_known = false;
    std::string name;
    std::string display;
    std::string dos;
  };
  std::vector<Entry> entries_;
};
