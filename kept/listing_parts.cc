// A listing read in parts at once, in two passes over each part: the first
// counts its lines and file lines, so that each part knows where its files
// go; the second reads them there and keeps its headers. Between the parts
// the shape is checked where one ends and the next begins.
//
// Sections: the lines of a part; a part read; the parts put together.
#include "kept/listing_parts.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "base/dos_text_file.h"
#include "format/listing_format.h"
#include "kept/parts_at_once.h"
#include "kept/listing_fields.h"

// ---- The lines of a part ----

namespace {

// The longest line of the usual shape: a line the reader takes wherever it
// stands, as long as a header in the root may be.
constexpr std::size_t kLongestUsualLine = std::size_t{1} << 16;
// A listing read so must leave room in 32 bits for the offsets of its names
// and the indices of its files, and for what is added to them after.
constexpr std::uint64_t kLargestListing = std::uint64_t{1} << 31;
// A part reads in blocks of this much, which grow for a longer line: all
// parts' blocks are the reading's memory besides the listing's.
constexpr std::size_t kPartBlockSize = std::size_t{1} << 16;

enum class LineKind : std::uint8_t {
  kNone,    // before the first line of the listing
  kEmpty,
  kHeader,  // a line with a rule under it
  kRule,
  kFile,
  kGrandTotal,
  kOther,   // a line of no usual shape
};

bool is_rule(std::string_view line) { return line == kTopRule || line == kDeeperRule; }

// What a line is, the line after it known (none at the end).
LineKind kind_of(std::string_view line, const std::string_view* next) {
  if (line.empty()) return LineKind::kEmpty;
  if (next != nullptr && is_rule(*next)) return LineKind::kHeader;
  if (line[0] == kTopRule[0] && is_rule(line)) return LineKind::kRule;
  if (line[0] == kGrandTotalStart[0] && line.starts_with(kGrandTotalStart)) return LineKind::kGrandTotal;
  return LineKind::kFile;
}

// Whether a line of the kind may follow one of the kind before it in a
// listing of the usual shape.
bool may_follow(LineKind before, LineKind kind) {
  switch (kind) {
    case LineKind::kEmpty:
      return before != LineKind::kHeader;
    case LineKind::kHeader:
      return before != LineKind::kHeader && before != LineKind::kGrandTotal;
    case LineKind::kRule:
      return before == LineKind::kHeader;
    case LineKind::kFile:
      return before == LineKind::kRule || before == LineKind::kFile;
    case LineKind::kGrandTotal:
      return before == LineKind::kEmpty || before == LineKind::kRule || before == LineKind::kFile;
    case LineKind::kNone:
    case LineKind::kOther:
      return false;
  }
  return false;
}

// The lines that begin within the bytes of a part, each with the one after
// it (which may begin in the next part).
class PartLines {
 public:
  // The first line of a part is the first that begins at or after start.
  bool open(int handle, std::uint64_t start, std::uint64_t end) {
    end_ = end;
    if (!text_.open_at(handle, start == 0 ? 0 : start - 1, kPartBlockSize)) return false;
    if (start > 0) {
      std::string_view before;
      bool has_end = false;
      if (!text_.next_line(kLongestUsualLine, &before, &has_end)) return !text_.failed();
      // The last line of the file began before the part: it holds none.
      if (!has_end) return before.size() <= kLongestUsualLine;
    }
    first_offset_ = text_.offset();
    has_next_ = first_offset_ < end_ && read(&next_);
    return is_usual_;
  }

  std::uint64_t first_offset() const { return first_offset_; }

  // The next line, and the one after it unless it is the last of the file;
  // false after the part's last line, or at a line of no usual shape.
  bool next(std::string_view* line, const std::string_view** after) {
    if (!has_next_ || !is_usual_) return false;
    *line = next_;
    const std::uint64_t next_offset = text_.offset();
    is_in_part_ = next_offset < end_;
    has_next_ = read(&next_);
    *after = has_next_ ? &next_ : nullptr;
    if (!is_in_part_) has_next_ = false;
    return is_usual_;
  }

