// A names file read in parts at once, in two passes over each part: the
// first counts its records, so that each part knows which entries of the
// listing its records are; the second reads each into its place, and
// checks each directory's path against its parent's where the part holds
// the parent. What the parts could not check is checked where they join.
//
// Sections: the lines of a part; a part read; the parts put together.
#include "kept/names_parts.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/growing_array.h"
#include "kept/names_fields.h"
#include "kept/parts_at_once.h"

// ---- The lines of a part ----

namespace {

// A line no listing's names file holds so long is for the line by line
// reading: how long a line may be depends on its entry's depth.
constexpr std::size_t kLongestPartLine = kNamesRoomForNumbers + kNamesRoomPerName;
constexpr std::size_t kBlockSize = std::size_t{1} << 16;  // a part's, which holds its longest line
// Names files read so must leave room in 32 bits for the offsets of their names.
constexpr std::uint64_t kLargestNamesFile = std::uint64_t{1} << 31;
constexpr std::string_view kDirectoryStart = "D\t";
constexpr std::string_view kFileStart = "F\t";
constexpr std::string_view kEndStart = "END\t";

// The lines that begin within the bytes of a part, each ended by a LF, read
// at offsets of the part's own.
class PartLines {
 public:
  // The first line of a part is the first that begins at or after start.
  bool open(int handle, std::uint64_t start, std::uint64_t end) {
    handle_ = handle;
    end_ = end;
    read_at_ = block_offset_ = start == 0 ? 0 : start - 1;
    if (!block_.resize_unfilled(kBlockSize)) return false;
    if (start > 0) {
      std::string_view before;
      if (!next_line(&before) && is_usual_) pos_ = len_;  // the last line began before the part
    }
    first_offset_ = offset();
    return is_usual_;
  }

  std::uint64_t first_offset() const { return first_offset_; }
  std::uint64_t offset() const { return block_offset_ + pos_; }

  // The next line that begins in the part, without its LF; false after the
  // last, or at a line of no usual shape (is_usual then says so).
  bool next(std::string_view* line) { return offset() < end_ && next_line(line); }
  bool is_usual() const { return is_usual_; }

 private:
  bool next_line(std::string_view* line) {
    for (;;) {
      const char* start = block_.data() + pos_;
      const std::size_t held = len_ - pos_;
      if (const void* lf = std::memchr(start, '\n', std::min(held, kLongestPartLine + 1))) {
        const auto length = static_cast<std::size_t>(static_cast<const char*>(lf) - start);
        *line = std::string_view(start, length);
        pos_ += length + 1;
        return true;
      }
      // A line cut off at the end, or one longer than any usual.
      if (held > kLongestPartLine || (is_at_end_ && held > 0)) is_usual_ = false;
      if (held > kLongestPartLine || is_at_end_ || !fill()) return false;
    }
  }

  bool fill() {
    const std::size_t kept = len_ - pos_;
    std::memmove(block_.data(), block_.data() + pos_, kept);
    block_offset_ += pos_;
    pos_ = 0;
    len_ = kept;
    ssize_t got = 0;
    do got = pread(handle_, block_.data() + len_, kBlockSize - len_, static_cast<off_t>(read_at_));
    while (got < 0 && errno == EINTR);
    if (got < 0) is_usual_ = false;
    if (got <= 0) {
      is_at_end_ = true;
      return got == 0;
    }
    read_at_ += static_cast<std::uint64_t>(got);
    len_ += static_cast<std::size_t>(got);
    return true;
  }

  int handle_ = -1;
  std::uint64_t end_ = 0;
  std::uint64_t read_at_ = 0;
  std::uint64_t block_offset_ = 0;  // of block_[0], in the file
  std::uint64_t first_offset_ = 0;
  HostArray<char> block_;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  bool is_at_end_ = false;
  bool is_usual_ = true;
};

// ---- A part read ----

// A part's line of directories: the path of the deepest, and where each
// one's path ends in it, from first_depth down.
struct PartChain {
  std::string path;
  std::uint32_t first_depth = 0;
  HostArray<std::uint32_t> ends;
};

struct Part {
  std::uint64_t start;  // the bytes whose lines are the part's
  std::uint64_t end;
  bool is_usual = true;
  // The first pass.
  std::uint64_t first_offset = 0;
  std::uint64_t record_count = 0;
  bool has_version = false;  // the file's first line is the part's
  bool has_end = false;
  // The second pass.
  std::uint64_t first_record = 0;  // the index of its first record among all, in listing order
  std::uint64_t names_end = 0;     // the end of its room in ListingNames::names
  std::string end_line;
  // The path the parent of its first directory must have, read before the
  // part; none (depth 0) where its first is the root or in it.
  std::uint32_t unseen_depth = 0;
  std::string unseen_parent;
  PartChain last_chain;  // the line of directories the part ends in, for the parts after it
};

// The first pass: its records counted, its lines checked for their kind.
void count_part(int handle, Part* part) {
  PartLines lines;
  if (!lines.open(handle, part->start, part->end)) {
    part->is_usual = false;
    return;
  }
  part->first_offset = lines.first_offset();
  part->has_version = part->start == 0;
  bool is_first = part->has_version;
  std::string_view line;
  while (lines.next(&line)) {
    const bool is_record = line.starts_with(kDirectoryStart) || line.starts_with(kFileStart);
    // Only the file's first line is the version's, nothing follows the END.
    if (part->has_end || (!is_first && !is_record && !line.starts_with(kEndStart))) {
      part->is_usual = false;
      return;
    }
    if (is_record) ++part->record_count;
    if (!is_first && !is_record) part->has_end = true;
    is_first = false;
  }
  part->is_usual = lines.is_usual();
}

// The second pass, a part's records read into their places.
class PartReader {
 public:
  PartReader(const Listing& listing, ListingNames* names, Part* part)
      : listing_(listing), names_(names), part_(part) {}

