// find: the lines of the catalogue's listings that hold a mask, as the
// sub-listing of each listing shows them and with its totals, grouped by
// volume and listing.
//
// A listing's lines are its directories' headers, their rules, their file
// lines and the lines after the last file line (the grand total). The
// sub-listing matches every one; find shows the file lines, the headers
// and the last lines that hold the mask, and leaves out the rules, which
// hold no number and add nothing.
//
// A file line is its number and what follows from the tab after it, which
// is the same wherever the file stands in its directory: a chunk of file
// lines is matched once however many listings hold it, and only the lines
// whose number may begin a match (a mask that begins with digits) are
// matched whole where they stand. Where the mask can only match within a
// name, only the chunks the name index says may hold it are read, and a
// listing whose directories none of them are in is not read at all.
//
// Sections: what matches; writing the answer; finding.
#include "kept/catalog_find.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/cp437.h"
#include "format/byte_total.h"
#include "format/listing_format.h"
#include "kept/catalog_lines.h"
#include "kept/catalog_trigrams.h"
#include "kept/catalog_view.h"
#include "kept/companion.h"
#include "kept/companion_output.h"
#include "kept/listed_time.h"
#include "kept/record_text.h"

// ---- What matches ----

namespace {

// A matching file of a chunk.
struct MatchedFile {
  enum class Suffix : std::uint8_t { kNotMade, kMade, kNotJoined };
  std::uint32_t index = 0;  // its place in the chunk
  std::uint32_t name_at = 0;  // its name, where its chunk keeps them
  std::uint32_t name_length = 0;
  std::uint64_t size = 0;
  std::uint16_t write_time = 0;
  std::uint16_t write_date = 0;
  // One number a piece of its line that holds the mask, where its chunk
  // keeps them.
  std::uint32_t first_number = 0;
  std::uint32_t number_count = 0;
  // Its row from its name on, once written, where its chunk keeps them; a
  // row that cannot be joined to its directory's is never made so.
  Suffix suffix = Suffix::kNotMade;
  std::uint32_t suffix_at = 0;
  std::uint32_t suffix_length = 0;
};

// What matched of many chunks, a chunk's a run of files here: no chunk
// has things of its own to allocate.
struct MatchPool {
  std::vector<MatchedFile> files;
  std::vector<ListedNumber> numbers;
  std::string names;
  std::string suffixes;
  std::vector<ListedNumber> line_numbers;  // a line's, as it is matched
  std::string_view name_of(const MatchedFile& file) const {
    return std::string_view(names).substr(file.name_at, file.name_length);
  }
};

// What of a chunk matches, its lines' numbers aside: its files in a pool.
struct ChunkMatches {
  std::uint32_t files = 0;          // in the chunk
  std::uint32_t first_matched = 0;  // in the pool
  std::uint32_t matched_count = 0;
  std::uint64_t last_used = 0;  // the listing that used it last, counted from 1
};

// Chunks matched are kept for the listings after, as many listings share
// most of their chunks: between listings, those the listing at hand did
// not use go once there are half as many again as the largest listing
// uses, so that what is kept is that of a listing or two, however large
// the catalogue. Paths likewise, at twice what a listing has.
constexpr std::size_t kFewestKeptChunks = 4096;
// The chunks the index names are read and matched before any listing
// where there are at most this many, so that a listing without any that
// matches is not read.
constexpr std::size_t kMostMatchedFirst = 1 << 14;

// Reads the chunks of ids (in order, each once), as runs of ids where they
// are close: take(id, data) for each.
template <typename Take>
void read_chunks(Statement* range, const std::vector<std::uint32_t>& ids, Take take) {
  constexpr std::uint32_t kLongestGap = 8;  // ids between two needed, read through
  for (std::size_t first = 0; first < ids.size();) {
    std::size_t last = first;
    while (last + 1 < ids.size() && ids[last + 1] - ids[last] <= kLongestGap) ++last;
    range->bind(1, ids[first]).bind(2, ids[last]);
    std::size_t next = first;
    while (range->step()) {
      const auto id = static_cast<std::uint32_t>(range->integer(0));
      while (next <= last && ids[next] < id) ++next;
      if (next <= last && ids[next] == id) take(id, range->blob(1));
    }
    range->reset();
    first = last + 1;
  }
}

std::string trim_right(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

class Matcher {
 public:
  Matcher(const Catalog& catalog, const FindOptions& options);

  bool matches_headers() const { return !options_.name_only && options_.host == nullptr; }
  bool header_may_hold(std::uint32_t path) const {
    return matches_headers() && (!is_path_filter_used_ || (path < candidate_paths_.size() && candidate_paths_[path]));
  }
  // Whether only the chunks the index names can match, and which they are.
  bool is_chunk_filter_used() const { return is_chunk_filter_used_; }
  bool may_hold(std::uint32_t chunk) const {
    return !is_chunk_filter_used_ ||
           (chunk / 64 < candidate_chunks_.size() && (candidate_chunks_[chunk / 64] >> (chunk % 64) & 1) != 0);
  }
  // Whether a header the catalogue writes can hold the mask.
  bool may_match_headers() const { return matches_headers() && (!is_path_filter_used_ || has_candidate_path_); }
  // Whether a listing's directories can hold anything that matches.
  bool may_match_directories() const { return !is_nothing_in_chunks_ || may_match_headers(); }
  // The chunks read and matched before the listings, for them to keep.
  std::vector<std::pair<std::uint32_t, ChunkMatches>> take_matched_first(MatchPool* pool) {
    *pool = std::move(matched_first_pool_);
    return std::move(matched_first_);
  }

  // Matches the chunk's files, into pool; false for a chunk that does not
  // read back.
  bool match_chunk(std::string_view data, ChunkMatches* matches, MatchPool* pool) const;
  // The same, ending the command at a chunk that does not read back.
  void match_chunk_or_fail(std::string_view data, ChunkMatches* matches, MatchPool* pool) const;
  // Adds a file that matched, with its numbers, to what matched of its chunk.
  static void add_match(const ContentFile& file, std::uint32_t index, const std::vector<ListedNumber>& numbers,
                        ChunkMatches* matches, MatchPool* pool);
  // Whether a line of this number may begin to match in its number (then
  // the line is matched whole): the numbers up to most that may, in order.
  const std::vector<std::uint32_t>& numbers_holding(std::uint32_t most) {
    if (most > numbers_looked_at_) look_at_numbers(most);
    return numbers_holding_;
  }
  bool may_match_in_numbers() const { return number_kind_ != NumberKind::kNever; }

  int match_text(std::string_view line, std::vector<ListedNumber>* numbers) const {
    return match_line(line, mask_, numbers);
  }
  bool matches_host(std::string_view host_path) const {
    return ascii_lower(host_path).find(host_text_) != std::string::npos;
  }
  bool has_mask() const { return !mask_.empty(); }
  // Whether text holds the mask somewhere.
  bool holds(std::string_view text) const { return text.find(mask_) != std::string_view::npos; }
  // Whether the mask holds a blank or a tab: else it falls within a
  // header's path or within its total, never across them.
  bool has_blank() const { return mask_.find_first_of(" \t") != std::string::npos; }
  bool is_host_search() const { return options_.host != nullptr; }

 private:
  enum class NumberKind { kNever, kWithin, kEndingWith };
  void mark_candidates(const std::vector<std::uint32_t>& chunks);
  void look_at_numbers(std::uint32_t most);
  void match_file(const ContentFile& file, std::uint32_t index, ChunkMatches* matches, MatchPool* pool) const;

  const Catalog& catalog_;
  const FindOptions& options_;
  std::string mask_;       // code page 437, upper-cased as the sub-listing has it
  std::string within_;     // what a name must hold where the mask falls within one
  std::string host_text_;  // lower-cased
  bool is_chunk_filter_used_ = false;
  std::vector<std::uint64_t> candidate_chunks_;  // a bit a chunk id
  bool is_nothing_in_chunks_ = false;  // the chunks the index named were matched, and none held it
  std::vector<std::pair<std::uint32_t, ChunkMatches>> matched_first_;
  MatchPool matched_first_pool_;
  bool is_path_filter_used_ = false;
  bool has_candidate_path_ = false;
  std::vector<bool> candidate_paths_;  // whose header may hold the mask, where the filter is used
  NumberKind number_kind_ = NumberKind::kNever;
  std::string number_digits_;  // the digits the mask begins with
  std::vector<std::uint32_t> numbers_holding_;
  std::uint32_t numbers_looked_at_ = 0;
};

Matcher::Matcher(const Catalog& catalog, const FindOptions& options) : catalog_(catalog), options_(options) {
  if (options.mask != nullptr) mask_ = sublisting_mask(options.mask);
  if (options.host != nullptr) host_text_ = ascii_lower(options.host);
  if (mask_.empty()) return;
  // Where the mask can only fall within a name, the names index says which
  // chunks may hold it; a mask that may fall on a number, a time or across
  // the tabs is matched against every line.
  const bool has_tab = mask_.find('\t') != std::string::npos;
  within_ = options.name_only ? mask_ : trim_right(mask_);
  // Looking for host names, every file of a directory is read for its place.
  if ((options.name_only || (!has_tab && !can_match_outside_name(mask_))) && within_.size() >= 3 &&
      options.host == nullptr) {
    is_chunk_filter_used_ = true;
    const std::vector<std::uint32_t> candidates = ids_holding(catalog, TrigramsOf::kChunks, within_);
    if (candidates.size() <= kMostMatchedFirst) {
      // Read and matched now: only those that hold it remain.
      Statement range(catalog, "SELECT id, data FROM chunks WHERE id BETWEEN ?1 AND ?2");
      std::vector<std::uint32_t> holding;
      read_chunks(&range, candidates, [this, &holding](std::uint32_t id, std::string_view data) {
        ChunkMatches matches;
        match_chunk_or_fail(data, &matches, &matched_first_pool_);
        if (matches.matched_count == 0) return;
        holding.push_back(id);
        matched_first_.emplace_back(id, matches);
      });
      is_nothing_in_chunks_ = holding.empty();
      mark_candidates(holding);
    } else {
      mark_candidates(candidates);
    }
  }
  // Likewise a header's path must hold a mask that cannot fall on its total.
  if (!options.name_only && !has_tab && !can_match_outside_path(mask_)) {
    is_path_filter_used_ = paths_holding(catalog, trim_right(mask_), &candidate_paths_);
    has_candidate_path_ = std::find(candidate_paths_.begin(), candidate_paths_.end(), true) != candidate_paths_.end();
  }
  // A line's number is digits and a tab: a match may begin in it where the
  // mask is digits, or digits and a tab.
  if (!options.name_only && is_digit(mask_[0])) {
    std::size_t digits = 0;
    while (digits < mask_.size() && is_digit(mask_[digits])) ++digits;
    number_digits_ = mask_.substr(0, digits);
    if (digits == mask_.size())
      number_kind_ = NumberKind::kWithin;
    else if (mask_[digits] == '\t')
      number_kind_ = NumberKind::kEndingWith;
  }
}

void Matcher::mark_candidates(const std::vector<std::uint32_t>& chunks) {
  for (const std::uint32_t chunk : chunks) {
    if (chunk / 64 >= candidate_chunks_.size()) candidate_chunks_.resize(chunk / 64 + 1);
    candidate_chunks_[chunk / 64] |= std::uint64_t{1} << (chunk % 64);
  }
}

void Matcher::look_at_numbers(std::uint32_t most) {
  char text[16];
  for (; numbers_looked_at_ < most; ++numbers_looked_at_) {
    const std::uint32_t number = numbers_looked_at_ + 1;
    const std::string_view shown(text, line_number_text(number, text));
    const bool holds = number_kind_ == NumberKind::kWithin ? shown.find(number_digits_) != std::string_view::npos
                                                           : shown.ends_with(number_digits_);
    if (holds) numbers_holding_.push_back(number);
  }
}

void Matcher::add_match(const ContentFile& file, std::uint32_t index, const std::vector<ListedNumber>& numbers,
                        ChunkMatches* matches, MatchPool* pool) {
  if (matches->matched_count == 0) matches->first_matched = static_cast<std::uint32_t>(pool->files.size());
  ++matches->matched_count;
  MatchedFile& matched = pool->files.emplace_back();
  matched.index = index;
  matched.name_at = static_cast<std::uint32_t>(pool->names.size());
  matched.name_length = static_cast<std::uint32_t>(file.name.size());
  pool->names.append(file.name);
  matched.size = file.size;
  matched.write_time = file.write_time;
  matched.write_date = file.write_date;
  matched.first_number = static_cast<std::uint32_t>(pool->numbers.size());
  matched.number_count = static_cast<std::uint32_t>(numbers.size());
  pool->numbers.insert(pool->numbers.end(), numbers.begin(), numbers.end());
}

void Matcher::match_file(const ContentFile& file, std::uint32_t index, ChunkMatches* matches, MatchPool* pool) const {
  std::vector<ListedNumber>& numbers = pool->line_numbers;
  numbers.clear();
  if (options_.name_only) {
    if (file.name.find(mask_) == std::string_view::npos) return;
    numbers.push_back({static_cast<double>(file.size), file.size, true});
  } else if (mask_.empty()) {
    numbers.push_back({static_cast<double>(file.size), file.size, true});
  } else {
    // A mask that falls within the name holds nowhere else on a line kestu
    // writes whose name lacks it.
    if (is_chunk_filter_used_ && !file.has_line && file.name.find(within_) == std::string_view::npos) return;
    char text[kLineTextSize];
    bool is_whole = false;
    const std::string_view rest = file_line_rest(file, text, &is_whole);
    if (is_whole) {
      if (match_line(rest, mask_, &numbers) == 0) return;
    } else {
      // A line kestu writes is shorter than a piece the sub-listing reads:
      // matched as it is, in its buffer.
      const char* match = std::strstr(rest.data(), mask_.c_str());
      if (match == nullptr) return;
      numbers.push_back(number_after_match(match));
    }
  }
  add_match(file, index, numbers, matches, pool);
}

bool Matcher::match_chunk(std::string_view data, ChunkMatches* matches, MatchPool* pool) const {
  ContentReader reader(data);
  ContentFile file;
  std::uint32_t index = 0;
  for (; reader.next(&file); ++index) match_file(file, index, matches, pool);
  matches->files = index;
  return !reader.damaged();
}

void Matcher::match_chunk_or_fail(std::string_view data, ChunkMatches* matches, MatchPool* pool) const {
  if (!match_chunk(data, matches, pool))
    fail_with_trouble("%s: a directory's files are damaged (run kestu-catalog check)", catalog_.path().c_str());
}

// ---- Writing the answer ----

// A line of the answer: a file, a directory's header, or a last line.
struct AnswerRow {
  enum Kind { kFile, kDirectory, kLine } kind = kFile;
  std::string_view dos_path;   // code page 437; a file's with its name
  std::string_view name;       // code page 437
  std::uint64_t size = 0;
  std::uint16_t write_time = 0;
  std::uint16_t write_date = 0;
  std::string_view host_path;  // as the host has it; empty for none
  bool has_host_path = false;
};

struct Tally {
  std::uint64_t lines = 0;
  ByteTotal total;
};

// The tallies of a listing, its volume and the whole answer, added to at once.
struct Tallies {
  Tally* listing;
  Tally* volume;
  Tally* all;
  void add(const ListedNumber* numbers, std::size_t count) const {
    for (Tally* tally : {listing, volume, all}) {
      tally->lines += count;
      for (std::size_t i = 0; i < count; ++i) tally->total.add(numbers[i]);
    }
  }
  void add(const std::vector<ListedNumber>& numbers) const { add(numbers.data(), numbers.size()); }
};

std::string total_text(const ByteTotal& total) {
  char digits[kTotalTextSize];
  const std::string text = total.text(digits);
  std::string grouped;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i > 0 && (text.size() - i) % 3 == 0) grouped.push_back(',');
    grouped.push_back(text[i]);
  }
  return grouped;
}

