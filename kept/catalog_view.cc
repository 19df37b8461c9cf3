// Listings, their directories and the paths, as the catalogue stores them.
#include "kept/catalog_view.h"

#include "base/cp437.h"
#include "format/listing_format.h"
#include "kept/catalog_lines.h"
#include "kept/catalog_trigrams.h"
#include "kept/companion.h"

namespace {

// Paths read and kept at the least before forget() lets them go.
constexpr std::size_t kFewestKnownPaths = 4096;
// A path read brings this many after it.
constexpr std::uint32_t kPathsReadAhead = 63;

// Folds the sign into the lowest bit, so that a small step either way stays a small varint: 0, -1,
// 1, -2 become 0, 1, 2, 3. From 10 to 12 gives 4, from 10 to 9 gives 1. The difference is taken in
// 64 bits, as that of two 32-bit ids may not fit in 32.
std::uint64_t zigzag(std::uint32_t value, std::uint32_t before) {
  const auto step = static_cast<std::int64_t>(value) - static_cast<std::int64_t>(before);
  return static_cast<std::uint64_t>(step) << 1 ^ static_cast<std::uint64_t>(step >> 63);
}

// The inverse of zigzag: after path 10, a coded 4 gives 12 and a coded 1 gives 9.
// LayoutReader::next_directory does the same inline for single bytes, so the two must change
// together.
std::uint32_t unzigzag(std::uint64_t coded, std::uint32_t before) {
  const auto step = static_cast<std::int64_t>(coded >> 1) ^ -static_cast<std::int64_t>(coded & 1);
  return static_cast<std::uint32_t>(static_cast<std::int64_t>(before) + step);
}

}  // namespace

std::vector<CatalogListing> catalog_listings(const Catalog& catalog, bool newest_only, const std::int64_t* volume) {
  Statement rows(catalog,
                 "SELECT l.id, l.volume, v.name, l.date, l.file_name, l.files, l.directories, l.drive_total, l.bytes,"
                 " l.has_hosts, l.raw_headers, l.tail FROM listings l JOIN volumes v ON v.id = l.volume"
                 " WHERE ?1 IS NULL OR l.volume = ?1 ORDER BY v.name COLLATE NOCASE, v.id, l.date DESC, l.id DESC");
  // Left unbound, the parameter is NULL and the condition lets every volume through.
  if (volume != nullptr) rows.bind(1, *volume);
  std::vector<CatalogListing> listings;
  while (rows.step()) {
    const std::int64_t volume_id = rows.integer(1);
    // Rows of a volume come together, newest date first and, on the same date, highest id first.
    // The first row of each volume is therefore the one to keep. Sorting by v.id after the name
    // keeps volumes apart whose names differ only in case.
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
    listing.raw_headers = rows.unsigned_integer(10);
    listing.tail = rows.blob(11);
    listings.push_back(std::move(listing));
  }
  return listings;
}

std::string shown_volume(std::string_view name) { return shown_host_text(name); }

// Sets id and stored_name only when the volume is found; otherwise it warns and leaves both as
// they were.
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

// ---- Layouts ----

void LayoutWriter::add_directory(std::uint32_t path, const std::uint32_t* chunks, std::size_t count) {
  // Path 10 with chunks 7 and 8, then path 9 with chunk 5, puts the numbers 20, 2, 1, 1 into
  // directories_ and three ids of 4 bytes into chunks_. Paths may go up or down, hence the zigzag.
  append_varint(zigzag(path, last_path_), &directories_);
  last_path_ = path;
  append_varint(count, &directories_);
  for (std::size_t c = 0; c < count; ++c) append_u32(chunks[c], &chunks_);
  chunk_count_ += static_cast<std::uint32_t>(count);
}

// The chunk count comes first because it tells LayoutReader where the ids end and the directories
// begin.
std::string LayoutWriter::bytes() const {
  std::string bytes;
  append_varint(chunk_count_, &bytes);
  return bytes + chunks_ + directories_;
}

