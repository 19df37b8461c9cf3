// The records of an export: a directory's path, name, own total, subtree
// total and file count; a file's path, name, size and time. Paths are DOS
// paths (C:\ for the root), names decoded from code page 437 to UTF-8.
// After them, from a names file, the host name and path, disk usage and
// links of each.
//
// An export writes a record for every file of a drive: its records are made
// in pieces of a few thousand at once, on every processor, and written in
// order; a record is put straight into its piece, a directory's path once
// for all its files, fields that need no quoting or escaping (nearly all)
// as they are, numbers and times by hand.
#include "kept/listing_export.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/process.h"
#include "format/byte_total.h"
#include "kept/companion_output.h"
#include "kept/listed_time.h"
#include "kept/parts_at_once.h"
#include "kept/record_text.h"

namespace {

constexpr char kCsvHeader[] = "kind,path,name,size,time,subtree_total,files,host_name,host_path,disk_usage,links\r\n";

// Room for what a record holds besides its texts: its kind, punctuation
// and keys, four numbers of at most 39 digits and a time.
constexpr std::size_t kRecordRoomBesidesTexts = 512;
// The bytes of a piece of the export, made at once with others, about: a
// record of a deep directory holds its long path, so pieces are cut by what
// their records hold, not by their count. Handing a piece to the writer
// costs a wake-up or two, tens of microseconds: a piece of 64 KiB took as
// long to hand over as to make, one of 256 KiB takes a few times longer to
// make, and the pieces held ahead stay a few MiB.
constexpr std::uint64_t kPieceBytes = std::uint64_t{1} << 18;
// A record takes about twice its directory's path (in its path and its
// host path), its name twice, and this much more.
constexpr std::uint64_t kRecordBytesBesidesPath = 128;

enum class Format { kCsv, kJson };

// Whether every byte of text is printable ASCII, none of them a byte the
// format quotes or escapes (CSV's comma and quote, JSON's quote and
// backslash): such text is its own field, in code page 437 as in UTF-8,
// on a terminal as anywhere.
bool is_plain(std::string_view text, Format format) {
  const char special = format == Format::kCsv ? ',' : '\\';
  for (const char c : text) {
    if (c < 0x20 || c > 0x7E || c == '"' || c == special) return false;
  }
  return true;
}

// A text as a field of a record wants it. For CSV, whether it must be
// quoted: the text as it is otherwise.
struct FieldText {
  std::string_view text;  // UTF-8, or host bytes
  bool needs_quotes;      // CSV only
};

// Where a record is put: at the end of the text of its piece, which holds
// room for it.
class Record {
 public:
  // Room for a record whose texts take text_bytes at most, as its fields put them.
  Record(HostArray<char>* piece, std::size_t text_bytes) : piece_(piece) {
    const std::size_t needed = piece->size() + text_bytes + kRecordRoomBesidesTexts;
    if (needed > piece->capacity_bytes() && !piece->reserve(std::max(needed, 2 * piece->capacity_bytes())))
      fail_for_memory();
    at_ = piece->data() + piece->size();
  }
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;
  ~Record() { (void)piece_->resize_unfilled(static_cast<std::size_t>(at_ - piece_->data())); }

  void put(std::string_view text) {
    std::memcpy(at_, text.data(), text.size());
    at_ += text.size();
  }
  void put(char c) { *at_++ = c; }
  void put_number(WideTotal number) { at_ += wide_total_digits(number, at_); }
  // A time as ISO 8601 without a zone; nothing for a time that is no real
  // clock time or date (a DOS hour past 23, a minute past 59, a month the
  // listing shows as ???, day 0), which ISO 8601 cannot say and a script
  // could not read. Whether it put one.
  bool put_time(const ListedFile& file) {
    const ListedTime time = unpack_listed_time(file.write_time, file.write_date);
    if (!is_real_time(time)) return false;
    at_ = put_iso_time(time, 'T', at_);
    return true;
  }
  // The same in quotes, for JSON.
  bool put_quoted_time(const ListedFile& file) {
    const ListedTime time = unpack_listed_time(file.write_time, file.write_date);
    if (!is_real_time(time)) return false;
    put('"');
    at_ = put_iso_time(time, 'T', at_);
    put('"');
    return true;
  }