std::string count_text(std::uint64_t count, const char* one, const char* many) {
  std::string text;
  append_grouped(count, &text);
  return text + " " + (count == 1 ? one : many);
}

// A file's time for people: as ISO where it is a real one, else as its
// listing shows it.
void append_shown_time(const ListedTime& time, std::string* line) {
  if (is_real_time(time))
    append_iso_time(time, ' ', line);
  else
    append_listing_time(time, line);
}

// A file's time in JSON: an ISO string, or null where there is none.
void append_json_time(const ListedTime& time, bool has_time, std::string* line) {
  if (!has_time) {
    *line += "null";
    return;
  }
  line->push_back('"');
  append_iso_time(time, 'T', line);
  line->push_back('"');
}

class AnswerWriter {
 public:
  AnswerWriter(FindFormat format, bool has_host_paths)
      : format_(format), has_host_paths_(has_host_paths), is_terminal_(output_is_terminal()) {}

  void begin();
  void begin_listing(const CatalogListing& listing);
  void row(const CatalogListing& listing, const AnswerRow& row);
  // A file's row in two parts: what its directory's files share, and what
  // is its own, which the directory's other listings share; false where a
  // field must be quoted whole.
  bool directory_prefix(const CatalogListing& listing, std::string_view dos_path, std::string* prefix) const;
  std::string file_suffix(const MatchedFile& file, std::string_view name) const;
  void end_listing(const Tally& tally);
  void end(const std::vector<std::pair<std::string, Tally>>& volumes, const Tally& all, std::uint64_t listings);