// The totals carry no index, so they must be read from the first directory on, with the same at
// passed along. On false some of the fields may already be set.
bool read_totals(std::string_view totals, std::size_t* at, ListingDirectory* directory) {
  return read_varint(totals, at, &directory->header_total) && read_varint(totals, at, &directory->subtree_total) &&
         read_varint(totals, at, &directory->subtree_files);
}

// Keeps views into layout, which must outlive the reader unchanged.
LayoutReader::LayoutReader(std::string_view layout) {
  std::size_t at = 0;
  std::uint64_t chunks = 0;
  // Dividing what is left by 4, rather than multiplying the count, keeps a huge count from
  // overflowing past the check. On damage both views stay empty, so there are no chunks and no
  // directories to read.
  if (!read_varint(layout, &at, &chunks) || chunks > (layout.size() - at) / 4) {
    is_damaged_ = true;
    return;
  }
  chunks_ = layout.substr(at, chunks * 4);
  directories_ = layout.substr(at + chunks * 4);
}

// A number that cannot be read only sets the flag; next_directory_slowly tests it once, after both
// numbers.
std::uint64_t LayoutReader::next_number() {
  std::uint64_t value = 0;
  if (!read_varint(directories_, &at_, &value)) is_damaged_ = true;
  return value;
}

// Takes what the inline path in next_directory passes on: numbers of more than one byte, fewer
// than two bytes left, and a count above the chunks left. The outputs are written even when damage
// is met, so they hold only if it returns true.
bool LayoutReader::next_directory_slowly(std::uint32_t* path, std::uint32_t* chunk_count) {
  // Ending exactly between two directories is the normal end and sets no damage; ending inside a
  // number does.
  if (at_ >= directories_.size() || is_damaged_) return false;
  path_ = unzigzag(next_number(), path_);
  const std::uint64_t count = next_number();
  if (count > chunk_count_left()) is_damaged_ = true;
  chunks_read_ += count;
  *path = path_;
  *chunk_count = static_cast<std::uint32_t>(count);
  return !is_damaged_;
}

// The hosts are 4 bytes a directory, in listing order; a directory beyond them has 0, for none.
std::uint32_t StoredListing::host(std::size_t directory) const {
  return has_hosts && directory < hosts.size() / 4 ? u32_at(hosts, directory) : 0;
}

// Each statement is reset after use so that it can be bound to the next listing. The totals have
// their own query, so that a reader that needs none does not fetch them.
ListingBodies::ListingBodies(const Catalog& catalog)
    : catalog_(catalog),
      row_(catalog,
           "SELECT l.directories, l.raw_headers, d.hosts, l.tail, d.layout FROM listings l"
           " JOIN listing_directories d ON d.listing = l.id WHERE l.id = ?1"),
      totals_(catalog, "SELECT totals FROM listing_directories WHERE listing = ?1"),
      raw_(catalog, "SELECT directory, text FROM raw_headers WHERE listing = ?1 ORDER BY directory") {}

void ListingBodies::fail_damaged(std::int64_t listing) const {
  fail_with_trouble("%s: listing %lld is damaged (run kestu-catalog check)", catalog_.path().c_str(),
                    static_cast<long long>(listing));
}