 private:
  HostArray<char>* piece_;
  char* at_;
};

// The texts of a record as its format has them; each text here is either a
// view of the listing's own or lies in a string of the encoder's.
class FieldEncoder {
 public:
  FieldEncoder(Format format, bool are_controls_glyphs) : format_(format), are_controls_glyphs_(are_controls_glyphs) {}

  // A name or path of the listing, code page 437, in UTF-8; on a terminal
  // its control bytes as their glyphs.
  std::string_view shown(std::string_view cp437, std::string* room) const {
    if (is_plain(cp437, format_)) return cp437;
    room->clear();
    append_cp437_as_utf8(cp437, are_controls_glyphs_, room);
    return *room;
  }

  // A host name or path: its bytes, but on a terminal (CSV only) what could
  // drive it as \xHH.
  std::string_view host_text(std::string_view bytes, std::string* room) const {
    if (format_ == Format::kJson || !are_controls_glyphs_ || is_plain(bytes, format_)) return bytes;
    room->clear();
    append_host_text_shown(bytes, room);
    return *room;
  }

  bool needs_quotes(std::string_view text) const {
    for (const char c : text)
      if (c == ',' || c == '"' || c == '\r' || c == '\n') return true;
    return false;
  }

 private:
  Format format_;
  bool are_controls_glyphs_;
};

// What a directory's files share: its paths, as each format puts them
// before a file's name.
struct DirectoryText {
  std::string path;         // UTF-8, C:\ or C:\DOS: the directory's own path
  std::string name;         // UTF-8
  std::string file_prefix;  // UTF-8: the path with its separator, C:\DOS\ (C:\ for the root)
  bool file_prefix_needs_quotes = false;  // CSV
  std::string json_file_prefix;  // JSON: the file prefix escaped, without its quote
  std::string host_path;         // bytes: . for the root, docs/old letters below it
  std::string host_file_prefix;  // bytes: the host path with a /, empty for the root
  bool host_file_prefix_needs_quotes = false;  // CSV
  std::string json_host_file_prefix;           // JSON: escaped, without its quote
};

// A JSON string of text: UTF-8 of the listing's, or a host name's bytes.
void append_json_text(std::string_view text, bool is_host_text, std::string* out) {
  if (is_host_text)
    append_host_json_string(text, out);
  else
    append_json_string(text, out);
}

// The same without its quotes, for a path put together in one string.
void append_json_text_unquoted(std::string_view text, bool is_host_text, std::string* out) {
  const std::size_t start = out->size();
  append_json_text(text, is_host_text, out);
  out->pop_back();
  out->erase(start, 1);
}

// The number of a directory's record among all: each directory's record
// comes after those of the directories and files before it.
std::uint64_t record_of_directory(const Listing& listing, std::uint32_t directory) {
  return directory + std::uint64_t{listing.directories[directory].first_file};
}

// The directory whose record, or one of whose files' records, is the one
// of that number.
std::uint32_t directory_of_record(const Listing& listing, std::uint64_t record) {
  std::uint32_t low = 0;  // the last directory known to begin at or before the record
  auto high = static_cast<std::uint32_t>(listing.directories.size());
  while (high - low > 1) {
    const std::uint32_t middle = low + (high - low) / 2;
    if (record_of_directory(listing, middle) <= record)
      low = middle;
    else
      high = middle;
  }
  return low;
}

// Writes the records of a listing, a directory at a time.
class Exporter {
 public:
  Exporter(const Listing& listing, const ListingNames& names, Format format, bool are_controls_glyphs)
      : listing_(listing),
        names_(names),
        has_names_(names.is_present),
        format_(format),
        are_controls_glyphs_(are_controls_glyphs),
        encoder_(format, are_controls_glyphs) {}

