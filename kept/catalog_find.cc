// find: the lines of the catalogue's listings that hold a mask, as the
// sub-listing of each listing shows them and with its totals, grouped by
// volume and listing.
//
// A listing's lines are its directories' headers, their rules, their file
// lines and the lines after the last file line (the grand total). The
// sub-listing matches every one; find shows the file lines, the headers
// and the last lines that hold the mask, and leaves out the rules, which
// hold no number and add nothing. A directory's file lines are matched
// once however many listings hold them, and only those the name index
// says may hold the mask, where the mask can only match within a name.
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

// A matching file line of a directory's content.
struct MatchedFile {
  std::uint32_t index = 0;  // its place in the content
  std::string name;
  std::uint64_t size = 0;
  std::uint16_t write_time = 0;
  std::uint16_t write_date = 0;
  std::vector<ListedNumber> numbers;  // one a piece that holds the mask
  std::string suffix;                 // its row from its name on, once written
};

using ContentMatches = std::vector<MatchedFile>;

// Matched contents kept for the listings after, up to a bound: many
// listings of a volume share most of their directories.
constexpr std::size_t kMostRememberedFiles = 1 << 20;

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

class Matcher {
 public:
  Matcher(const Catalog& catalog, const FindOptions& options, const PathTable& paths);

  bool matches_headers() const { return !options_.name_only && options_.host == nullptr; }
  bool may_hold(std::uint32_t content) const;
  bool header_may_hold(std::uint32_t path) const;
  ContentMatches& content_matches(std::uint32_t content);
  int match_text(std::string_view line, std::vector<ListedNumber>* numbers) const {
    return match_line(line, mask_, numbers);
  }
  bool matches_host(std::string_view host_path) const {
    return ascii_lower(host_path).find(host_text_) != std::string::npos;
  }
  bool has_mask() const { return !mask_.empty(); }
  bool is_host_search() const { return options_.host != nullptr; }

 private:
  void match_content(std::string_view data, ContentMatches* matches) const;

  const Catalog& catalog_;
  const FindOptions& options_;
  std::string mask_;       // code page 437, upper-cased as the sub-listing has it
  std::string host_text_;  // lower-cased
  bool is_content_index_used_ = false;
  std::vector<bool> candidate_contents_;
  bool is_path_filter_used_ = false;
  std::vector<bool> candidate_paths_;  // whose header may hold the mask, where the filter is used
  std::unordered_map<std::uint32_t, ContentMatches> remembered_;
  std::size_t remembered_files_ = 0;
  Statement content_;
};

Matcher::Matcher(const Catalog& catalog, const FindOptions& options, const PathTable& paths)
    : catalog_(catalog), options_(options), content_(catalog, "SELECT data FROM contents WHERE id = ?1") {
  if (options.mask != nullptr) mask_ = sublisting_mask(options.mask);
  if (options.host != nullptr) host_text_ = ascii_lower(options.host);
  if (mask_.empty()) return;
  // Where the mask can only fall within a name, the names index says which
  // contents may hold it; a mask that may fall on a number, a time or
  // across the tabs is matched against every line.
  const bool has_tab = mask_.find('\t') != std::string::npos;
  const std::string within_name = options.name_only ? mask_ : trim_right(mask_);
  if ((options.name_only || (!has_tab && !can_match_outside_name(mask_))) && within_name.size() >= 3) {
    is_content_index_used_ = true;
    for (const std::uint32_t id : contents_holding(catalog, within_name)) {
      if (id >= candidate_contents_.size()) candidate_contents_.resize(id + 1);
      candidate_contents_[id] = true;
    }
  }
  // Likewise a header's path must hold a mask that cannot fall on its total.
  if (!has_tab && !can_match_outside_path(mask_)) {
    is_path_filter_used_ = true;
    const std::string within_path = trim_right(mask_);
    candidate_paths_.assign(paths.size(), false);
    for (std::uint32_t id = 0; id < paths.size(); ++id)
      candidate_paths_[id] = paths.has(id) && paths.display_path(id).find(within_path) != std::string::npos;
  }
}

bool Matcher::may_hold(std::uint32_t content) const {
  return !is_content_index_used_ || (content < candidate_contents_.size() && candidate_contents_[content]);
}

bool Matcher::header_may_hold(std::uint32_t path) const {
  return matches_headers() && (!is_path_filter_used_ || (path < candidate_paths_.size() && candidate_paths_[path]));
}