 private:
  std::string utf8(std::string_view cp437) const {
    std::string text;
    append_cp437_as_utf8(cp437, is_terminal_ && format_ == FindFormat::kText, &text);
    return text;
  }
  std::string host(std::string_view text) const { return is_terminal_ ? shown_host_text(text) : std::string(text); }

  FindFormat format_;
  bool has_host_paths_;
  bool is_terminal_;
  bool is_listing_begun_ = false;
};

void AnswerWriter::begin() {
  if (format_ != FindFormat::kCsv) return;
  write_output(has_host_paths_ ? "volume,date,path,name,size,time,host_path\r\n" : "volume,date,path,name,size,time\r\n");
}

void AnswerWriter::begin_listing(const CatalogListing& listing) {
  if (format_ != FindFormat::kText) return;
  std::string line = is_listing_begun_ ? "\n" : "";
  line += host(listing.volume) + ", " + listing.date + ", " + host(listing.file_name) + "\n";
  write_output(line);
  is_listing_begun_ = true;
}

void AnswerWriter::row(const CatalogListing& listing, const AnswerRow& row) {
  std::string line;
  const ListedTime time = unpack_listed_time(row.write_time, row.write_date);
  if (format_ == FindFormat::kText) {
    if (row.kind == AnswerRow::kLine) {
      line = "line \"" + utf8(row.name) + "\"";
    } else {
      line = utf8(row.dos_path);
      if (row.kind == AnswerRow::kDirectory) {
        if (line.back() != '\\') line.push_back('\\');
        line += "  directory, ";
        append_grouped(row.size, &line);
        line += " bytes in its files";
      } else {
        line += "  ";
        append_grouped(row.size, &line);
        line += " bytes, ";
        append_shown_time(time, &line);
      }
      if (row.has_host_path) line += "  " + host(row.host_path);
    }
    line.push_back('\n');
    write_output(line);
    return;
  }
  if (row.kind == AnswerRow::kLine) return;  // a grand-total line is neither file nor directory
  const std::string path = utf8(row.dos_path);
  const std::string name = utf8(row.name);
  const bool has_time = row.kind == AnswerRow::kFile && is_real_time(time);
  if (format_ == FindFormat::kCsv) {
    append_csv_field(listing.volume, &line);
    line += "," + listing.date + ",";
    append_csv_field(path, &line);
    line.push_back(',');
    append_csv_field(name, &line);
    line.push_back(',');
    append_number(row.size, &line);
    line.push_back(',');
    if (has_time) append_iso_time(time, 'T', &line);
    if (has_host_paths_) {
      line.push_back(',');
      if (row.has_host_path) append_csv_field(row.host_path, &line);
    }
    line += "\r\n";
  } else {
    line = "{\"volume\":";
    append_json_string(listing.volume, &line);
    line += ",\"date\":\"" + listing.date + "\",\"path\":";
    append_json_string(path, &line);
    line += ",\"name\":";
    append_json_string(name, &line);
    line += ",\"size\":";
    append_number(row.size, &line);
    line += ",\"time\":";
    append_json_time(time, has_time, &line);
    if (has_host_paths_) {
      line += ",\"host_path\":";
      if (row.has_host_path)
        append_json_string(row.host_path, &line);
      else
        line += "null";
    }
    line += "}\n";
  }
  write_output(line);
}