// Fills a StoredListing that may have served another listing. Without with_totals its old totals
// stay in place, and has_totals being false tells that they are not this listing's.
void ListingBodies::read_stored(std::int64_t listing, StoredListing* stored, bool with_totals) {
  row_.bind(1, listing);
  if (!row_.step()) fail_with_trouble("%s: listing %lld has gone", catalog_.path().c_str(), static_cast<long long>(listing));
  stored->directories = row_.unsigned_integer(0);
  const bool has_raw_headers = row_.integer(1) != 0;
  stored->has_hosts = !row_.is_null(2);
  stored->hosts = row_.blob(2);
  stored->tail = row_.blob(3);
  stored->layout = row_.blob(4);
  // The fields are strings of their own by now, so the row can be let go before the checks.
  row_.reset();
  // A listing must have a directory, and host names, where present, must be exactly 4 bytes for
  // each directory.
  if (stored->directories == 0 || (stored->has_hosts && stored->hosts.size() != stored->directories * 4))
    fail_damaged(listing);
  stored->has_totals = false;
  if (with_totals) read_stored_totals(listing, stored);
  stored->raw_headers.clear();
  if (has_raw_headers) read_raw_headers(listing, &stored->raw_headers);
}

void ListingBodies::read_stored_totals(std::int64_t listing, StoredListing* stored) {
  totals_.bind(1, listing);
  if (!totals_.step()) fail_with_trouble("%s: listing %lld has gone", catalog_.path().c_str(), static_cast<long long>(listing));
  stored->totals = totals_.blob(0);
  stored->has_totals = true;
  totals_.reset();
}

// Sets only the tail, layout and raw headers; directories, totals and hosts keep whatever stored
// held before. The count in the listing spares a query where there are no raw headers.
void ListingBodies::read_ends(const CatalogListing& listing, StoredListing* stored) {
  stored->tail = listing.tail;
  stored->layout.clear();
  stored->raw_headers.clear();
  if (listing.raw_headers > 0) read_raw_headers(listing.id, &stored->raw_headers);
}

void ListingBodies::read_raw_headers(std::int64_t listing, std::vector<std::pair<std::uint32_t, std::string>>* raw_headers) {
  raw_headers->clear();
  // Ordered by directory, so a caller going through the directories can walk these alongside.
  raw_.bind(1, listing);
  while (raw_.step()) raw_headers->emplace_back(static_cast<std::uint32_t>(raw_.integer(0)), std::string(raw_.blob(1)));
  raw_.reset();
}

// Goes through stored_, whose strings are kept between calls and then moved into body. Layout,
// totals and hosts are parallel: entry i of each belongs to directory i, which is why they are
// read in step in one loop.
void ListingBodies::read(std::int64_t listing, ListingBody* body, bool with_totals) {
  read_stored(listing, &stored_, with_totals);
  body->directories.assign(stored_.directories, {});
  body->chunks.clear();
  LayoutReader layout(stored_.layout);
  std::size_t totals_at = 0;
  for (std::size_t i = 0; i < body->directories.size(); ++i) {
    ListingDirectory& directory = body->directories[i];
    if (!layout.next_directory(&directory.path, &directory.chunk_count)) fail_damaged(listing);
    // The chunks gathered so far number as many as the layout has handed out, so first_chunk
    // serves as index into both. Counts of 2, 0 and 3 give first chunks 0, 2 and 2.
    directory.first_chunk = static_cast<std::uint32_t>(body->chunks.size());
    for (std::uint32_t c = 0; c < directory.chunk_count; ++c) body->chunks.push_back(layout.chunk(directory.first_chunk + c));
    if (with_totals && !read_totals(stored_.totals, &totals_at, &directory)) fail_damaged(listing);
    directory.host = stored_.host(i);
  }
  // Directories or chunks left over mean that the row's directory count and its layout disagree.
  if (!layout.is_at_end()) fail_damaged(listing);
  body->tail = std::move(stored_.tail);
  // Unread totals are still handed on, as stored, for the caller to go through with read_totals.
  if (!with_totals) read_stored_totals(listing, &stored_);
  body->totals = with_totals ? std::string() : std::move(stored_.totals);
  body->raw_headers = std::move(stored_.raw_headers);
}

// ---- Paths ----

PathTable::PathTable(const Catalog& catalog)
    : catalog_(catalog),
      rows_(catalog, "SELECT id, parent, name FROM paths WHERE id BETWEEN ?1 AND ?2 ORDER BY id"),
      child_(catalog, "SELECT id FROM paths WHERE parent = ?1 AND name = ?2") {}