void Matcher::match_content(std::string_view data, ContentMatches* matches) const {
  ContentReader reader(data);
  ContentFile file;
  char text[kLineTextSize];
  std::vector<ListedNumber> numbers;
  for (std::uint32_t index = 0; reader.next(&file); ++index) {
    numbers.clear();
    if (options_.name_only) {
      if (file.name.find(mask_) == std::string_view::npos) continue;
      numbers.push_back({static_cast<double>(file.size), file.size, true});
    } else if (mask_.empty()) {
      numbers.push_back({static_cast<double>(file.size), file.size, true});
    } else {
      // A mask that falls within the name holds nowhere else on a line
      // whose name lacks it.
      if (is_content_index_used_ && file.name.find(std::string_view(mask_).substr(0, trim_right(mask_).size())) ==
                                        std::string_view::npos)
        continue;
      if (match_line(file_line_text(file, index + 1, text), mask_, &numbers) == 0) continue;
    }
    MatchedFile matched;
    matched.index = index;
    matched.name = file.name;
    matched.size = file.size;
    matched.write_time = file.write_time;
    matched.write_date = file.write_date;
    matched.numbers = numbers;
    matches->push_back(std::move(matched));
  }
  if (reader.damaged()) fail_with_trouble("%s: a directory's files are damaged (run kestu-catalog check)", catalog_.path().c_str());
}