  // Whether the part was read to its end with every line of the usual shape
  // as far as lines go: none too long, no Ctrl-Z, no read error.
  bool is_read() const { return is_usual_ && !text_.failed() && !text_.is_ended_by_ctrl_z(); }

 private:
  bool read(std::string_view* line) {
    bool has_end = false;
    if (!text_.next_line(kLongestUsualLine, line, &has_end)) return false;
    if (!has_end && line->size() > kLongestUsualLine) is_usual_ = false;
    return true;
  }

  TextReader text_;
  std::uint64_t end_ = 0;
  std::uint64_t first_offset_ = 0;
  std::string_view next_;
  bool has_next_ = false;
  bool is_in_part_ = true;
  bool is_usual_ = true;
};

// ---- A part read ----

struct Part {
  std::uint64_t start;  // the bytes whose lines are the part's
  std::uint64_t end;
  bool is_usual = true;
  // The first pass.
  std::uint64_t first_offset = 0;  // where its first line begins
  std::uint64_t line_count = 0;
  std::uint64_t file_count = 0;
  std::uint64_t header_count = 0;
  LineKind first_kind = LineKind::kNone;
  LineKind last_kind = LineKind::kNone;
  bool has_grand_total = false;
  bool is_all_empty = true;
  // The second pass: where its lines go, and what it holds besides.
  std::uint64_t line_before = 0;  // the number of the line before its first
  std::uint32_t first_file = 0;
  std::uint64_t names_end = 0;  // the end of its room in Listing::names
  ListingPart read;
};

// The first pass: the part's lines counted, the shape checked as far as
// the part goes.
void count_part(int handle, Part* part) {
  PartLines lines;
  if (!lines.open(handle, part->start, part->end)) {
    part->is_usual = false;
    return;
  }
  part->first_offset = lines.first_offset();
  std::string_view line;
  const std::string_view* after = nullptr;
  LineKind before = LineKind::kNone;
  while (lines.next(&line, &after)) {
    const LineKind kind = kind_of(line, after);
    // Only empty lines may follow the grand total.
    if ((before != LineKind::kNone && !may_follow(before, kind)) || (part->has_grand_total && kind != LineKind::kEmpty)) {
      part->is_usual = false;
      return;
    }
    ++part->line_count;
    if (kind == LineKind::kFile) ++part->file_count;
    if (kind == LineKind::kHeader) ++part->header_count;
    if (kind == LineKind::kGrandTotal) part->has_grand_total = true;
    if (kind != LineKind::kEmpty) part->is_all_empty = false;
    if (part->first_kind == LineKind::kNone) part->first_kind = kind;
    before = kind;
  }
  part->last_kind = before;
  part->is_usual = lines.is_read();
}

// The second pass: each file line and header read into its place, with
// what ties them together as far as the part knows it.
class PartReader {
 public:
  PartReader(Listing* listing, Part* part) : listing_(listing), part_(part), read_(part->read) {}

  void run(int handle);

 private:
  bool take_file(std::string_view line);
  bool take_header(std::string_view line, bool is_deeper);
  bool check_parent(const UsualHeader& header, std::uint32_t depth);
  bool keep_name(std::string_view name, std::uint32_t* at, std::uint32_t* length);
  bool keep_text(std::string_view text, PartText* kept);