// Finds a path, reading it and those above it when needed, and gives null when the catalogue has
// no row for it. The pointer holds until forget() clears the table, since IdMap does not move its
// values.
PathTable::Entry* PathTable::entry(std::uint32_t id) {
  if (Entry* known = known_.find(id)) return known;
  if (id == 0) return nullptr;
  // The paths after it come along: the directories of a listing were most
  // often stored one after another.
  std::vector<std::pair<std::uint32_t, Entry>> read;
  // Up to 64 ids, counted in 64 bits so that the end cannot wrap for the highest ones.
  rows_.bind(1, id).bind(2, std::int64_t{id} + kPathsReadAhead);
  while (rows_.step()) {
    const auto row = static_cast<std::uint32_t>(rows_.integer(0));
    if (known_.find(row) != nullptr) continue;
    Entry& path = read.emplace_back(row, Entry{}).second;
    path.parent = static_cast<std::uint32_t>(rows_.integer(1));
    path.name = rows_.blob(2);
  }
  // Looking up a parent below calls entry() again, which binds this same statement. All rows must
  // therefore be gathered and the statement reset before the first parent is looked up.
  rows_.reset();
  Entry* found = nullptr;
  // The rows are in rising order of id, so a parent in this batch is stored before its children
  // are reached.
  for (auto& [row, path] : read) {
    // Reading a parent may have read this one too.
    if (Entry* known = known_.find(row)) {
      if (row == id) found = known;
      continue;
    }
    // A parent is always stored before its children.
    if (path.parent != 0) {
      // Only a lower id is followed, so the recursion ends even if the stored parents form a ring.
      const Entry* above = path.parent < row ? entry(path.parent) : nullptr;
      if (above == nullptr)
        fail_with_trouble("%s: a directory path without its parent: damaged (run kestu-catalog check)",
                          catalog_.path().c_str());
      // The root keeps depth 0, so DOS is at 1 and DOS\UTIL at 2.
      path.depth = above->depth + 1;
    }
    Entry& stored = known_.insert(row);
    stored = std::move(path);
    if (row == id) found = &stored;
  }
  return found;
}

// For ids taken from a listing, where a missing path can only be damage; has() is the way to ask
// without ending the command.
PathTable::Entry& PathTable::known(std::uint32_t id) {
  Entry* path = entry(id);
  if (path == nullptr)
    fail_with_trouble("%s: a listing's directory path is missing (run kestu-catalog check)", catalog_.path().c_str());
  return *path;
}

// Builds the text from the parent's and keeps it, so directories side by side share the work done
// above them. The entry stays where it is while the recursion reads more paths. The root's name
// shows only for the root itself: a path at depth 1 is its bare name.
const std::string& PathTable::display_path(std::uint32_t id) {
  Entry& path = known(id);
  if (!path.display.empty()) return path.display;
  if (path.depth == 0)
    path.display = kRootName;
  else if (path.depth == 1)
    path.display = path.name;
  else
    path.display = display_path(path.parent) + kPathJoin + path.name;
  return path.display;
}

const std::string& PathTable::dos_path(std::uint32_t id) {
  Entry& path = known(id);
  if (!path.dos.empty()) return path.dos;
  // The root already ends in a backslash, so depth 1 is joined without another: C:\, then C:\DOS,
  // then C:\DOS\UTIL.
  if (path.depth == 0)
    path.dos = "C:\\";
  else if (path.depth == 1)
    path.dos = "C:\\" + path.name;
  else
    path.dos = dos_path(path.parent) + "\\" + path.name;
  return path.dos;
}

// Clears everything at once, so references and views from name(), display_path() and dos_path()
// must not be kept across it. A most of 1000 directories lets 4096 paths stay, one of 3000 lets
// 6000.
void PathTable::forget(std::size_t most_directories) {
  if (known_.size() > std::max(kFewestKnownPaths, 2 * most_directories)) known_.clear();
}