ContentMatches& Matcher::content_matches(std::uint32_t content) {
  const auto known = remembered_.find(content);
  if (known != remembered_.end()) return known->second;
  if (remembered_files_ > kMostRememberedFiles) {
    remembered_.clear();
    remembered_files_ = 0;
  }
  ContentMatches& matches = remembered_[content];
  content_.bind(1, content);
  if (!content_.step()) fail_with_trouble("%s: a directory's files are missing (run kestu-catalog check)", catalog_.path().c_str());
  match_content(content_.blob(0), &matches);
  content_.reset();
  remembered_files_ += matches.size() + 1;
  return matches;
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
  bool has_time = false;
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
  void add(const std::vector<ListedNumber>& numbers) const {
    for (Tally* tally : {listing, volume, all}) {
      tally->lines += numbers.size();
      for (const ListedNumber& number : numbers) tally->total.add(number);
    }
  }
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
  std::string file_suffix(const MatchedFile& file) const;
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
        if (is_real_time(time))
          append_iso_time(time, ' ', &line);
        else
          append_listing_time(time, &line);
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
    if (has_time) {
      line.push_back('"');
      append_iso_time(time, 'T', &line);
      line.push_back('"');
    } else {
      line += "null";
    }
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

std::string AnswerWriter::file_suffix(const MatchedFile& file) const {
  const std::string name = utf8(file.name);
  const ListedTime time = unpack_listed_time(file.write_time, file.write_date);
  std::string line;
  if (format_ == FindFormat::kText) {
    line = name + "  ";
    append_grouped(file.size, &line);
    line += " bytes, ";
    if (is_real_time(time))
      append_iso_time(time, ' ', &line);
    else
      append_listing_time(time, &line);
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
  if (is_real_time(time)) {
    line.push_back('"');
    append_iso_time(time, 'T', &line);
    line.push_back('"');
  } else {
    line += "null";
  }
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
  ListingSearch(const Catalog& catalog, Matcher* matcher, const PathTable& paths, AnswerWriter* writer)
      : matcher_(*matcher), paths_(paths), writer_(*writer), hosts_(catalog), catalog_(catalog) {}
  Tally search(const CatalogListing& listing, Tally* volume, Tally* all);

 private:
  void match_header(const CatalogListing& listing, const ListingBody& body, std::size_t index,
                    const std::string& dos_path, const Tallies& tally);
  void match_files(const CatalogListing& listing, const ListingDirectory& directory, std::string* dos_path,
                   const Tallies& tally);
  void match_tail(const CatalogListing& listing, const std::string& tail, const Tallies& tally);

  Matcher& matcher_;
  const PathTable& paths_;
  AnswerWriter& writer_;
  HostNameCache hosts_;
  const Catalog& catalog_;
  bool is_begun_ = false;
  ListingBody body_;
  std::size_t totals_at_ = 0;  // how far body_'s totals are read
  std::size_t totals_read_ = 0;  // for how many directories
  std::string prefix_;
  std::size_t next_raw_header_ = 0;
  std::vector<ListedNumber> numbers_;
};

void ListingSearch::match_header(const CatalogListing& listing, const ListingBody& body, std::size_t index,
                                 const std::string& dos_path, const Tallies& tally) {
  ListingDirectory directory = body.directories[index];
  // The totals are read only as far as a header needs them.
  while (totals_read_ <= index) {
    if (!read_totals(body.totals, &totals_at_, &directory))
      fail_with_trouble("%s: a listing's totals are damaged (run kestu-catalog check)", catalog_.path().c_str());
    ++totals_read_;
  }
  std::string text;
  if (next_raw_header_ < body.raw_headers.size() && body.raw_headers[next_raw_header_].first == index)
    text = body.raw_headers[next_raw_header_++].second;
  else
    text = header_line_text(paths_.display_path(directory.path), paths_.depth(directory.path), directory.header_total);
  numbers_.clear();
  if (matcher_.match_text(text, &numbers_) == 0) return;
  if (!is_begun_) writer_.begin_listing(listing);
  is_begun_ = true;
  AnswerRow row;
  row.kind = AnswerRow::kDirectory;
  row.dos_path = dos_path;
  row.name = directory.path != 0 && paths_.depth(directory.path) > 0 ? paths_.name(directory.path) : std::string_view(kRootName);
  row.size = directory.header_total;
  for (std::size_t i = 0; i < numbers_.size(); ++i) writer_.row(listing, row);
  tally.add(numbers_);
}

void ListingSearch::match_files(const CatalogListing& listing, const ListingDirectory& directory,
                                std::string* dos_path, const Tallies& tally) {
  if (!matcher_.may_hold(directory.content)) return;
  const HostNames* names = directory.host != 0 ? &hosts_.of(directory.host) : nullptr;
  if (matcher_.has_mask() || names != nullptr) {
    ContentMatches& matches = matcher_.content_matches(directory.content);
    if (matches.empty()) return;
    // The rows of a file share what they can: all but the path's head.
    if (names == nullptr && writer_.directory_prefix(listing, *dos_path, &prefix_)) {
      bool is_joined = true;
      for (MatchedFile& file : matches) {
        if (file.suffix.empty()) file.suffix = writer_.file_suffix(file);
        is_joined = is_joined && !file.suffix.empty();
      }
      if (is_joined) {
        if (!is_begun_) writer_.begin_listing(listing);
        is_begun_ = true;
        for (const MatchedFile& file : matches) {
          for (std::size_t i = 0; i < file.numbers.size(); ++i) {
            write_output(prefix_);
            write_output(file.suffix);
          }
          tally.add(file.numbers);
        }
        return;
      }
    }
    const std::size_t directory_length = dos_path->size();
    if (dos_path->back() != '\\') dos_path->push_back('\\');
    const std::size_t path_length = dos_path->size();
    std::string host_path;
    for (const MatchedFile& file : matches) {
      if (names != nullptr) host_path = host_path_of(*names, file.index);
      if (matcher_.is_host_search() && !matcher_.matches_host(host_path)) continue;
      dos_path->resize(path_length);
      dos_path->append(file.name);
      if (!is_begun_) writer_.begin_listing(listing);
      is_begun_ = true;
      AnswerRow row;
      row.dos_path = *dos_path;
      row.name = file.name;
      row.size = file.size;
      row.write_time = file.write_time;
      row.write_date = file.write_date;
      row.has_host_path = names != nullptr;
      row.host_path = host_path;
      // Beside host names the total is of sizes, as with --name.
      if (matcher_.is_host_search()) {
        numbers_.assign(1, ListedNumber{static_cast<double>(file.size), file.size, true});
        writer_.row(listing, row);
        tally.add(numbers_);
        continue;
      }
      for (std::size_t i = 0; i < file.numbers.size(); ++i) writer_.row(listing, row);
      tally.add(file.numbers);
    }
    dos_path->resize(directory_length);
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
      if (!is_begun_) writer_.begin_listing(listing);
      is_begun_ = true;
      AnswerRow row;
      row.kind = AnswerRow::kLine;
      row.name = line;
      for (std::size_t i = 0; i < numbers_.size(); ++i) writer_.row(listing, row);
      tally.add(numbers_);
    }
    start = end + 1;
  }
}

Tally ListingSearch::search(const CatalogListing& listing, Tally* volume, Tally* all) {
  Tally listing_tally;
  const Tallies tally{&listing_tally, volume, all};
  is_begun_ = false;
  next_raw_header_ = 0;
  totals_at_ = totals_read_ = 0;
  read_listing_body(catalog_, listing.id, &body_, false);
  std::string dos_path;
  for (std::size_t i = 0; i < body_.directories.size(); ++i) {
    const ListingDirectory& directory = body_.directories[i];
    if (!paths_.has(directory.path))
      fail_with_trouble("%s: a listing's directory path is missing (run kestu-catalog check)", catalog_.path().c_str());
    if (matcher_.is_host_search() && directory.host == 0) continue;
    const bool wants_header = matcher_.matches_headers() && matcher_.header_may_hold(directory.path);
    const bool wants_files = matcher_.may_hold(directory.content);
    if (!wants_header && !wants_files) continue;
    dos_path.assign(paths_.dos_path(directory.path));
    if (wants_header) match_header(listing, body_, i, dos_path, tally);
    // A raw header not matched still takes its place.
    while (next_raw_header_ < body_.raw_headers.size() && body_.raw_headers[next_raw_header_].first <= i) ++next_raw_header_;
    if (wants_files) match_files(listing, directory, &dos_path, tally);
  }
  if (matcher_.matches_headers()) match_tail(listing, body_.tail, tally);
  if (is_begun_) writer_.end_listing(listing_tally);
  return listing_tally;
}

}  // namespace

int find_in_catalog(const Catalog& catalog, const FindOptions& options) {
  const std::vector<CatalogListing> listings = catalog_listings(catalog, !options.every_listing, nullptr);
  bool has_host_paths = false;
  for (const CatalogListing& listing : listings) has_host_paths = has_host_paths || listing.has_host_names;
  PathTable paths;
  paths.load(catalog);
  Matcher matcher(catalog, options, paths);
  AnswerWriter writer(options.format, has_host_paths);
  ListingSearch search(catalog, &matcher, paths, &writer);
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