  void run(int handle);

 private:
  bool take_version(std::string_view line);
  bool take_record(std::string_view line);
  bool take_directory(std::uint32_t directory, std::string_view host_path, std::string_view* name);
  bool keep_name(std::string_view name, std::uint32_t* at);

  const Listing& listing_;
  ListingNames* names_;
  Part* part_;
  std::uint64_t record_ = 0;
  std::uint32_t directory_ = 0;  // the directory the records are of, or before
  std::uint64_t name_at_ = 0;
  std::string room_;
  // The part's own line of directories: the path of the last read, and
  // for each depth above it, where its ancestor's path ends in it.
  PartChain chain_;
};

bool PartReader::keep_name(std::string_view name, std::uint32_t* at) {
  if (name_at_ + name.size() + 1 > part_->names_end) return false;
  char* names = names_->names.data();
  std::memcpy(names + name_at_, name.data(), name.size());
  names[name_at_ + name.size()] = '\0';
  *at = static_cast<std::uint32_t>(name_at_);
  name_at_ += name.size() + 1;
  return true;
}

bool PartReader::take_version(std::string_view line) {
  std::string_view fields[kMostNamesFields];
  std::size_t count = 0;
  std::uint64_t version = 0;
  return split_names_fields(line, fields, &count) && count == 2 && fields[0] == kNamesMagic &&
         read_names_decimal(fields[1], &version) && version != 0 && version <= kNamesVersion;
}

// A directory's host path is its parent's and one name more, as the line
// by line reading checks it. The part's first directory's parent was read
// before the part, for the parts' joining to check; its path gives the
// ancestors of the part's directories up to the next in the root.
bool PartReader::take_directory(std::uint32_t directory, std::string_view host_path, std::string_view* name) {
  const std::uint32_t depth = listing_.directories[directory].depth;
  PartChain& chain = chain_;
  if (depth <= 1) {
    // The root's path is none as a parent's, "." as its own.
    if (depth == 0 ? host_path != kNamesRootPath : !is_one_host_name(host_path)) return false;
    *name = depth == 0 ? kNamesRootPath : host_path;
    chain.first_depth = depth;
    chain.path.assign(depth == 0 ? std::string_view() : host_path);
    chain.ends.clear();
    return chain.ends.push_back(static_cast<std::uint32_t>(chain.path.size()));
  }
  const std::size_t slash = host_path.rfind(kHostPathSeparator);
  if (slash == std::string_view::npos || !is_one_host_name(host_path.substr(slash + 1))) return false;
  *name = host_path.substr(slash + 1);
  const std::string_view parent_path = host_path.substr(0, slash);
  if (chain.ends.empty()) {
    part_->unseen_depth = depth - 1;
    part_->unseen_parent.assign(parent_path);
    chain.first_depth = 1;
    for (std::size_t end = 0; (end = host_path.find(kHostPathSeparator, end)) != std::string_view::npos; ++end)
      if (!chain.ends.push_back(static_cast<std::uint32_t>(end))) return false;
    chain.path.assign(host_path);
    return chain.ends.size() == depth - 1 && chain.ends.push_back(static_cast<std::uint32_t>(host_path.size()));
  }
  const std::uint32_t above = depth - 1 - chain.first_depth;  // the parent's place
  if (depth - 1 < chain.first_depth || above >= chain.ends.size() ||
      std::string_view(chain.path).substr(0, chain.ends[above]) != parent_path)
    return false;
  chain.ends.truncate(above + 1);
  chain.path.assign(host_path);
  return chain.ends.push_back(static_cast<std::uint32_t>(host_path.size()));
}

// Each record is the listing's next entry: a directory, then its files.
bool PartReader::take_record(std::string_view line) {
  std::string_view fields[kMostNamesFields];
  std::size_t count = 0;
  if (!split_names_fields(line, fields, &count) || count != kMostNamesFields) return false;
  while (directory_ + 1 < listing_.directories.size() &&
         directory_ + 1 + std::uint64_t{listing_.directories[directory_ + 1].first_file} <= record_)
    ++directory_;
  const ListedDirectory& directory = listing_.directories[directory_];
  const std::uint64_t directory_record = directory_ + std::uint64_t{directory.first_file};
  const bool is_directory = record_ == directory_record;
  ++record_;
  HostEntry entry{};
  std::string_view host_text;
  if (fields[0] != (is_directory ? kDirectoryStart : kFileStart).substr(0, 1) ||
      !unescape_host_text(fields[1], &room_, &host_text) || !read_host_facts(fields + 2, &entry))
    return false;
  if (!is_directory) {
    const std::uint64_t file = directory.first_file + (record_ - 1 - directory_record - 1);
    if (!is_one_host_name(host_text) || !keep_name(host_text, &entry.name)) return false;
    names_->files[file] = entry;
    return true;
  }
  std::string_view name;
  if (!take_directory(directory_, host_text, &name) || !keep_name(name, &entry.name)) return false;
  names_->directories[directory_] = entry;
  return true;
}

void PartReader::run(int handle) {
  PartLines lines;
  if (!lines.open(handle, part_->start, part_->end)) {
    part_->is_usual = false;
    return;
  }
  record_ = part_->first_record;
  name_at_ = part_->first_offset;
  // The directory of the part's first record: the last whose own record comes at or before it.
  auto high = static_cast<std::uint32_t>(listing_.directories.size());
  while (high - directory_ > 1) {
    const std::uint32_t middle = directory_ + (high - directory_) / 2;
    if (middle + std::uint64_t{listing_.directories[middle].first_file} <= record_)
      directory_ = middle;
    else
      high = middle;
  }
  bool is_usual = true;
  bool is_first = part_->has_version;
  std::string_view line;
  while (is_usual && lines.next(&line)) {
    if (is_first)
      is_usual = take_version(line);
    else if (line.starts_with(kEndStart))
      part_->end_line.assign(line);
    else
      is_usual = take_record(line);
    is_first = false;
  }
  // The part's line of directories, for the parts after it.
  part_->last_chain.path = chain_.path;
  part_->last_chain.first_depth = chain_.first_depth;
  is_usual = is_usual && part_->last_chain.ends.append(chain_.ends.data(), chain_.ends.size());
  part_->is_usual = is_usual && lines.is_usual() && record_ == part_->first_record + part_->record_count;
}

// ---- The parts put together ----

// The END record, last of the file: its fields as the line by line reading
// reads them, its count of records the listing's.
bool take_end(std::string_view line, std::uint64_t record_count, NamesClaim* claim) {
  std::string_view fields[kMostNamesFields];
  std::size_t count = 0;
  std::uint64_t claimed_count = 0;
  return split_names_fields(line, fields, &count) && count == 4 && read_digest_hex(fields[1], &claim->digest) &&
         read_names_decimal(fields[2], &claim->length) && read_names_decimal(fields[3], &claimed_count) &&
         claimed_count == record_count;
}

// Whether the first directory of each part whose parent was read in a
// part before has the path of that parent: the last path read at the
// depth above.
bool do_paths_join(const std::vector<Part>& parts) {
  std::vector<std::string_view> paths;  // the last path read at each depth
  for (const Part& part : parts) {
    if (part.unseen_depth > 0 &&
        (part.unseen_depth >= paths.size() || paths[part.unseen_depth] != part.unseen_parent))
      return false;
    const PartChain& last = part.last_chain;
    if (last.ends.empty()) continue;
    paths.resize(last.first_depth);
    for (std::size_t i = 0; i < last.ends.size(); ++i) paths.push_back(std::string_view(last.path).substr(0, last.ends[i]));
  }
  return true;
}

}  // namespace