std::uint32_t PathTable::find(std::string_view dos_path) {
  if (dos_path.starts_with("C:") || dos_path.starts_with("c:")) dos_path.remove_prefix(2);
  while (!dos_path.empty() && dos_path.front() == '\\') dos_path.remove_prefix(1);
  while (!dos_path.empty() && dos_path.back() == '\\') dos_path.remove_suffix(1);
  // The root, then each name down from it.
  std::uint32_t at = 0;
  std::string_view name;
  for (bool is_root = true; is_root || (!dos_path.empty() && at != 0); is_root = false) {
    if (!is_root) {
      const std::size_t slash = dos_path.find('\\');
      name = dos_path.substr(0, slash);
      dos_path = slash == std::string_view::npos ? std::string_view() : dos_path.substr(slash + 1);
    }
    child_.bind(1, at).bind_blob(2, name);
    at = child_.step() ? static_cast<std::uint32_t>(child_.integer(0)) : 0;
    child_.reset();
  }
  // The call to has() also reads the path and those above it into the table.
  return at != 0 && has(at) ? at : 0;
}

// Works in two steps: it finds the paths whose own name holds the text, then spreads from them to
// all paths below, whose headers show that name too. When it returns false, holding is left
// untouched.
bool paths_holding(const Catalog& catalog, std::string_view text, std::vector<bool>* holding) {
  // Across names the path shows "->": text without '-' and '>' falls within
  // one name, of the path or of a directory above it (not the root, which
  // a path below it does not show).
  if (text.find_first_of(kPathJoin) != std::string_view::npos) return false;
  holding->clear();
  // The vector grows only as far as the highest id held, so a caller must take an id beyond its
  // end as not holding.
  auto hold = [holding](std::uint32_t id) {
    if (id >= holding->size()) holding->resize(id + 1);
    (*holding)[id] = true;
  };
  std::vector<std::uint32_t> named;  // below the root
  // Text this short has no trigram to look up, so every path is read.
  if (text.size() < 3) {
    Statement rows(catalog, "SELECT id, parent, name FROM paths ORDER BY id");
    while (rows.step())
      if (rows.integer(1) != 0 && rows.blob(2).find(text) != std::string_view::npos)
        named.push_back(static_cast<std::uint32_t>(rows.integer(0)));
  } else {
    Statement row(catalog, "SELECT parent, name FROM paths WHERE id = ?1");
    // The index folds case and lets some bytes share a class, so each id it gives is checked
    // against the name itself, byte for byte.
    for (const std::uint32_t id : ids_holding(catalog, TrigramsOf::kPaths, text)) {
      row.bind(1, id);
      if (row.step() && row.integer(0) != 0 && row.blob(1).find(text) != std::string_view::npos) named.push_back(id);
      row.reset();
    }
  }
  // The root is marked but not put into named; otherwise the walk below would mark every path in
  // the catalogue.
  if (std::string_view(kRootName).find(text) != std::string_view::npos) {
    Statement root(catalog, "SELECT id FROM paths WHERE parent = 0");
    while (root.step()) hold(static_cast<std::uint32_t>(root.integer(0)));
  }
  // A path named so, and every path below it.
  Statement children(catalog, "SELECT id FROM paths WHERE parent = ?1");
  while (!named.empty()) {
    const std::uint32_t id = named.back();
    named.pop_back();
    // A path can be reached twice, by its own name and from above: for TEMP, the lower one of
    // TEMP\TEMP2 is both. Its children were already queued the first time.
    if (id < holding->size() && (*holding)[id]) continue;
    hold(id);
    children.bind(1, id);
    while (children.step()) named.push_back(static_cast<std::uint32_t>(children.integer(0)));
    children.reset();
  }
  return true;
}