bool AnswerWriter::directory_prefix(const CatalogListing& listing, std::string_view dos_path, std::string* prefix) const {
  prefix->clear();
  std::string path = utf8(dos_path);
  if (path.back() != '\\') path.push_back('\\');
  if (format_ == FindFormat::kText) {
    *prefix = path;
  } else if (format_ == FindFormat::kCsv) {
    if (path.find_first_of(",\"\r\n") != std::string::npos) return false;
    append_csv_field(listing.volume, prefix);
    *prefix += "," + listing.date + "," + path;
  } else {
    *prefix = "{\"volume\":";
    append_json_string(listing.volume, prefix);
    *prefix += ",\"date\":\"" + listing.date + "\",\"path\":";
    append_json_string(path, prefix);
    prefix->pop_back();  // the path goes on with the name
  }
  return true;
}

std::string AnswerWriter::file_suffix(const MatchedFile& file, std::string_view listed_name) const {
  const std::string name = utf8(listed_name);
  const ListedTime time = unpack_listed_time(file.write_time, file.write_date);
  std::string line;
  if (format_ == FindFormat::kText) {
    line = name + "  ";
    append_grouped(file.size, &line);
    line += " bytes, ";
    append_shown_time(time, &line);
    line.push_back('\n');
    return line;
  }
  if (format_ == FindFormat::kCsv) {
    if (name.find_first_of(",\"\r\n") != std::string::npos) return "";
    line = name + "," + name + ",";
    append_number(file.size, &line);
    line.push_back(',');
    if (is_real_time(time)) append_iso_time(time, 'T', &line);
    line += has_host_paths_ ? ",\r\n" : "\r\n";
    return line;
  }
  append_json_string(name, &line);
  line.erase(0, 1);
  line += ",\"name\":";
  append_json_string(name, &line);
  line += ",\"size\":";
  append_number(file.size, &line);
  line += ",\"time\":";
  append_json_time(time, is_real_time(time), &line);
  line += has_host_paths_ ? ",\"host_path\":null}\n" : "}\n";
  return line;
}

void AnswerWriter::end_listing(const Tally& tally) {
  if (format_ != FindFormat::kText) return;
  write_output("  " + count_text(tally.lines, "line", "lines") + ", total " + total_text(tally.total) + "\n");
}