  // The records from first to end, in listing order: each directory's,
  // then its files'. A piece may begin and end among a directory's files.
  void write(std::uint64_t first, std::uint64_t end, HostArray<char>* piece) {
    piece_ = piece;
    for (std::uint32_t d = directory_of_record(listing_, first); first < end; ++d) {
      const ListedDirectory& directory = listing_.directories[d];
      const std::uint64_t own = record_of_directory(listing_, d);
      describe_directory(d);
      if (first == own) {
        write_directory(d);
        ++first;
      }
      const std::uint64_t files_end = std::min<std::uint64_t>(end, own + 1 + directory.file_count);
      for (; first < files_end; ++first) write_file(directory.first_file + static_cast<std::uint32_t>(first - own - 1));
    }
  }

 private:
  void describe_directory(std::uint32_t d);
  void write_directory(std::uint32_t d);
  void write_file(std::uint32_t f);

  // A field of text: CSV quoted where it must be, JSON in quotes, escaped.
  void put_csv_field(Record* record, std::string_view text) {
    if (!encoder_.needs_quotes(text)) {
      record->put(text);
      return;
    }
    field_.clear();
    append_csv_field(text, &field_);
    record->put(field_);
  }
  void put_json_string(Record* record, std::string_view text, bool is_host_text) {
    if (is_plain(text, Format::kJson)) {
      record->put('"');
      record->put(text);
      record->put('"');
      return;
    }
    field_.clear();
    append_json_text(text, is_host_text, &field_);
    record->put(field_);
  }
  // A path of a prefix the directory's files share and a name.
  void put_csv_path(Record* record, std::string_view prefix, bool prefix_needs_quotes, std::string_view name) {
    if (!prefix_needs_quotes && !encoder_.needs_quotes(name)) {
      record->put(prefix);
      record->put(name);
      return;
    }
    joined_.assign(prefix).append(name);
    field_.clear();
    append_csv_field(joined_, &field_);
    record->put(field_);
  }
  void put_json_path(Record* record, std::string_view escaped_prefix, std::string_view name, bool is_host_text) {
    record->put('"');
    record->put(escaped_prefix);
    if (is_plain(name, Format::kJson)) {
      record->put(name);
    } else {
      field_.clear();
      append_json_text_unquoted(name, is_host_text, &field_);
      record->put(field_);
    }
    record->put('"');
  }

  // The most a text can take as a field, in quotes: a quote or a backslash
  // doubled or escaped, a control or other byte escaped as \u00xx or \udcxx.
  static std::size_t most_field_bytes(std::string_view text) {
    std::size_t bytes = 2;
    for (const char c : text) {
      const auto byte = static_cast<unsigned char>(c);
      bytes += byte < 0x20 || byte >= 0x7F ? 6 : c == '"' || c == '\\' ? 2 : 1;
    }
    return bytes;
  }

