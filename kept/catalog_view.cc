// Listings, their directories and the paths, as the catalogue stores them.
#include "kept/catalog_view.h"

#include "base/cp437.h"
#include "format/listing_format.h"
#include "kept/catalog_lines.h"
#include "kept/companion.h"

std::vector<CatalogListing> catalog_listings(const Catalog& catalog, bool newest_only, const std::int64_t* volume) {
  Statement rows(catalog,
                 "SELECT l.id, l.volume, v.name, l.date, l.file_name, l.files, l.directories, l.drive_total, l.bytes,"
                 " l.hosts IS NOT NULL FROM listings l JOIN volumes v ON v.id = l.volume"
                 " WHERE ?1 IS NULL OR l.volume = ?1 ORDER BY v.name COLLATE NOCASE, v.id, l.date DESC, l.id DESC");
  if (volume != nullptr) rows.bind(1, *volume);
  std::vector<CatalogListing> listings;
  while (rows.step()) {
    const std::int64_t volume_id = rows.integer(1);
    if (newest_only && !listings.empty() && listings.back().volume_id == volume_id) continue;
    CatalogListing listing;
    listing.id = rows.integer(0);
    listing.volume_id = volume_id;
    listing.volume = rows.text(2);
    listing.date = rows.text(3);
    listing.file_name = rows.text(4);
    listing.files = rows.unsigned_integer(5);
    listing.directories = rows.unsigned_integer(6);
    listing.drive_total = rows.unsigned_integer(7);
    listing.bytes = rows.unsigned_integer(8);
    listing.has_host_names = rows.integer(9) != 0;
    listings.push_back(std::move(listing));
  }
  return listings;
}

std::string shown_volume(std::string_view name) { return shown_host_text(name); }

bool find_volume(const Catalog& catalog, const std::string& name, std::int64_t* id, std::string* stored_name) {
  Statement find(catalog, "SELECT id, name FROM volumes WHERE name = ?1");
  find.bind_text(1, name);
  if (!find.step()) {
    write_warning("no volume %s in %s", shown_volume(name).c_str(), catalog.path().c_str());
    return false;
  }
  *id = find.integer(0);
  *stored_name = find.text(1);
  return true;
}

bool read_totals(std::string_view totals, std::size_t* at, ListingDirectory* directory) {
  return read_varint(totals, at, &directory->header_total) && read_varint(totals, at, &directory->subtree_total) &&
         read_varint(totals, at, &directory->subtree_files);
}

void read_listing_body(const Catalog& catalog, std::int64_t listing, ListingBody* body, bool with_totals) {
  Statement row(catalog, "SELECT layout, totals, tail, hosts FROM listings WHERE id = ?1");
  row.bind(1, listing);
  if (!row.step()) fail_with_trouble("%s: listing %lld has gone", catalog.path().c_str(), static_cast<long long>(listing));
  const std::string_view layout = row.blob(0);
  const std::string_view totals = row.blob(1);
  const std::string_view hosts = row.blob(3);
  const std::size_t count = layout.size() / 8;
  body->directories.assign(count, {});
  std::size_t at = 0;
  const bool has_hosts = !row.is_null(3);
  bool is_whole = layout.size() % 8 == 0 && (!has_hosts || hosts.size() == count * 4);
  for (std::size_t i = 0; i < count && is_whole; ++i) {
    ListingDirectory& directory = body->directories[i];
    directory.path = u32_at(layout, 2 * i);
    directory.content = u32_at(layout, 2 * i + 1);
    if (with_totals) is_whole = read_totals(totals, &at, &directory);
    if (has_hosts) directory.host = u32_at(hosts, i);
  }
  if (!is_whole || count == 0)
    fail_with_trouble("%s: listing %lld is damaged (run kestu-catalog check)", catalog.path().c_str(),
                      static_cast<long long>(listing));
  body->tail = row.blob(2);
  if (with_totals)
    body->totals.clear();
  else
    body->totals = totals;
  row.reset();
  body->raw_headers.clear();
  Statement raw(catalog, "SELECT directory, text FROM raw_headers WHERE listing = ?1 ORDER BY directory");
  raw.bind(1, listing);
  while (raw.step()) body->raw_headers.emplace_back(static_cast<std::uint32_t>(raw.integer(0)), std::string(raw.blob(1)));
}

void PathTable::load(const Catalog& catalog) {
  entries_.clear();
  Statement rows(catalog, "SELECT id, parent, name FROM paths ORDER BY id");
  while (rows.step()) {
    const auto id = static_cast<std::uint32_t>(rows.integer(0));
    const auto parent = static_cast<std::uint32_t>(rows.integer(1));
    if (id >= entries_.size()) entries_.resize(id + 1);
    Entry& entry = entries_[id];
    entry.is_known = true;
    entry.parent = parent;
    entry.name = rows.blob(2);
    // A parent is always stored before its children.
    if (parent == 0) {
      entry.depth = 0;
      entry.display = kRootName;
      entry.dos = "C:\\";
    } else if (parent < id && entries_[parent].is_known) {
      const Entry& above = entries_[parent];
      entry.depth = above.depth + 1;
      entry.display = entry.depth == 1 ? entry.name : above.display + kPathJoin + entry.name;
      entry.dos = (entry.depth == 1 ? "C:\\" : above.dos + "\\") + entry.name;
    } else {
      fail_with_trouble("%s: a directory path without its parent: damaged (run kestu-catalog check)",
                        catalog.path().c_str());
    }
  }
}

std::uint32_t PathTable::find(std::string_view dos_path) const {
  if (dos_path.starts_with("C:") || dos_path.starts_with("c:")) dos_path.remove_prefix(2);
  while (!dos_path.empty() && dos_path.front() == '\\') dos_path.remove_prefix(1);
  while (!dos_path.empty() && dos_path.back() == '\\') dos_path.remove_suffix(1);
  // The root, then each name down from it.
  std::uint32_t at = 0;
  for (std::uint32_t id = 1; id < entries_.size(); ++id)
    if (entries_[id].is_known && entries_[id].parent == 0) at = id;
  while (!dos_path.empty() && at != 0) {
    const std::size_t slash = dos_path.find('\\');
    const std::string_view name = dos_path.substr(0, slash);
    std::uint32_t child = 0;
    for (std::uint32_t id = at + 1; id < entries_.size() && child == 0; ++id)
      if (entries_[id].is_known && entries_[id].parent == at && entries_[id].name == name) child = id;
    at = child;
    dos_path = slash == std::string_view::npos ? std::string_view() : dos_path.substr(slash + 1);
  }
  return at;
}