void AnswerWriter::end(const std::vector<std::pair<std::string, Tally>>& volumes, const Tally& all,
                       std::uint64_t listings) {
  if (format_ != FindFormat::kText || all.lines == 0) return;
  std::string text = "\n";
  for (const auto& [volume, tally] : volumes)
    text += host(volume) + ": " + count_text(tally.lines, "line", "lines") + ", total " + total_text(tally.total) + "\n";
  text += "All: " + count_text(all.lines, "line", "lines") + " in " + count_text(listings, "listing", "listings") +
          " of " + count_text(volumes.size(), "volume", "volumes") + ", total " + total_text(all.total) + "\n";
  write_output(text);
}

// ---- Finding ----

// The host path and names of a directory where its listing came with them.
struct HostNames {
  std::string path;
  std::vector<std::string> names;
};

class HostNameCache {
 public:
  explicit HostNameCache(const Catalog& catalog)
      : catalog_(catalog), row_(catalog, "SELECT path, names FROM host_names WHERE id = ?1") {}
  const HostNames& of(std::uint32_t id);

 private:
  const Catalog& catalog_;
  Statement row_;
  std::unordered_map<std::uint32_t, HostNames> known_;
};

const HostNames& HostNameCache::of(std::uint32_t id) {
  const auto known = known_.find(id);
  if (known != known_.end()) return known->second;
  if (known_.size() > 4096) known_.clear();
  HostNames& names = known_[id];
  row_.bind(1, id);
  if (!row_.step()) fail_with_trouble("%s: host names are missing (run kestu-catalog check)", catalog_.path().c_str());
  names.path = row_.blob(0);
  const std::string_view blob = row_.blob(1);
  std::size_t at = 0;
  std::uint64_t length = 0;
  while (at < blob.size() && read_varint(blob, &at, &length) && length <= blob.size() - at) {
    names.names.emplace_back(blob.substr(at, length));
    at += length;
  }
  row_.reset();
  return names;
}

std::string host_path_of(const HostNames& names, std::uint32_t file) {
  if (file >= names.names.size()) return names.path;
  return names.path.empty() ? names.names[file] : names.path + "/" + names.names[file];
}

class ListingSearch {
 public:
  ListingSearch(const Catalog& catalog, Matcher* matcher, AnswerWriter* writer, bool is_text);
  Tally search(const CatalogListing& listing, Tally* volume, Tally* all);

 private:
  // The directory a file row is of, what its rows share made when first needed.
  struct DirectoryRows {
    std::uint32_t path = 0;
    const HostNames* names = nullptr;
    const std::string* prefix = nullptr;  // that rows can be joined to; null for none
    bool is_prefix_made = false;
  };

  ChunkMatches& chunk_matches(std::uint32_t chunk);
  void match_chunks_first(const LayoutReader& layout);
  void begin_listing(const CatalogListing& listing);
  bool matches_raw_header();
  void match_header(const CatalogListing& listing, std::size_t index, std::uint32_t path, const Tallies& tally);
  void match_files(const CatalogListing& listing, std::size_t index, std::uint32_t path, const Tallies& tally);
  void match_in_numbers(std::uint32_t chunk, std::uint32_t first_number, const ChunkMatches& matches);
  void forget_unused();
  const std::string* prefix_of(const CatalogListing& listing, std::uint32_t path);
  void write_file(const CatalogListing& listing, DirectoryRows* rows, MatchPool* pool, std::size_t file,
                  std::uint32_t place, const Tallies& tally);
  void match_tail(const CatalogListing& listing, const std::string& tail, const Tallies& tally);

  const Catalog& catalog_;
  Matcher& matcher_;
  AnswerWriter& writer_;
  bool is_text_;
  PathTable paths_;
  ListingBodies bodies_;
  HostNameCache hosts_;
  Statement chunk_;
  Statement chunk_range_;
  IdMap<ChunkMatches> chunks_;
  MatchPool pool_;  // of chunks_
  std::vector<std::uint32_t> missing_;  // chunks the listing at hand needs that are not kept
  IdMap<std::string> text_prefixes_;  // of directories, by path, for text
  IdMap<bool> path_holds_mask_;       // whether a path as its header shows it holds the mask
  std::uint64_t listing_number_ = 0;
  std::size_t most_chunks_used_ = 0;  // by a listing, as its directories name them
  std::size_t most_paths_used_ = 0;
  bool is_begun_ = false;
  StoredListing stored_;
  std::vector<std::size_t> hits_;               // where the listing has chunks the index names
  std::vector<std::uint32_t> directory_chunks_;  // of the directory at hand
  std::size_t totals_at_ = 0;    // how far the listing's totals are read
  std::size_t totals_read_ = 0;  // for how many directories
  ListingDirectory totals_;      // the totals last read
  std::size_t next_raw_header_ = 0;
  std::string header_;
  std::string prefix_;
  std::string dos_path_;
  std::vector<ListedNumber> numbers_;
  ChunkMatches numbered_;  // a chunk's lines matched in their numbers too
  MatchPool numbered_pool_;
};

ListingSearch::ListingSearch(const Catalog& catalog, Matcher* matcher, AnswerWriter* writer, bool is_text)
    : catalog_(catalog),
      matcher_(*matcher),
      writer_(*writer),
      is_text_(is_text),
      paths_(catalog),
      bodies_(catalog),
      hosts_(catalog),
      chunk_(catalog, "SELECT data FROM chunks WHERE id = ?1"),
      chunk_range_(catalog, "SELECT id, data FROM chunks WHERE id BETWEEN ?1 AND ?2") {
  for (auto& [id, matches] : matcher->take_matched_first(&pool_)) chunks_.insert(id) = matches;
}

