// Adding a listing: read it with the one listing reader (its digest made
// meanwhile), then once more line by line for the text of its headers and
// file lines, beside the writing of its rows; store each directory's files
// as chunks (a chunk the volume's last listing, or the catalogue's, holds
// is that listing's row), the directory paths once, and the listing as its
// directories' order.
//
// Sections: the listing's own facts; the rows of a listing; adding.
#include "kept/catalog_add.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/cp437.h"
#include "base/dos_text_file.h"
#include "format/listing_format.h"
#include "kept/catalog_hash.h"
#include "kept/catalog_lines.h"
#include "kept/catalog_trigrams.h"
#include "kept/catalog_view.h"
#include "kept/companion.h"
#include "kept/companion_output.h"
#include "kept/listed_time.h"
#include "kept/record_text.h"

// ---- The listing's own facts ----

namespace {

constexpr std::size_t kReadBlock = 1 << 20;

bool digest_file(int fd, const DigestKey& key, std::string* digest, std::uint64_t* bytes, std::string* why) {
  Digest sum(key);
  std::string block(kReadBlock, '\0');
  std::uint64_t offset = 0;
  for (;;) {
    const ssize_t got = pread(fd, block.data(), block.size(), static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *why = std::strerror(errno);
      return false;
    }
    if (got == 0) break;
    sum.add(block.data(), static_cast<std::size_t>(got));
    offset += static_cast<std::uint64_t>(got);
  }
  *digest = sum.finish();
  *bytes = offset;
  return true;
}

std::string date_text(int year, int month, int day) {
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
  return text;
}

// A DOS listing has no date of its own: the newest file time in it says
// when it was made, or else the file's own time.
std::string listing_date(const Listing& listing, int fd) {
  int newest = -1;
  ListedTime newest_time{};
  for (std::size_t i = 0; i < listing.files.size(); ++i) {
    const ListedFile& file = listing.files[i];
    const ListedTime time = unpack_listed_time(file.write_time, file.write_date);
    const int stamp = file.write_date;
    if (!is_real_time(time) || stamp <= newest) continue;
    newest = stamp;
    newest_time = time;
  }
  if (newest >= 0) return date_text(newest_time.year, newest_time.month, newest_time.day);
  struct stat info;
  struct tm local{};
  if (fstat(fd, &info) != 0 || localtime_r(&info.st_mtime, &local) == nullptr) return "1980-01-01";
  return date_text(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

std::string now_text() {
  const std::time_t now = std::time(nullptr);
  struct tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

std::string shown(std::string_view host_text) { return shown_host_text(host_text); }

}  // namespace

bool is_catalog_date(const char* text) {
  int year = 0, month = 0, day = 0;
  char end = '\0';
  if (std::strlen(text) != 10 || std::sscanf(text, "%4d-%2d-%2d%c", &year, &month, &day, &end) != 3) return false;
  if (text[4] != '-' || text[7] != '-') return false;
  return is_real_time({year, month, day, 0, 0}) && year >= 1 && year <= 9999;
}

std::string default_volume_name(const char* listing_path) {
  std::string name = listing_path;
  const std::size_t slash = name.rfind('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return name;
}

// ---- The rows of a listing ----

namespace {

// A directory's files are cut into chunks after each file whose name's
// hash has these bits set (a chunk of 8 files on the average), and after
// the longest chunk: a file changed, added or removed changes the chunk it
// is in and no other.
constexpr std::uint32_t kChunkEndBits = 7;
constexpr std::uint32_t kLongestChunk = 32;
// The chunks' bytes an add keeps to find again, in blocks of this size.
constexpr std::size_t kChunkBlock = 1 << 20;
// New chunks go from the walk over the lines to the writer this many at once.
constexpr std::size_t kChunksHandedOver = 1024;

bool ends_chunk(std::string_view name, std::uint32_t files) {
  if (files >= kLongestChunk) return true;
  std::uint32_t hash = 2166136261u;  // FNV-1a
  for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return (hash >> 24 & kChunkEndBits) == kChunkEndBits;
}

// The chunks an add knows, by their bytes: those of the listings it is
// compared with, and those it stores. Open addressing on a hash of the
// bytes, the bytes kept in blocks of their own until the add ends.
class KnownChunks {
 public:
  // The id of a chunk with these bytes; 0 for none.
  std::uint32_t find(std::string_view data) const;
  // Returns the bytes as kept.
  std::string_view add(std::string_view data, std::uint32_t id);

 private:
  struct Slot {
    std::uint64_t hash = 0;
    std::uint32_t id = 0;  // 0: an empty slot
    std::uint32_t entry = 0;
  };
  static std::uint64_t hash_of(std::string_view data);
  std::string_view keep(std::string_view data);

  std::vector<Slot> slots_;               // a power of two, at least twice the chunks
  std::vector<std::string_view> chunks_;  // into blocks_
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t block_used_ = kChunkBlock;
};

std::uint64_t KnownChunks::hash_of(std::string_view data) {
  std::uint64_t hash = 0x9E3779B97F4A7C15ull ^ data.size();
  std::size_t at = 0;
  for (; at + 8 <= data.size(); at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, data.data() + at, 8);
    hash = (hash ^ word) * 0xFF51AFD7ED558CCDull;
    hash ^= hash >> 32;
  }
  for (; at < data.size(); ++at) hash = (hash ^ static_cast<unsigned char>(data[at])) * 0x100000001B3ull;
  return hash ^ hash >> 29;
}

std::string_view KnownChunks::keep(std::string_view data) {
  if (data.size() > kChunkBlock) {
    blocks_.push_back(std::make_unique<char[]>(data.size()));
    std::memcpy(blocks_.back().get(), data.data(), data.size());
    return {blocks_.back().get(), data.size()};
  }
  if (block_used_ + data.size() > kChunkBlock) {
    blocks_.push_back(std::make_unique<char[]>(kChunkBlock));
    block_used_ = 0;
  }
  char* at = blocks_.back().get() + block_used_;
  std::memcpy(at, data.data(), data.size());
  block_used_ += data.size();
  return {at, data.size()};
}

std::uint32_t KnownChunks::find(std::string_view data) const {
  if (slots_.empty()) return 0;
  const std::uint64_t hash = hash_of(data);
  for (std::size_t at = hash & (slots_.size() - 1);; at = (at + 1) & (slots_.size() - 1)) {
    const Slot& slot = slots_[at];
    if (slot.id == 0) return 0;
    if (slot.hash == hash && chunks_[slot.entry] == data) return slot.id;
  }
}

std::string_view KnownChunks::add(std::string_view data, std::uint32_t id) {
  if ((chunks_.size() + 1) * 2 > slots_.size()) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot{});
    for (const Slot& slot : old)
      if (slot.id != 0) {
        std::size_t at = slot.hash & (slots_.size() - 1);
        while (slots_[at].id != 0) at = (at + 1) & (slots_.size() - 1);
        slots_[at] = slot;
      }
  }
  const std::uint64_t hash = hash_of(data);
  std::size_t at = hash & (slots_.size() - 1);
  while (slots_[at].id != 0) at = (at + 1) & (slots_.size() - 1);
  slots_[at] = {hash, id, static_cast<std::uint32_t>(chunks_.size())};
  chunks_.push_back(keep(data));
  return chunks_.back();
}

struct NewChunk {
  std::uint32_t id;
  std::string_view data;  // kept by KnownChunks
};

// New chunks, from the walk over the lines to a thread that takes them, in
// batches: to the writer, and to the index of names.
class ChunkQueue {
 public:
  // The walk's side.
  void push(std::uint32_t id, std::string_view data) {
    filling_.push_back({id, data});
    if (filling_.size() >= kChunksHandedOver) hand_over(false);
  }
  void close() { hand_over(true); }
  // The taker's: the next batch; false once all are taken.
  bool pop(std::vector<NewChunk>* batch) {
    batch->clear();
    std::unique_lock<std::mutex> held(mutex_);
    ready_.wait(held, [this] { return !pending_.empty() || is_closed_; });
    batch->swap(pending_);
    return !batch->empty();
  }

 private:
  void hand_over(bool is_last) {
    {
      const std::lock_guard<std::mutex> held(mutex_);
      pending_.insert(pending_.end(), filling_.begin(), filling_.end());
      is_closed_ = is_last;
    }
    filling_.clear();
    ready_.notify_one();
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<NewChunk> pending_;  // under mutex_
  bool is_closed_ = false;         // under mutex_
  std::vector<NewChunk> filling_;  // the walk's own
};

// The text of the listing's lines, read again in step with what the reader
// made of them: blank lines, then each directory's header and rule and its
// file lines, then what follows the last file line.
class LineWalk {
 public:
  LineWalk(TextReader* text) : text_(text) {}
  // The next line that is not blank, and its number; false at the end.
  bool next(std::string* line, std::uint64_t* number) {
    while (text_->read_line(line)) {
      ++number_;
      if (!line->empty() && line->back() == '\n') line->pop_back();
      if (line->empty()) continue;
      *number = number_;
      return true;
    }
    return false;
  }

 private:
  TextReader* text_;
  std::uint64_t number_ = 0;
};

// What the walk over the lines makes: each directory's chunks, the headers
// kestu would not write so, the lines after the last file line.
struct WalkedLines {
  std::vector<std::uint32_t> chunks;       // every directory's, in order
  std::vector<std::uint32_t> chunk_counts;  // a directory's
  std::vector<std::pair<std::uint32_t, std::string>> raw_headers;
  std::string tail;  // the lines after the last file line that are not blank, joined by LF
  std::uint32_t next_chunk = 0;  // the id after the last new chunk's
  std::string trouble;           // why the walk stopped short; empty when it did not
};

// Walks the lines, cuts each directory's files into chunks and finds each
// chunk among those known, or numbers it anew from next_chunk, keeps it
// and hands it to the writer. Runs beside the writer: it touches nothing
// of the catalogue.
void walk_lines(const Listing& listing, TextReader* text, KnownChunks* known, ChunkQueue* to_store,
                ChunkQueue* to_index, WalkedLines* out) {
  LineWalk walk(text);
  std::string line;
  std::uint64_t number = 0;
  std::vector<std::string> chain;  // the display path of each depth down to the directory at hand
  std::string chunk;
  out->chunk_counts.reserve(listing.directories.size());
  for (std::uint32_t d = 0; d < listing.directories.size(); ++d) {
    const ListedDirectory& directory = listing.directories[d];
    const std::string_view name = listed_name(listing, directory.name);
    chain.resize(directory.depth + 1);
    chain[directory.depth] = directory.depth <= 1 ? std::string(name) : chain[directory.depth - 1] + kPathJoin + std::string(name);
    if (!walk.next(&line, &number) || number != directory.line) {
      out->trouble = "changed while it was being read; not added";
      return;
    }
    if (line != header_line_text(chain[directory.depth], directory.depth, held_total(directory.header_total)))
      out->raw_headers.emplace_back(d, line);
    if (!walk.next(&line, &number) || number != directory.line + 1) {
      out->trouble = "changed while it was being read; not added";
      return;
    }
    chunk.clear();
    const std::size_t chunks_before = out->chunks.size();
    std::uint32_t in_chunk = 0;
    for (std::uint32_t f = 0; f < directory.file_count; ++f) {
      if (!walk.next(&line, &number)) {
        out->trouble = "changed while it was being read; not added";
        return;
      }
      const ListedFile& file = listing.files[directory.first_file + f];
      const std::string_view file_name = listed_name(listing, file.name);
      append_content_file(file, file_name, line, f + 1, &chunk);
      if (!ends_chunk(file_name, ++in_chunk) && f + 1 < directory.file_count) continue;
      std::uint32_t id = known->find(chunk);
      if (id == 0) {
        id = out->next_chunk++;
        const std::string_view kept = known->add(chunk, id);
        to_store->push(id, kept);
        to_index->push(id, kept);
      }
      out->chunks.push_back(id);
      chunk.clear();
      in_chunk = 0;
    }
    out->chunk_counts.push_back(static_cast<std::uint32_t>(out->chunks.size() - chunks_before));
  }
  while (walk.next(&line, &number)) {
    if (!out->tail.empty()) out->tail.push_back('\n');
    out->tail += line;
  }
  if (text->failed()) out->trouble = text->error();
}

// What one listing adds to the tables: paths, chunks, host names; and the
// index of the names of the chunks and paths it stored.
class ListingRows {
 public:
  explicit ListingRows(Catalog* catalog)
      : catalog_(*catalog),
        find_path_(*catalog, "SELECT id FROM paths WHERE parent = ?1 AND name = ?2"),
        add_path_(*catalog, "INSERT INTO paths(parent, name) VALUES (?1, ?2)"),
        read_chunk_(*catalog, "SELECT data FROM chunks WHERE id = ?1"),
        add_chunk_(*catalog, "INSERT INTO chunks(id, data) VALUES (?1, ?2)"),
        find_host_(*catalog, "SELECT id FROM host_names WHERE digest = ?1"),
        add_host_(*catalog, "INSERT INTO host_names(digest, path, names) VALUES (?1, ?2, ?3)") {}

  // The chunks of an earlier listing, for an add to find again.
  void compare_with(std::int64_t listing, KnownChunks* known);
  // The id the first chunk this add stores gets.
  std::uint32_t first_new_chunk();
  // The paths of the listing's directories; a path below one this add made
  // is new itself.
  std::vector<std::uint32_t> path_ids(const Listing& listing);
  void add_chunk(const NewChunk& chunk) { add_chunk_.bind(1, chunk.id).bind_blob(2, chunk.data).run(); }
  std::uint32_t host_id(const std::string& record);
  // The range of the chunks and paths this add stored, and their index.
  void write_index(std::uint32_t first_chunk, std::uint32_t next_chunk, TrigramPostings* chunk_names);

 private:
  std::uint32_t row_id() const;

  Catalog& catalog_;
  Statement find_path_, add_path_, read_chunk_, add_chunk_, find_host_, add_host_;
  std::uint32_t first_new_path_ = 0;
  std::uint32_t last_new_path_ = 0;
  TrigramPostings path_names_{TrigramsOf::kPaths};
};

std::uint32_t ListingRows::row_id() const {
  const std::int64_t id = catalog_.last_row_id();
  if (id <= 0 || id > INT32_MAX) fail_with_trouble("%s: too many rows", catalog_.path().c_str());
  return static_cast<std::uint32_t>(id);
}

void ListingRows::compare_with(std::int64_t listing, KnownChunks* known) {
  ListingBodies bodies(catalog_);
  ListingBody body;
  bodies.read(listing, &body, false);
  std::sort(body.chunks.begin(), body.chunks.end());
  body.chunks.erase(std::unique(body.chunks.begin(), body.chunks.end()), body.chunks.end());
  for (const std::uint32_t id : body.chunks) {
    read_chunk_.bind(1, id);
    if (read_chunk_.step() && known->find(read_chunk_.blob(0)) == 0) known->add(read_chunk_.blob(0), id);
    read_chunk_.reset();
  }
}

std::uint32_t ListingRows::first_new_chunk() {
  Statement last(catalog_, "SELECT coalesce(max(id), 0) FROM chunks");
  last.step();
  if (last.integer(0) >= INT32_MAX) fail_with_trouble("%s: too many rows", catalog_.path().c_str());
  return static_cast<std::uint32_t>(last.integer(0) + 1);
}

std::vector<std::uint32_t> ListingRows::path_ids(const Listing& listing) {
  std::vector<std::uint32_t> ids(listing.directories.size());
  std::vector<bool> is_new(listing.directories.size());
  for (std::uint32_t d = 0; d < listing.directories.size(); ++d) {
    const ListedDirectory& directory = listing.directories[d];
    const bool is_root = directory.parent == kNoDirectory;
    const std::uint32_t parent = is_root ? 0 : ids[directory.parent];
    const std::string_view name = is_root ? std::string_view() : listed_name(listing, directory.name);
    if (is_root || !is_new[directory.parent]) {
      find_path_.bind(1, parent).bind_blob(2, name);
      const bool is_found = find_path_.step();
      if (is_found) ids[d] = static_cast<std::uint32_t>(find_path_.integer(0));
      find_path_.reset();
      if (is_found) continue;
    }
    add_path_.bind(1, parent).bind_blob(2, name).run();
    ids[d] = row_id();
    is_new[d] = true;
    if (first_new_path_ == 0) first_new_path_ = ids[d];
    last_new_path_ = ids[d];
    path_names_.add_path(name, ids[d]);
  }
  return ids;
}

std::uint32_t ListingRows::host_id(const std::string& record) {
  const std::string digest = digest_of(catalog_.digest_key(), record);
  find_host_.bind_blob(1, digest);
  if (find_host_.step()) {
    const auto id = static_cast<std::uint32_t>(find_host_.integer(0));
    find_host_.reset();
    return id;
  }
  find_host_.reset();
  std::size_t at = 0;
  std::uint64_t path_length = 0;
  read_varint(record, &at, &path_length);
  add_host_.bind_blob(1, digest).bind_blob(2, std::string_view(record).substr(at, path_length))
      .bind_blob(3, std::string_view(record).substr(at + path_length)).run();
  return row_id();
}

void ListingRows::write_index(std::uint32_t first_chunk, std::uint32_t next_chunk, TrigramPostings* chunk_names) {
  const bool has_chunks = next_chunk > first_chunk;
  if (!has_chunks && first_new_path_ == 0) return;
  Statement segment(catalog_, "INSERT INTO segments(first_chunk, last_chunk, first_path, last_path) VALUES (?1, ?2, ?3, ?4)");
  segment.bind(1, has_chunks ? first_chunk : 0).bind(2, has_chunks ? next_chunk - 1 : 0).bind(3, first_new_path_)
      .bind(4, last_new_path_).run();
  const std::int64_t id = catalog_.last_row_id();
  chunk_names->write(catalog_, id);
  path_names_.write(catalog_, id);
}

// The host names of each directory, as one record a directory.
std::string host_record(const Listing& listing, const ListingHostNames& names, std::uint32_t d) {
  const ListedDirectory& directory = listing.directories[d];
  std::string record;
  append_varint(names.directory_paths[d].size(), &record);
  record += names.directory_paths[d];
  for (std::uint32_t f = 0; f < directory.file_count; ++f) {
    const std::string& host_name = names.file_names[directory.first_file + f];
    append_varint(host_name.size(), &record);
    record += host_name;
  }
  return record;
}

bool names_fit(const Listing& listing, const ListingHostNames* names) {
  return names == nullptr ||
         (names->directory_paths.size() == listing.directories.size() && names->file_names.size() == listing.files.size());
}

bool read_listing_of(const char* listing_path, int fd, Listing* listing) {
  TextReader text;
  if (!text.open_handle(fd)) {
    write_warning("%s: %s", listing_path, text.error().c_str());
    return false;
  }
  const ListingWarning warn = [listing_path](std::uint64_t line, const std::string& what) {
    if (line == 0)
      write_warning("%s: %s", listing_path, what.c_str());
    else
      write_warning("%s: line %llu: %s", listing_path, static_cast<unsigned long long>(line), what.c_str());
  };
  ListingFault fault;
  if (parse_listing(&text, listing, warn, &fault)) return true;
  if (fault.line == 0)
    write_warning("%s: %s", listing_path, fault.what.c_str());
  else
    write_warning("%s: line %llu: %s", listing_path, static_cast<unsigned long long>(fault.line), fault.what.c_str());
  return false;
}

// The listing the catalogue holds with these bytes: its volume and date.
bool find_same_listing(const Catalog& catalog, const std::string& digest, std::string* volume, std::string* date) {
  Statement same(catalog, "SELECT v.name, l.date FROM listings l JOIN volumes v ON v.id = l.volume WHERE l.digest = ?1");
  same.bind_blob(1, digest);
  if (!same.step()) return false;
  *volume = same.text(0);
  *date = same.text(1);
  return true;
}

std::int64_t volume_id(const Catalog& catalog, const std::string& name) {
  Statement find(catalog, "SELECT id FROM volumes WHERE name = ?1");
  find.bind_text(1, name);
  if (find.step()) return find.integer(0);
  Statement add(catalog, "INSERT INTO volumes(name) VALUES (?1)");
  add.bind_text(1, name).run();
  return catalog.last_row_id();
}

// The listings an add is compared with, for the chunks it shares with
// them: the volume's last added, and the catalogue's (another volume is
// often a copy or a continuation of the one added before it).
std::vector<std::int64_t> listings_to_compare(const Catalog& catalog, const std::string& volume_name) {
  Statement last(catalog,
                 "SELECT (SELECT max(l.id) FROM listings l JOIN volumes v ON v.id = l.volume WHERE v.name = ?1),"
                 " (SELECT max(id) FROM listings)");
  last.bind_text(1, volume_name);
  last.step();
  std::vector<std::int64_t> listings;
  for (int column = 0; column < 2; ++column)
    if (!last.is_null(column) && std::find(listings.begin(), listings.end(), last.integer(column)) == listings.end())
      listings.push_back(last.integer(column));
  return listings;
}

}  // namespace

// ---- Adding ----

bool add_listing(Catalog* catalog, const char* listing_path, const AddOptions& options,
                 HostNamesReader read_names) {
  const int fd = ::open(listing_path, O_RDONLY | O_CLOEXEC);
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0) {
    write_warning("%s: %s", listing_path, std::strerror(errno));
    if (fd >= 0) close(fd);
    return false;
  }
  // Read twice over, and a digest of its bytes besides: a pipe cannot be.
  if (!S_ISREG(info.st_mode)) {
    close(fd);
    write_warning("%s: not a regular file", listing_path);
    return false;
  }
  // Its digest is made as it is read.
  std::string digest, why, volume, date;
  std::uint64_t bytes = 0;
  bool is_digested = false;
  std::thread digester(
      [&] { is_digested = digest_file(fd, catalog->digest_key(), &digest, &bytes, &why); });
  Listing listing;
  const bool is_parsed = read_listing_of(listing_path, fd, &listing);
  digester.join();
  if (!is_digested) write_warning("%s: %s", listing_path, why.c_str());
  if (!is_digested || !is_parsed) {
    close(fd);
    return false;
  }
  ListingHostNames host_names;
  const ListingHostNames* names = nullptr;
  if (read_names != nullptr && read_names(listing_path, fd, listing, &host_names)) {
    if (names_fit(listing, &host_names))
      names = &host_names;
    else
      write_warning("%s: its names file does not fit the listing; added without host names", listing_path);
  }
  const std::string volume_name = options.volume != nullptr ? options.volume : default_volume_name(listing_path);
  const std::string listing_day = options.date != nullptr ? options.date : listing_date(listing, fd);

  // An add writes many pages at once: a larger cache than a reader's.
  catalog->execute("PRAGMA cache_size=-65536");
  catalog->begin_write();
  if (find_same_listing(*catalog, digest, &volume, &date)) {
    catalog->rollback();
    close(fd);
    std::string message = shown(listing_path) + ": in the catalogue already, as " + shown(volume) + " of " + date + "\n";
    write_output(message);
    return true;
  }
  ListingRows rows(catalog);
  KnownChunks known;
  for (const std::int64_t earlier : listings_to_compare(*catalog, volume_name)) rows.compare_with(earlier, &known);
  TextReader text;
  if (!text.open_handle(fd)) {
    write_warning("%s: %s", listing_path, text.error().c_str());
    catalog->rollback();
    close(fd);
    return false;
  }
  // The lines are walked beside the writing of what the walk finds new:
  // the walk numbers the new chunks itself, from the first id after the
  // catalogue's last, which no one else takes while the add writes.
  WalkedLines walked;
  walked.next_chunk = rows.first_new_chunk();
  const std::uint32_t first_chunk = walked.next_chunk;
  ChunkQueue to_store, to_index;
  std::thread walker([&] {
    walk_lines(listing, &text, &known, &to_store, &to_index, &walked);
    to_store.close();
    to_index.close();
  });
  // The index of the names of the new chunks is made beside as well.
  TrigramPostings chunk_names(TrigramsOf::kChunks);
  std::thread indexer([&] {
    std::vector<NewChunk> chunks;
    while (to_index.pop(&chunks))
      for (const NewChunk& chunk : chunks) chunk_names.add_chunk(chunk.data, chunk.id);
  });
  const std::vector<std::uint32_t> path_ids = rows.path_ids(listing);
  std::string hosts;
  for (std::uint32_t d = 0; names != nullptr && d < listing.directories.size(); ++d)
    append_u32(rows.host_id(host_record(listing, *names, d)), &hosts);
  std::vector<NewChunk> batch;
  while (to_store.pop(&batch))
    for (const NewChunk& chunk : batch) rows.add_chunk(chunk);
  walker.join();
  indexer.join();
  close(fd);
  if (!walked.trouble.empty()) {
    write_warning("%s: %s", listing_path, walked.trouble.c_str());
    catalog->rollback();
    return false;
  }
  LayoutWriter layout;
  std::string totals;
  const std::uint32_t* chunks = walked.chunks.data();
  for (std::uint32_t d = 0; d < listing.directories.size(); ++d) {
    layout.add_directory(path_ids[d], chunks, walked.chunk_counts[d]);
    chunks += walked.chunk_counts[d];
    const ListedDirectory& directory = listing.directories[d];
    append_varint(held_total(directory.header_total), &totals);
    append_varint(held_total(directory.subtree_total), &totals);
    append_varint(directory.subtree_files, &totals);
  }
  rows.write_index(first_chunk, walked.next_chunk, &chunk_names);
  const char* slash = std::strrchr(listing_path, '/');
  const std::string file_name = slash != nullptr ? slash + 1 : listing_path;
  Statement add(*catalog,
                "INSERT INTO listings(volume, date, file_name, digest, bytes, files, directories, drive_total, added,"
                " tail, has_hosts, raw_headers) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
  add.bind(1, volume_id(*catalog, volume_name)).bind_text(2, listing_day).bind_text(3, file_name).bind_blob(4, digest)
      .bind_unsigned(5, bytes).bind(6, static_cast<std::int64_t>(listing.files.size()))
      .bind(7, static_cast<std::int64_t>(listing.directories.size()))
      .bind_unsigned(8, held_total(listing.directories[0].subtree_total)).bind_text(9, now_text())
      .bind_blob(10, walked.tail).bind(11, names != nullptr ? 1 : 0)
      .bind(12, static_cast<std::int64_t>(walked.raw_headers.size()))
      .run();
  const std::int64_t listing_id = catalog->last_row_id();
  Statement add_directories(*catalog, "INSERT INTO listing_directories(listing, hosts, layout, totals) VALUES (?1, ?2, ?3, ?4)");
  add_directories.bind(1, listing_id).bind_blob(3, layout.bytes()).bind_blob(4, totals);
  if (names != nullptr) add_directories.bind_blob(2, hosts);
  add_directories.run();
  Statement raw(*catalog, "INSERT INTO raw_headers(listing, directory, text) VALUES (?1, ?2, ?3)");
  for (const auto& [directory, header] : walked.raw_headers) raw.bind(1, listing_id).bind(2, directory).bind_blob(3, header).run();
  catalog->commit();

  std::string message = shown(listing_path) + ": added as " + shown(volume_name) + " of " + listing_day + ", ";
  append_grouped(listing.files.size(), &message);
  message += listing.files.size() == 1 ? " file in " : " files in ";
  append_grouped(listing.directories.size(), &message);
  message += listing.directories.size() == 1 ? " directory, " : " directories, ";
  append_grouped(listing.directories[0].subtree_total, &message);
  message += " bytes\n";
  write_output(message);
  return true;
}