bool read_names_in_parts(int handle, std::uint64_t size, std::size_t part_count, const Listing& listing,
                         ListingNames* names, NamesClaim* claim) {
  if (size == 0 || size >= kLargestNamesFile || part_count < 2 || listing.directories.empty()) return false;
  std::vector<Part> parts(part_count);
  for (std::size_t i = 0; i < part_count; ++i) {
    parts[i].start = size * i / part_count;
    parts[i].end = size * (i + 1) / part_count;
  }
  run_parts_at_once(part_count, [&](std::size_t i) { count_part(handle, &parts[i]); });
  const std::uint64_t listed = listing.directories.size() + std::uint64_t{listing.files.size()};
  std::uint64_t records = 0;
  bool has_end = false;
  for (std::size_t i = 0; i < part_count; ++i) {
    Part& part = parts[i];
    // The END record last: no part after it holds a line.
    if (!part.is_usual || (has_end && part.first_offset < part.end)) return false;
    has_end = has_end || part.has_end;
    part.first_record = records;
    part.names_end = i + 1 < part_count ? parts[i + 1].first_offset : size;
    records += part.record_count;
  }
  if (!has_end || records != listed || !names->directories.resize_unfilled(listing.directories.size()) ||
      !names->files.resize_unfilled(listing.files.size()) || !names->names.resize_unfilled(size))
    return false;
  run_parts_at_once(part_count, [&](std::size_t i) { PartReader(listing, names, &parts[i]).run(handle); });
  std::size_t ends = 0;
  const Part* end_part = nullptr;
  for (const Part& part : parts) {
    if (!part.is_usual) return false;
    if (!part.end_line.empty()) {
      ++ends;
      end_part = &part;
    }
  }
  return ends == 1 && take_end(end_part->end_line, listed, claim) && do_paths_join(parts);
}
