// Adding a listing: read it with the one listing reader, then once more
// line by line for the text of its headers and file lines; store each
// directory's files once (by the digest of what they are), the directory
// paths once, and the listing as its directories' order.
//
// Sections: the listing's own facts; the rows of a listing; adding.
#include "kept/catalog_add.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <unordered_map>
#include <vector>

#include "base/cp437.h"
#include "base/dos_text_file.h"
#include "format/listing_format.h"
#include "kept/catalog_hash.h"
#include "kept/catalog_lines.h"
#include "kept/catalog_trigrams.h"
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

// What one listing adds, written as its directories are met.
class ListingRows {
 public:
  ListingRows(Catalog* catalog, std::int64_t segment)
      : catalog_(*catalog),
        segment_(segment),
        find_path_(*catalog, "SELECT id FROM paths WHERE parent = ?1 AND name = ?2"),
        add_path_(*catalog, "INSERT INTO paths(parent, name) VALUES (?1, ?2)"),
        find_content_(*catalog, "SELECT id FROM contents WHERE digest = ?1"),
        add_content_(*catalog, "INSERT INTO contents(digest, segment, files, data) VALUES (?1, ?2, ?3, ?4)"),
        find_host_(*catalog, "SELECT id FROM host_names WHERE digest = ?1"),
        add_host_(*catalog, "INSERT INTO host_names(digest, path, names) VALUES (?1, ?2, ?3)") {}

  std::uint32_t path_id(std::uint32_t parent, std::string_view name);
  std::uint32_t content_id(const std::string& content, std::uint32_t file_count, const Listing& listing,
                           std::uint32_t first_file);
  std::uint32_t host_id(const std::string& record);
  void write_trigrams() { trigrams_.write(catalog_, segment_); }

 private:
  std::uint32_t row_id() const;

  Catalog& catalog_;
  std::int64_t segment_;
  Statement find_path_, add_path_, find_content_, add_content_, find_host_, add_host_;
  TrigramPostings trigrams_;
};

std::uint32_t ListingRows::row_id() const {
  const std::int64_t id = catalog_.last_row_id();
  if (id <= 0 || id > INT32_MAX) fail_with_trouble("%s: too many rows", catalog_.path().c_str());
  return static_cast<std::uint32_t>(id);
}

std::uint32_t ListingRows::path_id(std::uint32_t parent, std::string_view name) {
  find_path_.bind(1, parent).bind_blob(2, name);
  if (find_path_.step()) {
    const auto id = static_cast<std::uint32_t>(find_path_.integer(0));
    find_path_.reset();
    return id;
  }
  find_path_.reset();
  add_path_.bind(1, parent).bind_blob(2, name).run();
  return row_id();
}