ChunkMatches& ListingSearch::chunk_matches(std::uint32_t chunk) {
  if (ChunkMatches* known = chunks_.find(chunk)) {
    known->last_used = listing_number_;
    return *known;
  }
  ChunkMatches& matches = chunks_.insert(chunk);
  chunk_.bind(1, chunk);
  if (!chunk_.step()) fail_with_trouble("%s: a directory's files are missing (run kestu-catalog check)", catalog_.path().c_str());
  matcher_.match_chunk_or_fail(chunk_.blob(0), &matches, &pool_);
  chunk_.reset();
  matches.last_used = listing_number_;
  return matches;
}

// Reads and matches the chunks the listing needs that are not kept, before
// its directories: a listing's chunks are mostly runs of ids, read as runs.
void ListingSearch::match_chunks_first(const LayoutReader& layout) {
  missing_.clear();
  auto need = [this](std::uint32_t chunk) {
    if (chunks_.find(chunk) == nullptr) missing_.push_back(chunk);
  };
  if (matcher_.is_chunk_filter_used())
    for (const std::size_t hit : hits_) need(layout.chunk(hit));
  else
    for (std::size_t c = 0; c < layout.chunk_count(); ++c) need(layout.chunk(c));
  std::sort(missing_.begin(), missing_.end());
  missing_.erase(std::unique(missing_.begin(), missing_.end()), missing_.end());
  read_chunks(&chunk_range_, missing_, [this](std::uint32_t id, std::string_view data) {
    ChunkMatches& matches = chunks_.insert(id);
    matcher_.match_chunk_or_fail(data, &matches, &pool_);
    matches.last_used = listing_number_;
  });
}

// Lets the chunks this listing did not use go, and what they matched.
void ListingSearch::forget_unused() {
  MatchPool kept;
  chunks_.keep_if([this, &kept](ChunkMatches& matches) {
    if (matches.last_used != listing_number_) return false;
    const std::uint32_t first = static_cast<std::uint32_t>(kept.files.size());
    for (std::uint32_t f = 0; f < matches.matched_count; ++f) {
      MatchedFile file = pool_.files[matches.first_matched + f];
      const std::uint32_t name_at = static_cast<std::uint32_t>(kept.names.size());
      kept.names.append(pool_.names, file.name_at, file.name_length);
      file.name_at = name_at;
      const auto numbers = pool_.numbers.begin() + file.first_number;
      file.first_number = static_cast<std::uint32_t>(kept.numbers.size());
      kept.numbers.insert(kept.numbers.end(), numbers, numbers + file.number_count);
      if (file.suffix == MatchedFile::Suffix::kMade) {
        const std::uint32_t at = static_cast<std::uint32_t>(kept.suffixes.size());
        kept.suffixes.append(pool_.suffixes, file.suffix_at, file.suffix_length);
        file.suffix_at = at;
      }
      kept.files.push_back(std::move(file));
    }
    matches.first_matched = first;
    return true;
  });
  pool_ = std::move(kept);
}

void ListingSearch::begin_listing(const CatalogListing& listing) {
  if (!is_begun_) writer_.begin_listing(listing);
  is_begun_ = true;
}

void ListingSearch::match_header(const CatalogListing& listing, std::size_t index, std::uint32_t path,
                                 const Tallies& tally) {
  // The totals are read only as far as a header needs them.
  if (!stored_.has_totals) bodies_.read_stored_totals(listing.id, &stored_);
  while (totals_read_ <= index) {
    if (!read_totals(stored_.totals, &totals_at_, &totals_))
      fail_with_trouble("%s: a listing's totals are damaged (run kestu-catalog check)", catalog_.path().c_str());
    ++totals_read_;
  }
  numbers_.clear();
  if (next_raw_header_ < stored_.raw_headers.size() && stored_.raw_headers[next_raw_header_].first == index) {
    if (matcher_.match_text(stored_.raw_headers[next_raw_header_].second, &numbers_) == 0) return;
  } else {
    const std::string& display = paths_.display_path(path);
    char digits[kFileLineSize];
    const std::string_view total(digits, format_byte_total(digits, totals_.header_total));
    // A header read whole whose path lacks a mask without blanks can hold
    // it in its total alone.
    const std::size_t length = std::max<std::size_t>(display.size(), 12) + 2 + total.size();
    bool* holds = path_holds_mask_.find(path);
    if (holds == nullptr) {
      holds = &path_holds_mask_.insert(path);
      *holds = matcher_.holds(display);
    }
    if (!*holds && !matcher_.has_blank() && length <= kLinePieceChars) {
      if (matcher_.match_text(total, &numbers_) == 0) return;
    } else {
      make_header_line(display, paths_.depth(path), totals_.header_total, &header_);
      if (matcher_.match_text(header_, &numbers_) == 0) return;
    }
  }
  begin_listing(listing);
  AnswerRow row;
  row.kind = AnswerRow::kDirectory;
  row.dos_path = paths_.dos_path(path);
  row.name = paths_.depth(path) > 0 ? paths_.name(path) : std::string_view(kRootName);
  row.size = totals_.header_total;
  for (std::size_t i = 0; i < numbers_.size(); ++i) writer_.row(listing, row);
  tally.add(numbers_);
}