  Listing* listing_;
  Part* part_;
  ListingPart& read_;
  std::uint64_t line_number_ = 0;
  std::uint64_t name_at_ = 0;
  std::uint32_t file_index_ = 0;
  ListedDirectory* directory_ = nullptr;  // the last headed
  // The part's own line of directories: the path of the last headed, and
  // for each depth above it, where its ancestor's path ends in it.
  HostArray<char> chain_path_;
  std::uint32_t chain_depth_ = 0;        // of the first in chain_ends_
  HostArray<std::uint32_t> chain_ends_;  // empty before the part's first header
};

bool PartReader::keep_name(std::string_view name, std::uint32_t* at, std::uint32_t* length) {
  if (name_at_ + name.size() + 1 > part_->names_end) return false;
  char* names = listing_->names.data();
  std::memcpy(names + name_at_, name.data(), name.size());
  names[name_at_ + name.size()] = '\0';
  *at = static_cast<std::uint32_t>(name_at_);
  *length = static_cast<std::uint32_t>(name.size());
  name_at_ += name.size() + 1;
  return true;
}

bool PartReader::keep_text(std::string_view text, PartText* kept) {
  if (text.find('\0') != std::string_view::npos || read_.text.size() + text.size() > UINT32_MAX) return false;
  *kept = {static_cast<std::uint32_t>(read_.text.size()), static_cast<std::uint32_t>(text.size())};
  return read_.text.append(text.data(), text.size());
}

bool PartReader::take_file(std::string_view line) {
  UsualFileLine usual;
  if (!read_usual_file_line(line, &usual)) return false;
  ListedFile& file = listing_->files[file_index_];
  file.size = usual.size;
  file.number = static_cast<std::uint32_t>(usual.number);
  pack_listed_time(usual.time, &file.write_time, &file.write_date);
  if (!keep_name(usual.name, &file.name, &file.name_length)) return false;
  ++file_index_;
  if (directory_ == nullptr) {
    FileRun& run = read_.leading_files;
    if (run.count == 0) run = {line_number_, file_index_ - 1, 0, 0, file.number, 0};
    if (run.in_step == run.count && file.number == run.first_number + run.count) ++run.in_step;
    ++run.count;
    run.total += file.size;
    return true;
  }
  ++directory_->file_count;
  directory_->total += file.size;
  if (file.number != directory_->file_count) read_.header_flags.back() &= static_cast<std::uint8_t>(~kFilesInStep);
  return true;
}

// A deeper header's parent is the directory last headed at the depth
// above: its path must be the parent's path of the header. The part's
// first header's parent was headed before the part, for the reader to
// check; its path gives the ancestors below which the part's directories
// stand up to the next top one.
bool PartReader::check_parent(const UsualHeader& header, std::uint32_t depth) {
  const auto path_size = static_cast<std::uint32_t>(header.path.size());
  if (chain_ends_.empty() && depth >= 2) {
    read_.header_flags.back() |= kParentUnseen;
    if (!keep_text(header.parent_path, &read_.unseen_parent)) return false;
    chain_depth_ = 1;
    for (std::size_t end = 0; (end = header.path.find(kPathJoin, end)) != std::string_view::npos; end += 2)
      if (!chain_ends_.push_back(static_cast<std::uint32_t>(end))) return false;
    chain_path_.clear();
    return chain_path_.append(header.path.data(), header.path.size()) && chain_ends_.push_back(path_size);
  }
  const std::uint32_t above = std::max(depth, chain_depth_ + 1) - chain_depth_ - 1;  // the parent's place
  if (depth >= 2) {
    if (depth - 1 < chain_depth_ || above >= chain_ends_.size() ||
        std::string_view(chain_path_.data(), chain_ends_[above]) != header.parent_path)
      return false;
    chain_ends_.truncate(above + 1);
    chain_path_.truncate(chain_ends_[above]);
    return chain_path_.append(header.path.data() + chain_path_.size(), path_size - chain_path_.size()) &&
           chain_ends_.push_back(path_size);
  }
  // The root and the directories in it stand below no path.
  chain_depth_ = depth;
  chain_ends_.clear();
  chain_path_.clear();
  return chain_path_.append(header.path.data(), depth == 0 ? 0 : path_size) &&
         chain_ends_.push_back(depth == 0 ? 0 : path_size);
}

bool PartReader::take_header(std::string_view line, bool is_deeper) {
  UsualHeader usual;
  const std::uint32_t index = read_.first_directory + read_.directory_count;
  if (!read_usual_header(line, is_deeper, &usual)) return false;
  // The root's header comes first; every other top one is a directory in it.
  const bool is_root = index == 0;
  if (is_root && (is_deeper || usual.path != kRootName)) return false;
  const std::uint32_t depth = is_deeper ? usual.depth : is_root ? 0 : 1;
  ListedDirectory& directory = listing_->directories.data()[index];
  directory = ListedDirectory{};
  directory.header_total = usual.total;
  directory.line = line_number_;
  directory.depth = depth;
  directory.first_file = file_index_;
  if (!keep_name(usual.name, &directory.name, &directory.name_length) || !read_.header_flags.push_back(kFilesInStep) ||
      !check_parent(usual, depth))
    return false;
  ++read_.directory_count;
  directory_ = &directory;
  return true;
}

void PartReader::run(int handle) {
  PartLines lines;
  if (!lines.open(handle, part_->start, part_->end)) {
    part_->is_usual = false;
    return;
  }
  name_at_ = part_->first_offset;
  line_number_ = part_->line_before;
  file_index_ = part_->first_file;
  bool is_usual = read_.header_flags.reserve(part_->header_count);
  std::string_view line;
  const std::string_view* after = nullptr;
  while (is_usual && lines.next(&line, &after)) {
    ++line_number_;
    const LineKind kind = kind_of(line, after);
    if (kind == LineKind::kFile) {
      is_usual = take_file(line);
    } else if (kind == LineKind::kHeader) {
      is_usual = take_header(line, *after == kDeeperRule);
    } else if (kind == LineKind::kGrandTotal) {
      read_.has_grand_total = true;
      read_.grand_total_line = line_number_;
      is_usual = keep_text(line, &read_.grand_total);
    }
  }
  // The part's line of directories, for the parts after it.
  PartChain& last = read_.last_chain;
  last.first_depth = chain_depth_;
  is_usual = is_usual && keep_text(std::string_view(chain_path_.data(), chain_path_.size()), &last.path) &&
             last.ends.append(chain_ends_.data(), chain_ends_.size());
  part_->is_usual = is_usual && lines.is_read() && line_number_ == part_->line_before + part_->line_count &&
                    file_index_ == part_->first_file + part_->file_count &&
                    read_.directory_count == part_->header_count;
}

// ---- The parts put together ----

// Whether the parts, each usual in itself, join into a listing of the
// usual shape: each part's first line may follow the last line before it,
// and the grand total comes once, last.
bool do_parts_join(const std::vector<Part>& parts) {
  LineKind before = LineKind::kNone;
  bool has_grand_total = false;
  for (const Part& part : parts) {
    if (!part.is_usual || (has_grand_total && !part.is_all_empty)) return false;
    if (part.line_count == 0) continue;
    if (before == LineKind::kNone ? part.first_kind != LineKind::kEmpty && part.first_kind != LineKind::kHeader
                                  : !may_follow(before, part.first_kind))
      return false;
    has_grand_total = has_grand_total || part.has_grand_total;
    before = part.last_kind;
  }
  return has_grand_total && (before == LineKind::kGrandTotal || before == LineKind::kEmpty);
}

}  // namespace