std::uint32_t ListingRows::content_id(const std::string& content, std::uint32_t file_count, const Listing& listing,
                                      std::uint32_t first_file) {
  const std::string digest = digest_of(catalog_.digest_key(), content);
  find_content_.bind_blob(1, digest);
  if (find_content_.step()) {
    const auto id = static_cast<std::uint32_t>(find_content_.integer(0));
    find_content_.reset();
    return id;
  }
  find_content_.reset();
  add_content_.bind_blob(1, digest).bind(2, segment_).bind(3, file_count).bind_blob(4, content).run();
  const std::uint32_t id = row_id();
  for (std::uint32_t f = 0; f < file_count; ++f)
    trigrams_.add_name(listed_name(listing, listing.files[first_file + f].name), id);
  return id;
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

struct ListingLayout {
  std::string layout;  // per directory: path id, content id
  std::string totals;  // per directory: header total, subtree total, subtree files
  std::string hosts;   // per directory: host names id, where names came with it
  std::string tail;    // the lines after the last file line that are not blank, joined by LF
  std::vector<std::pair<std::uint32_t, std::string>> raw_headers;  // headers not as kestu writes them
};

bool changed_while_read(const char* listing_path) {
  write_warning("%s: changed while it was being read; not added", listing_path);
  return false;
}

// Reads the lines again and writes the rows of every directory.
bool lay_out(const Listing& listing, TextReader* text, const char* listing_path, const ListingHostNames* names,
             ListingRows* rows, ListingLayout* out) {
  LineWalk walk(text);
  std::string line;
  std::uint64_t number = 0;
  std::vector<std::uint32_t> path_ids(listing.directories.size());
  std::vector<std::string> chain;  // the display path of each depth down to the directory at hand
  std::string content;
  for (std::uint32_t d = 0; d < listing.directories.size(); ++d) {
    const ListedDirectory& directory = listing.directories[d];
    const std::string_view name = listed_name(listing, directory.name);
    chain.resize(directory.depth + 1);
    chain[directory.depth] = directory.depth <= 1 ? std::string(name) : chain[directory.depth - 1] + kPathJoin + std::string(name);
    if (!walk.next(&line, &number) || number != directory.line) return changed_while_read(listing_path);
    if (line != header_line_text(chain[directory.depth], directory.depth, held_total(directory.header_total)))
      out->raw_headers.emplace_back(d, line);
    if (!walk.next(&line, &number) || number != directory.line + 1) return changed_while_read(listing_path);

    const std::uint32_t parent = directory.parent == kNoDirectory ? 0 : path_ids[directory.parent];
    path_ids[d] = rows->path_id(parent, directory.parent == kNoDirectory ? std::string_view() : name);
    content.clear();
    for (std::uint32_t f = 0; f < directory.file_count; ++f) {
      if (!walk.next(&line, &number)) return changed_while_read(listing_path);
      const ListedFile& file = listing.files[directory.first_file + f];
      append_content_file(file, listed_name(listing, file.name), line, f + 1, &content);
    }
    append_u32(path_ids[d], &out->layout);
    append_u32(rows->content_id(content, directory.file_count, listing, directory.first_file), &out->layout);
    append_varint(held_total(directory.header_total), &out->totals);
    append_varint(held_total(directory.subtree_total), &out->totals);
    append_varint(directory.subtree_files, &out->totals);
    if (names != nullptr) {
      std::string record;
      append_varint(names->directory_paths[d].size(), &record);
      record += names->directory_paths[d];
      for (std::uint32_t f = 0; f < directory.file_count; ++f) {
        const std::string& host_name = names->file_names[directory.first_file + f];
        append_varint(host_name.size(), &record);
        record += host_name;
      }
      append_u32(rows->host_id(record), &out->hosts);
    }
  }
  while (walk.next(&line, &number)) {
    if (!out->tail.empty()) out->tail.push_back('\n');
    out->tail += line;
  }
  if (text->failed()) {
    write_warning("%s: %s", listing_path, text->error().c_str());
    return false;
  }
  return true;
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

std::int64_t next_segment(const Catalog& catalog) {
  Statement last(catalog, "SELECT coalesce(max(segment), 0) + 1 FROM contents");
  last.step();
  return last.integer(0);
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
  std::string digest, why, volume, date;
  std::uint64_t bytes = 0;
  Listing listing;
  bool is_read = digest_file(fd, catalog->digest_key(), &digest, &bytes, &why);
  if (!is_read) write_warning("%s: %s", listing_path, why.c_str());
  is_read = is_read && read_listing_of(listing_path, fd, &listing);
  if (!is_read) {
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
  ListingRows rows(catalog, next_segment(*catalog));
  ListingLayout layout;
  TextReader text;
  if (!text.open_handle(fd) || !lay_out(listing, &text, listing_path, names, &rows, &layout)) {
    catalog->rollback();
    close(fd);
    return false;
  }
  close(fd);
  rows.write_trigrams();
  const char* slash = std::strrchr(listing_path, '/');
  const std::string file_name = slash != nullptr ? slash + 1 : listing_path;
  Statement add(*catalog,
                "INSERT INTO listings(volume, date, file_name, digest, bytes, files, directories, drive_total, added,"
                " layout, totals, hosts, tail) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)");
  add.bind(1, volume_id(*catalog, volume_name)).bind_text(2, listing_day).bind_text(3, file_name).bind_blob(4, digest)
      .bind_unsigned(5, bytes).bind(6, static_cast<std::int64_t>(listing.files.size()))
      .bind(7, static_cast<std::int64_t>(listing.directories.size()))
      .bind_unsigned(8, held_total(listing.directories[0].subtree_total)).bind_text(9, now_text())
      .bind_blob(10, layout.layout).bind_blob(11, layout.totals).bind_blob(13, layout.tail);
  if (names != nullptr) add.bind_blob(12, layout.hosts);
  add.run();
  const std::int64_t listing_id = catalog->last_row_id();
  Statement raw(*catalog, "INSERT INTO raw_headers(listing, directory, text) VALUES (?1, ?2, ?3)");
  for (const auto& [directory, header] : layout.raw_headers) raw.bind(1, listing_id).bind(2, directory).bind_blob(3, header).run();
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