// The lines of a chunk whose first line is first_number in its directory,
// as matched where they stand, into numbered_: a line whose number may
// begin a match is matched whole, the others as the chunk's lines matched.
void ListingSearch::match_in_numbers(std::uint32_t chunk, std::uint32_t first_number, const ChunkMatches& matches) {
  numbered_ = ChunkMatches();
  numbered_pool_.files.clear();
  numbered_pool_.numbers.clear();
  numbered_pool_.names.clear();
  numbered_pool_.suffixes.clear();
  const std::vector<std::uint32_t>& numbers = matcher_.numbers_holding(first_number + matches.files);
  auto number = std::lower_bound(numbers.begin(), numbers.end(), first_number);
  auto matched = pool_.files.begin() + matches.first_matched;
  const auto matched_end = matched + matches.matched_count;
  chunk_.bind(1, chunk);
  if (!chunk_.step()) fail_with_trouble("%s: a directory's files are missing (run kestu-catalog check)", catalog_.path().c_str());
  ContentReader reader(chunk_.blob(0));
  ContentFile file;
  char text[kLineTextSize];
  for (std::uint32_t index = 0; reader.next(&file); ++index) {
    const bool is_numbered = number != numbers.end() && *number == first_number + index;
    if (is_numbered) ++number;
    const bool is_matched = matched != matched_end && matched->index == index;
    numbers_.clear();
    if (is_matched) {
      numbers_.assign(pool_.numbers.begin() + matched->first_number,
                      pool_.numbers.begin() + matched->first_number + matched->number_count);
      ++matched;
    }
    if (is_numbered && !file.has_line) {
      numbers_.clear();
      matcher_.match_text(file_line_text(file, first_number + index, text), &numbers_);
    }
    if (!numbers_.empty()) Matcher::add_match(file, index, numbers_, &numbered_, &numbered_pool_);
  }
  chunk_.reset();
}

// The head of the rows of a directory's files, where they can be joined to it.
const std::string* ListingSearch::prefix_of(const CatalogListing& listing, std::uint32_t path) {
  if (!is_text_) return writer_.directory_prefix(listing, paths_.dos_path(path), &prefix_) ? &prefix_ : nullptr;
  if (const std::string* known = text_prefixes_.find(path)) return known;
  std::string& prefix = text_prefixes_.insert(path);
  writer_.directory_prefix(listing, paths_.dos_path(path), &prefix);
  return &prefix;
}

void ListingSearch::write_file(const CatalogListing& listing, DirectoryRows* rows, MatchPool* pool,
                               std::size_t file_at, std::uint32_t place, const Tallies& tally) {
  MatchedFile* file = &pool->files[file_at];
  const ListedNumber* numbers = pool->numbers.data();
  std::string* suffixes = &pool->suffixes;
  // The rows of a file share what they can: all but the path's head.
  if (rows->names == nullptr) {
    if (!rows->is_prefix_made) rows->prefix = prefix_of(listing, rows->path);
    rows->is_prefix_made = true;
    if (rows->prefix != nullptr && file->suffix == MatchedFile::Suffix::kNotMade) {
      const std::string suffix = writer_.file_suffix(*file, pool->name_of(*file));
      file->suffix = suffix.empty() ? MatchedFile::Suffix::kNotJoined : MatchedFile::Suffix::kMade;
      file->suffix_at = static_cast<std::uint32_t>(suffixes->size());
      file->suffix_length = static_cast<std::uint32_t>(suffix.size());
      suffixes->append(suffix);
    }
    if (rows->prefix != nullptr && file->suffix == MatchedFile::Suffix::kMade) {
      const std::string_view suffix = std::string_view(*suffixes).substr(file->suffix_at, file->suffix_length);
      begin_listing(listing);
      for (std::uint32_t i = 0; i < file->number_count; ++i) {
        write_output(*rows->prefix);
        write_output(suffix);
      }
      tally.add(numbers + file->first_number, file->number_count);
      return;
    }
  }
  std::string host_path;
  if (rows->names != nullptr) host_path = host_path_of(*rows->names, place);
  if (matcher_.is_host_search() && !matcher_.matches_host(host_path)) return;
  dos_path_ = paths_.dos_path(rows->path);
  if (dos_path_.back() != '\\') dos_path_.push_back('\\');
  dos_path_ += pool->name_of(*file);
  begin_listing(listing);
  AnswerRow row;
  row.dos_path = dos_path_;
  row.name = pool->name_of(*file);
  row.size = file->size;
  row.write_time = file->write_time;
  row.write_date = file->write_date;
  row.has_host_path = rows->names != nullptr;
  row.host_path = host_path;
  // Beside host names the total is of sizes, as with --name.
  if (matcher_.is_host_search()) {
    numbers_.assign(1, ListedNumber{static_cast<double>(file->size), file->size, true});
    writer_.row(listing, row);
    tally.add(numbers_);
    return;
  }
  for (std::uint32_t i = 0; i < file->number_count; ++i) writer_.row(listing, row);
  tally.add(numbers + file->first_number, file->number_count);
}

// The files of the directory's chunks at hand: all of them, or those the
// index names, where no line's place matters.
void ListingSearch::match_files(const CatalogListing& listing, std::size_t index, std::uint32_t path,
                                const Tallies& tally) {
  DirectoryRows rows;
  rows.path = path;
  const std::uint32_t host = stored_.host(index);
  if (host != 0) rows.names = &hosts_.of(host);
  std::uint32_t first_number = 1;
  for (const std::uint32_t chunk : directory_chunks_) {
    ChunkMatches& matches = chunk_matches(chunk);
    bool is_numbered = false;
    if (matcher_.may_match_in_numbers()) {
      const std::vector<std::uint32_t>& numbers = matcher_.numbers_holding(first_number + matches.files);
      const auto number = std::lower_bound(numbers.begin(), numbers.end(), first_number);
      is_numbered = number != numbers.end() && *number < first_number + matches.files;
    }
    if (is_numbered) match_in_numbers(chunk, first_number, matches);
    const ChunkMatches& lines = is_numbered ? numbered_ : matches;
    MatchPool& pool = is_numbered ? numbered_pool_ : pool_;
    for (std::size_t f = lines.first_matched; f < lines.first_matched + lines.matched_count; ++f)
      write_file(listing, &rows, &pool, f, first_number - 1 + pool.files[f].index, tally);
    first_number += matches.files;
  }
}

void ListingSearch::match_tail(const CatalogListing& listing, const std::string& tail, const Tallies& tally) {
  std::size_t start = 0;
  while (start < tail.size()) {
    std::size_t end = tail.find('\n', start);
    if (end == std::string::npos) end = tail.size();
    const std::string_view line = std::string_view(tail).substr(start, end - start);
    numbers_.clear();
    if (matcher_.match_text(line, &numbers_) > 0) {
      begin_listing(listing);
      AnswerRow row;
      row.kind = AnswerRow::kLine;
      row.name = line;
      for (std::size_t i = 0; i < numbers_.size(); ++i) writer_.row(listing, row);
      tally.add(numbers_);
    }
    start = end + 1;
  }
}