  const Listing& listing_;
  const ListingNames& names_;
  bool has_names_;
  Format format_;
  bool are_controls_glyphs_;
  FieldEncoder encoder_;
  DirectoryText directory_;
  HostArray<char>* piece_ = nullptr;
  std::string dos_path_;
  std::string name_room_, host_room_, field_, joined_;
};

void Exporter::describe_directory(std::uint32_t d) {
  DirectoryText& text = directory_;
  dos_path_.clear();
  append_dos_path(listing_, d, &dos_path_);
  text.path.clear();
  append_cp437_as_utf8(dos_path_, are_controls_glyphs_, &text.path);
  text.name.clear();
  append_cp437_as_utf8(listed_name(listing_, listing_.directories[d]), are_controls_glyphs_, &text.name);
  text.file_prefix = text.path;
  if (text.file_prefix.back() != '\\') text.file_prefix.push_back('\\');
  if (format_ == Format::kCsv) {
    text.file_prefix_needs_quotes = encoder_.needs_quotes(text.file_prefix);
  } else {
    text.json_file_prefix.clear();
    append_json_text_unquoted(text.file_prefix, false, &text.json_file_prefix);
  }
  if (!has_names_) return;
  text.host_path.clear();
  append_host_path(listing_, names_, d, &text.host_path);
  text.host_file_prefix = d == 0 ? std::string() : text.host_path + '/';
  if (format_ == Format::kCsv) {
    const std::string_view shown = encoder_.host_text(text.host_file_prefix, &host_room_);
    text.host_file_prefix_needs_quotes = encoder_.needs_quotes(shown);
    if (shown.data() != text.host_file_prefix.data()) text.host_file_prefix.assign(shown);
  } else {
    text.json_host_file_prefix.clear();
    append_json_text_unquoted(text.host_file_prefix, true, &text.json_host_file_prefix);
  }
}

void Exporter::write_directory(std::uint32_t d) {
  const ListedDirectory& directory = listing_.directories[d];
  const DirectoryText& text = directory_;
  const HostEntry* host = has_names_ ? &names_.directories[d] : nullptr;
  const std::string_view host_name_bytes = has_names_ ? host_name(names_, host->name) : std::string_view();
  const std::string_view host_path_bytes = text.host_path;
  Record record(piece_, most_field_bytes(text.path) + most_field_bytes(text.name) +
                (has_names_ ? 2 * most_field_bytes(host_name_bytes) + 2 * most_field_bytes(host_path_bytes) : 0));
  if (format_ == Format::kCsv) {
    record.put("directory,");
    put_csv_field(&record, text.path);
    record.put(',');
    put_csv_field(&record, text.name);
    record.put(',');
    record.put_number(directory.total);
    record.put(",,");
    record.put_number(directory.subtree_total);
    record.put(',');
    record.put_number(directory.file_count);
    record.put(',');
    if (host != nullptr) {
      put_csv_field(&record, encoder_.host_text(host_name_bytes, &host_room_));
      record.put(',');
      put_csv_field(&record, encoder_.host_text(host_path_bytes, &host_room_));
      record.put(',');
      record.put_number(host->disk_usage);
      record.put(',');
      record.put_number(host->links);
    } else {
      record.put(",,,");
    }
    record.put("\r\n");
    return;
  }
  record.put("{\"kind\":\"directory\",\"path\":");
  put_json_string(&record, text.path, false);
  record.put(",\"name\":");
  put_json_string(&record, text.name, false);
  record.put(",\"size\":");
  record.put_number(directory.total);
  record.put(",\"time\":null,\"subtree_total\":");
  record.put_number(directory.subtree_total);
  record.put(",\"files\":");
  record.put_number(directory.file_count);
  if (host != nullptr) {
    record.put(",\"host_name\":");
    put_json_string(&record, host_name_bytes, true);
    record.put(",\"host_path\":");
    put_json_string(&record, host_path_bytes, true);
    record.put(",\"disk_usage\":");
    record.put_number(host->disk_usage);
    record.put(",\"links\":");
    record.put_number(host->links);
    record.put("}\n");
  } else {
    record.put(",\"host_name\":null,\"host_path\":null,\"disk_usage\":null,\"links\":null}\n");
  }
}

// Each file's path is its directory's and its name; its host path its
// directory's and its host name.
void Exporter::write_file(std::uint32_t f) {
  const ListedFile& file = listing_.files[f];
  const DirectoryText& text = directory_;
  const std::string_view name = encoder_.shown(listed_name(listing_, file), &name_room_);
  const HostEntry* host = has_names_ ? &names_.files[f] : nullptr;
  const std::string_view host_name_bytes = has_names_ ? host_name(names_, host->name) : std::string_view();
  const std::string& file_prefix = format_ == Format::kCsv ? text.file_prefix : text.json_file_prefix;
  const std::string& host_file_prefix = format_ == Format::kCsv ? text.host_file_prefix : text.json_host_file_prefix;
  Record record(piece_, 2 * file_prefix.size() + 2 * most_field_bytes(name) +
                (has_names_ ? 2 * host_file_prefix.size() + 4 * most_field_bytes(host_name_bytes) : 0));
  if (format_ == Format::kCsv) {
    record.put("file,");
    put_csv_path(&record, text.file_prefix, text.file_prefix_needs_quotes, name);
    record.put(',');
    put_csv_field(&record, name);
    record.put(',');
    record.put_number(file.size);
    record.put(',');
    record.put_time(file);
    record.put(",,,");
    if (host != nullptr) {
      const std::string_view shown = encoder_.host_text(host_name_bytes, &host_room_);
      put_csv_field(&record, shown);
      record.put(',');
      put_csv_path(&record, text.host_file_prefix, text.host_file_prefix_needs_quotes, shown);
      record.put(',');
      record.put_number(host->disk_usage);
      record.put(',');
      record.put_number(host->links);
    } else {
      record.put(",,,");
    }
    record.put("\r\n");
    return;
  }
  record.put("{\"kind\":\"file\",\"path\":");
  put_json_path(&record, text.json_file_prefix, name, false);
  record.put(",\"name\":");
  put_json_string(&record, name, false);
  record.put(",\"size\":");
  record.put_number(file.size);
  record.put(",\"time\":");
  if (!record.put_quoted_time(file)) record.put("null");
  record.put(",\"subtree_total\":null,\"files\":null");
  if (host != nullptr) {
    record.put(",\"host_name\":");
    put_json_string(&record, host_name_bytes, true);
    record.put(",\"host_path\":");
    put_json_path(&record, text.json_host_file_prefix, host_name_bytes, true);
    record.put(",\"disk_usage\":");
    record.put_number(host->disk_usage);
    record.put(",\"links\":");
    record.put_number(host->links);
    record.put("}\n");
  } else {
    record.put(",\"host_name\":null,\"host_path\":null,\"disk_usage\":null,\"links\":null}\n");
  }
}

// Where each piece begins, in records, and the end: each about
// kPieceBytes of what its records hold.
std::vector<std::uint64_t> piece_starts(const Listing& listing) {
  std::vector<std::uint64_t> starts{0};
  std::vector<std::uint64_t> path_bytes(listing.directories.size());
  std::uint64_t held = 0;  // by the piece so far
  std::uint64_t record = 0;
  for (std::uint32_t d = 0; d < listing.directories.size(); ++d) {
    const ListedDirectory& directory = listing.directories[d];
    path_bytes[d] = (directory.parent == kNoDirectory ? 0 : path_bytes[directory.parent]) + directory.name_length + 1;
    const std::uint64_t record_bytes = 2 * path_bytes[d] + kRecordBytesBesidesPath;
    // The records of the directory left for a piece to take: its own, its files'.
    for (std::uint64_t left = 1 + std::uint64_t{directory.file_count}; left > 0;) {
      const std::uint64_t room = held < kPieceBytes ? (kPieceBytes - held + record_bytes - 1) / record_bytes : 0;
      const std::uint64_t taken = std::min(left, std::max<std::uint64_t>(room, 1));
      record += taken;
      left -= taken;
      held += taken * record_bytes;
      if (held >= kPieceBytes) {
        starts.push_back(record);
        held = 0;
      }
    }
  }
  if (starts.back() != record) starts.push_back(record);
  return starts;
}

void export_listing(const Listing& listing, const ListingNames& names, Format format, bool are_controls_glyphs) {
  const std::vector<std::uint64_t> starts = piece_starts(listing);
  const std::size_t piece_count = starts.size() - 1;
  const std::size_t worker_count = part_count_for(piece_count, 2, kMostListingParts);
  int error = 0;
  if (!write_pieces_in_order(
          piece_count, worker_count,
          [&](std::size_t piece, HostArray<char>* text) {
            Exporter(listing, names, format, are_controls_glyphs).write(starts[piece], starts[piece + 1], text);
          },
          &error))
    fail_output(error);
}

}  // namespace

void export_as_csv(const Listing& listing, const ListingNames& names) {
  write_output(kCsvHeader);
  export_listing(listing, names, Format::kCsv, output_is_terminal());
}

void export_as_json_lines(const Listing& listing, const ListingNames& names) {
  // JSON escapes every control character, which a terminal then shows as text.
  export_listing(listing, names, Format::kJson, false);
}