bool read_listing_in_parts(int handle, std::uint64_t size, std::size_t part_count, Listing* listing,
                           ListingParts* parts) {
  if (size == 0 || size >= kLargestListing || part_count < 2) return false;
  std::vector<Part> in_parts(part_count);
  for (std::size_t i = 0; i < part_count; ++i) {
    in_parts[i].start = size * i / part_count;
    in_parts[i].end = size * (i + 1) / part_count;
  }
  run_parts_at_once(part_count, [&](std::size_t i) { count_part(handle, &in_parts[i]); });
  std::uint64_t line_before = 0;
  std::uint64_t file_count = 0;
  std::uint64_t directory_count = 0;
  for (std::size_t i = 0; i < part_count; ++i) {
    Part& part = in_parts[i];
    if (!part.is_usual) return false;
    part.line_before = line_before;
    part.first_file = static_cast<std::uint32_t>(file_count);
    part.read.first_directory = static_cast<std::uint32_t>(directory_count);
    part.names_end = i + 1 < part_count ? in_parts[i + 1].first_offset : size;
    line_before += part.line_count;
    file_count += part.file_count;
    directory_count += part.header_count;
  }
  if (!listing->files.resize_unfilled(file_count) || !listing->names.resize_unfilled(size) ||
      !listing->directories.reserve(directory_count))
    return false;
  run_parts_at_once(part_count, [&](std::size_t i) { PartReader(listing, &in_parts[i]).run(handle); });
  if (!do_parts_join(in_parts)) return false;
  parts->line_count = line_before;
  parts->parts.reserve(part_count);
  for (Part& part : in_parts) parts->parts.push_back(std::move(part.read));
  return true;
}