bool ListingSearch::matches_raw_header() {
  if (!matcher_.matches_headers()) return false;
  for (const auto& [directory, text] : stored_.raw_headers) {
    numbers_.clear();
    if (matcher_.match_text(text, &numbers_) > 0) return true;
  }
  return false;
}

Tally ListingSearch::search(const CatalogListing& listing, Tally* volume, Tally* all) {
  Tally listing_tally;
  const Tallies tally{&listing_tally, volume, all};
  ++listing_number_;
  is_begun_ = false;
  next_raw_header_ = 0;
  totals_at_ = totals_read_ = 0;
  // A listing none of whose directories can hold the mask is read for its
  // last lines alone.
  bool needs_directories = matcher_.may_match_directories();
  if (!needs_directories) {
    bodies_.read_ends(listing, &stored_);
    needs_directories = matches_raw_header();
  }
  if (needs_directories) {
    bodies_.read_stored(listing.id, &stored_, false);
    LayoutReader layout(stored_.layout);
    if (layout.damaged()) bodies_.fail_damaged(listing.id);
    // Filtered, the chunks the index names are looked for first: a listing
    // without any, and without a header that may hold the mask, is done.
    const bool is_filtered = matcher_.is_chunk_filter_used();
    hits_.clear();
    if (is_filtered)
      for (std::size_t c = 0; c < layout.chunk_count(); ++c)
        if (matcher_.may_hold(layout.chunk(c))) hits_.push_back(c);
    // Where no header can hold it, only the directories up to the last hit.
    const bool is_hits_only = is_filtered && !matcher_.may_match_headers() && stored_.raw_headers.empty();
    if (!is_filtered || !hits_.empty() || !is_hits_only) {
      match_chunks_first(layout);
      auto hit = hits_.begin();
      std::size_t first_chunk = 0;
      std::uint32_t path = 0;
      std::uint32_t chunk_count = 0;
      bool is_cut_short = false;
      for (std::size_t i = 0; i < stored_.directories; ++i) {
        if (!layout.next_directory(&path, &chunk_count)) bodies_.fail_damaged(listing.id);
        if (is_hits_only && (hit == hits_.end() || *hit >= first_chunk + chunk_count)) {
          if (hit == hits_.end()) {
            is_cut_short = true;
            break;
          }
          first_chunk += chunk_count;
          continue;
        }
        directory_chunks_.clear();
        if (is_filtered)
          for (; hit != hits_.end() && *hit < first_chunk + chunk_count; ++hit) directory_chunks_.push_back(layout.chunk(*hit));
        else
          for (std::size_t c = first_chunk; c < first_chunk + chunk_count; ++c) directory_chunks_.push_back(layout.chunk(c));
        first_chunk += chunk_count;
        const bool is_raw = next_raw_header_ < stored_.raw_headers.size() && stored_.raw_headers[next_raw_header_].first == i;
        if (!matcher_.is_host_search() || stored_.host(i) != 0) {
          if (matcher_.matches_headers() && (is_raw || matcher_.header_may_hold(path))) match_header(listing, i, path, tally);
          if (!directory_chunks_.empty()) match_files(listing, i, path, tally);
        }
        if (is_raw) ++next_raw_header_;
      }
      if (!is_cut_short && !layout.is_at_end()) bodies_.fail_damaged(listing.id);
    }
  }
  if (matcher_.matches_headers()) match_tail(listing, stored_.tail, tally);
  if (is_begun_) writer_.end_listing(listing_tally);
  // What this listing did not use goes when too much is kept.
  most_chunks_used_ = std::max<std::size_t>(most_chunks_used_, stored_.layout.empty() ? 0 : LayoutReader(stored_.layout).chunk_count());
  most_paths_used_ = std::max<std::size_t>(most_paths_used_, stored_.directories);
  if (chunks_.size() > std::max(kFewestKeptChunks, most_chunks_used_ + most_chunks_used_ / 2)) forget_unused();
  if (text_prefixes_.size() > std::max(kFewestKeptChunks, 2 * most_paths_used_)) text_prefixes_.clear();
  if (path_holds_mask_.size() > std::max(kFewestKeptChunks, 2 * most_paths_used_)) path_holds_mask_.clear();
  paths_.forget(most_paths_used_);
  return listing_tally;
}

}  // namespace

int find_in_catalog(const Catalog& catalog, const FindOptions& options) {
  const std::vector<CatalogListing> listings = catalog_listings(catalog, !options.every_listing, nullptr);
  bool has_host_paths = false;
  for (const CatalogListing& listing : listings) has_host_paths = has_host_paths || listing.has_host_names;
  Matcher matcher(catalog, options);
  AnswerWriter writer(options.format, has_host_paths);
  ListingSearch search(catalog, &matcher, &writer, options.format == FindFormat::kText);
  writer.begin();
  std::vector<std::pair<std::string, Tally>> volumes;
  Tally all;
  std::uint64_t listings_shown = 0;
  std::int64_t volume = -1;
  for (const CatalogListing& listing : listings) {
    if (listing.volume_id != volume) {
      if (!volumes.empty() && volumes.back().second.lines == 0) volumes.pop_back();
      volumes.emplace_back(listing.volume, Tally{});
    }
    volume = listing.volume_id;
    if (search.search(listing, &volumes.back().second, &all).lines > 0) ++listings_shown;
  }
  if (!volumes.empty() && volumes.back().second.lines == 0) volumes.pop_back();
  writer.end(volumes, all, listings_shown);
  return all.lines > 0 ? 0 : 1;
}
