// Reading the names file beside a listing: its lines, its records checked
// against the listing's directories and files one by one, its names
// unescaped, and the digest that says it belongs to the listing's bytes.
//
// Sections: names and paths; the lines of a names file; the fields; the
// parser; reading a listing with its names.
#include "kept/listing_names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/cp437.h"
#include "base/handle_io.h"
#include "kept/companion.h"

// ---- Names and paths ----

namespace {

constexpr char kHostPathSeparator = '/';

// Whether the host name's byte at at begins a character the names file
// holds as it is; *length is then its length.
bool is_kept_as_it_is(std::string_view text, std::size_t at, std::size_t* length) {
  char32_t code_point = 0;
  *length = decode_utf8(text.substr(at), &code_point);
  return *length > 0 && code_point >= 0x20 && code_point != 0x7F && code_point != '\\';
}

}  // namespace

std::string_view host_name(const ListingNames& names, std::uint32_t offset) {
  return names.names.data() + offset;
}

// The names are put in place from the end, each once, as a DOS path is.
void append_host_path(const Listing& listing, const ListingNames& names, std::uint32_t directory,
                      std::string* path) {
  std::size_t length = 0;
  for (std::uint32_t d = directory; listing.directories[d].parent != kNoDirectory; d = listing.directories[d].parent)
    length += 1 + host_name(names, names.directories[d].name).size();
  if (length == 0) {
    path->append(kNamesRootPath);
    return;
  }
  const std::size_t start = path->size();
  path->resize(start + length - 1);  // no separator before the first name
  std::size_t end = path->size();
  for (std::uint32_t d = directory; listing.directories[d].parent != kNoDirectory;
       d = listing.directories[d].parent) {
    const std::string_view name = host_name(names, names.directories[d].name);
    end -= name.size();
    name.copy(path->data() + end, name.size());
    if (end > start) (*path)[--end] = kHostPathSeparator;
  }
}

void append_host_file_path(const Listing& listing, const ListingNames& names, std::uint32_t directory,
                           std::uint32_t file, std::string* path) {
  if (listing.directories[directory].parent != kNoDirectory) {
    append_host_path(listing, names, directory, path);
    path->push_back(kHostPathSeparator);
  }
  path->append(host_name(names, names.files[file].name));
}

void append_escaped_host_name(std::string_view host_name, std::string* out) {
  const std::size_t at = out->size();
  out->resize(at + host_name.size() * kEscapedBytesPerByte);
  out->resize(at + escape_host_name(host_name, out->data() + at));
}

// ---- The lines of a names file ----

namespace {

// A Linux text file read line by line in large blocks, LF alone ending a
// line: a names file holds a line for every entry of a drive.
class NamesLines {
 public:
  explicit NamesLines(int handle) : handle_(handle) {}

  enum class Got { kLine, kLineWithoutEnd, kEnd, kTooLong, kReadError };

  // The next line, without its LF, in *line until the next call. A line of
  // more than longest bytes is kTooLong.
  Got next(std::size_t longest, std::string_view* line);
  int error_number() const { return error_number_; }

 private:
  bool fill();

  int handle_;
  char block_[1 << 16];
  std::size_t pos_ = 0;  // next unread byte in block_
  std::size_t len_ = 0;  // bytes held in block_
  bool at_end_ = false;
  int error_number_ = 0;
  std::string carried_;  // a line that began in an earlier block
};

bool NamesLines::fill() {
  if (at_end_) return false;
  const ssize_t got = read_retrying(handle_, block_, sizeof block_);
  if (got < 0) error_number_ = errno;
  if (got <= 0) {
    at_end_ = true;
    return false;
  }
  pos_ = 0;
  len_ = static_cast<std::size_t>(got);
  return true;
}

NamesLines::Got NamesLines::next(std::size_t longest, std::string_view* line) {
  carried_.clear();
  for (;;) {
    if (pos_ == len_ && !fill()) {
      if (error_number_ != 0) return Got::kReadError;
      if (carried_.empty()) return Got::kEnd;
      *line = carried_;
      return Got::kLineWithoutEnd;
    }
    const char* start = block_ + pos_;
    const std::size_t held = len_ - pos_;
    const auto* lf = static_cast<const char*>(std::memchr(start, '\n', held));
    const std::size_t taken = lf == nullptr ? held : static_cast<std::size_t>(lf - start);
    if (carried_.size() + taken > longest) return Got::kTooLong;
    pos_ += lf == nullptr ? taken : taken + 1;
    if (lf != nullptr && carried_.empty()) {
      *line = std::string_view(start, taken);
      return Got::kLine;
    }
    carried_.append(start, taken);
    if (lf != nullptr) {
      *line = carried_;
      return Got::kLine;
    }
  }
}

// ---- The fields ----

constexpr char kFieldSeparator = '\t';
constexpr std::size_t kMostFields = 6;
constexpr std::size_t kDigestHexSize = 2 * kSha256Size;
constexpr char kDeviceInodeSeparator = ':';
constexpr std::size_t kNanosecondDigits = 9;
// A line holds its numbers in under 256 bytes, and a host name in at most
// four bytes for each of its own: 255 bytes (NAME_MAX) are the most most
// filesystems allow, and a name of 255 UTF-16 characters of a Windows
// filesystem is at most 765 in UTF-8. A directory's host path holds a name
// for each level.
constexpr std::size_t kRoomForNumbers = 256;
constexpr std::size_t kRoomPerName = 4 * 1024;

// Splits line at its tabs into fields; false for more than kMostFields.
bool split_fields(std::string_view line, std::string_view* fields, std::size_t* count) {
  *count = 0;
  for (std::size_t start = 0;;) {
    if (*count == kMostFields) return false;
    const std::size_t tab = line.find(kFieldSeparator, start);
    fields[(*count)++] = line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
    if (tab == std::string_view::npos) return true;
    start = tab + 1;
  }
}

bool read_decimal(std::string_view text, std::uint64_t* value) {
  if (text.empty()) return false;
  std::uint64_t number = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (number > (UINT64_MAX - digit) / 10) return false;
    number = number * 10 + digit;
  }
  *value = number;
  return true;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// \\ and \xHH in lower-case hex are the only escapes, and every byte not
// kept as it is is escaped: so a line's length tells how long its names can
// be. A NUL, which no host name holds, is no name's.
bool unescape(std::string_view field, std::string* out) {
  out->clear();
  for (std::size_t at = 0; at < field.size();) {
    // Most names are printable ASCII, which needs no decoding.
    std::size_t plain = at;
    while (plain < field.size() && field[plain] >= ' ' && field[plain] < '\x7F' && field[plain] != '\\') ++plain;
    if (plain > at) {
      out->append(field.substr(at, plain - at));
      at = plain;
      continue;
    }
    std::size_t length = 0;
    if (is_kept_as_it_is(field, at, &length)) {
      out->append(field.substr(at, length));
      at += length;
      continue;
    }
    if (field[at] != '\\' || at + 1 >= field.size()) return false;
    if (field[at + 1] == '\\') {
      out->push_back('\\');
      at += 2;
      continue;
    }
    if (at + 3 >= field.size() || field[at + 1] != 'x') return false;
    const int high = hex_value(field[at + 2]);
    const int low = hex_value(field[at + 3]);
    if (high < 0 || low < 0 || (high == 0 && low == 0)) return false;
    out->push_back(static_cast<char>(high << 4 | low));
    at += 4;
  }
  return true;
}

// SECONDS.NANOS, SECONDS signed, NANOS nine digits.
bool read_mtime(std::string_view text, HostEntry* entry) {
  const bool is_negative = text.starts_with('-');
  if (is_negative) text.remove_prefix(1);
  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos || text.size() - dot - 1 != kNanosecondDigits) return false;
  std::uint64_t seconds = 0;
  std::uint64_t nanos = 0;
  if (!read_decimal(text.substr(0, dot), &seconds) || !read_decimal(text.substr(dot + 1), &nanos)) return false;
  if (seconds > (is_negative ? std::uint64_t{INT64_MAX} + 1 : std::uint64_t{INT64_MAX})) return false;
  entry->mtime_seconds = is_negative ? static_cast<std::int64_t>(0 - seconds) : static_cast<std::int64_t>(seconds);
  entry->mtime_nanos = static_cast<std::uint32_t>(nanos);
  return true;
}

// DISK_USAGE, LINKS, DEV:INO and MTIME, the fields after a record's name.
bool read_host_facts(const std::string_view* fields, HostEntry* entry) {
  const std::string_view identity = fields[2];
  const std::size_t colon = identity.find(kDeviceInodeSeparator);
  return read_decimal(fields[0], &entry->disk_usage) && read_decimal(fields[1], &entry->links) &&
         colon != std::string_view::npos && read_decimal(identity.substr(0, colon), &entry->device) &&
         read_decimal(identity.substr(colon + 1), &entry->inode) && read_mtime(fields[3], entry);
}

bool read_digest_hex(std::string_view text, Sha256Digest* digest) {
  if (text.size() != kDigestHexSize) return false;
  for (std::size_t i = 0; i < kSha256Size; ++i) {
    const int high = hex_value(text[2 * i]);
    const int low = hex_value(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    (*digest)[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return true;
}

// One name of a path: neither empty nor . or .., and without a /.
bool is_one_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find(kHostPathSeparator) == std::string_view::npos;
}

// Whether text, cut off, could have been the first line of a names file.
bool could_begin_names_file(std::string_view text) {
  const std::size_t magic_end = kNamesMagic.size() + 1;
  if (text.size() < magic_end) return std::string(kNamesMagic).append(1, kFieldSeparator).starts_with(text);
  std::uint64_t version = 0;
  return text.starts_with(kNamesMagic) && text[kNamesMagic.size()] == kFieldSeparator &&
         (text.size() == magic_end || read_decimal(text.substr(magic_end), &version));
}

}  // namespace

// ---- The parser ----

namespace {

class NamesParser {
 public:
  NamesParser(int handle, const Listing& listing, const ListingBytes& bytes, ListingNames* names,
              NamesFault* fault)
      : lines_(handle), listing_(listing), bytes_(bytes), names_(names), fault_(fault) {}

  bool parse();

 private:
  bool take_version(std::string_view line);
  bool take_record(std::string_view line);
  bool take_directory(const std::string_view* fields);
  bool take_file(const std::string_view* fields);
  bool take_end(const std::string_view* fields, std::size_t count);
  bool check_directory_path(const std::string& host_path, std::uint32_t depth, std::string_view* name);
  bool add_entry(GrowingArray<HostEntry>* entries, HostEntry entry, std::string_view name);
  std::size_t longest_next_line() const;

  bool fail(NamesFault::Kind kind) {
    fault_->kind = kind;
    fault_->line = line_number_;
    return false;
  }
  bool malformed() { return fail(NamesFault::kMalformed); }
  bool not_matching() { return fail(NamesFault::kNotMatching); }

  NamesLines lines_;
  const Listing& listing_;
  const ListingBytes& bytes_;
  ListingNames* names_;
  NamesFault* fault_;
  std::uint64_t line_number_ = 0;
  std::uint32_t next_directory_ = 0;  // the index the next D record is for
  std::uint32_t files_left_ = 0;      // F records due before it
  bool is_ended_ = false;             // the END record was read
  std::string unescaped_;
  // The host path of the directory last read at each depth, one string:
  // where each depth's path ends in chain_path_.
  std::string chain_path_;
  GrowingArray<std::size_t> chain_ends_;
};

std::size_t NamesParser::longest_next_line() const {
  const std::uint32_t depth =
      next_directory_ < listing_.directories.size() ? listing_.directories[next_directory_].depth : 0;
  return kRoomForNumbers + kRoomPerName * (std::size_t{depth} + 1);
}

bool NamesParser::parse() {
  if (!names_->directories.reserve(listing_.directories.size()) || !names_->files.reserve(listing_.files.size()))
    return fail(NamesFault::kNoMemory);
  for (;;) {
    std::string_view line;
    const NamesLines::Got got = lines_.next(longest_next_line(), &line);
    ++line_number_;
    switch (got) {
      case NamesLines::Got::kEnd:
        return is_ended_ || fail(NamesFault::kCutShort);
      case NamesLines::Got::kLineWithoutEnd:
        // A last line without its LF was cut off in the middle, where it
        // could be the start of what was due.
        if (is_ended_ || (line_number_ == 1 && !could_begin_names_file(line))) return malformed();
        return fail(NamesFault::kCutShort);
      case NamesLines::Got::kTooLong:
        return malformed();
      case NamesLines::Got::kReadError:
        fault_->error_number = lines_.error_number();
        return fail(NamesFault::kUnreadable);
      case NamesLines::Got::kLine:
        break;
    }
    if (is_ended_) return malformed();
    if (!(line_number_ == 1 ? take_version(line) : take_record(line))) return false;
  }
}

bool NamesParser::take_version(std::string_view line) {
  std::string_view fields[kMostFields];
  std::size_t count = 0;
  std::uint64_t version = 0;
  if (!split_fields(line, fields, &count) || count != 2 || fields[0] != kNamesMagic ||
      !read_decimal(fields[1], &version) || version == 0)
    return malformed();
  if (version > kNamesVersion) {
    fault_->version = version;
    return fail(NamesFault::kNewerVersion);
  }
  return true;
}

bool NamesParser::take_record(std::string_view line) {
  std::string_view fields[kMostFields];
  std::size_t count = 0;
  if (!split_fields(line, fields, &count)) return malformed();
  if (fields[0] == "END") return take_end(fields, count);
  if (count != kMostFields) return malformed();
  if (fields[0] == "D") return take_directory(fields);
  if (fields[0] == "F") return take_file(fields);
  return malformed();
}

bool NamesParser::add_entry(GrowingArray<HostEntry>* entries, HostEntry entry, std::string_view name) {
  GrowingArray<char>& text = names_->names;
  if (text.size() + name.size() + 1 > UINT32_MAX) return fail(NamesFault::kNoMemory);
  entry.name = static_cast<std::uint32_t>(text.size());
  if (!text.append(name.data(), name.size()) || !text.push_back('\0') || !entries->push_back(entry))
    return fail(NamesFault::kNoMemory);
  return true;
}

// A directory's host path is its parent's and one name more, as the
// listing's headers nest; the root's is ".".
bool NamesParser::check_directory_path(const std::string& host_path, std::uint32_t depth, std::string_view* name) {
  if (depth == 0) {
    if (host_path != kNamesRootPath) return not_matching();
    *name = kNamesRootPath;
    chain_path_.clear();
    return chain_ends_.resize_zeroed(1) || fail(NamesFault::kNoMemory);
  }
  const std::size_t parent_end = chain_ends_[depth - 1];
  const std::size_t name_start = depth == 1 ? 0 : parent_end + 1;
  if (host_path.size() <= name_start ||
      std::string_view(host_path).substr(0, parent_end) != std::string_view(chain_path_).substr(0, parent_end) ||
      (depth > 1 && host_path[parent_end] != kHostPathSeparator))
    return not_matching();
  *name = std::string_view(host_path).substr(name_start);
  // A path of more names than the directory's depth is another directory's.
  if (name->find(kHostPathSeparator) != std::string_view::npos) return not_matching();
  if (!is_one_name(*name)) return malformed();
  chain_path_.replace(parent_end, std::string::npos, host_path, parent_end, std::string::npos);
  return chain_ends_.resize_zeroed(depth + 1) || fail(NamesFault::kNoMemory);
}

bool NamesParser::take_directory(const std::string_view* fields) {
  if (next_directory_ == listing_.directories.size() || files_left_ > 0) return not_matching();
  HostEntry entry{};
  if (!unescape(fields[1], &unescaped_) || !read_host_facts(fields + 2, &entry)) return malformed();
  const ListedDirectory& directory = listing_.directories[next_directory_];
  std::string_view name;
  if (!check_directory_path(unescaped_, directory.depth, &name)) return false;
  chain_ends_[directory.depth] = chain_path_.size();
  files_left_ = directory.file_count;
  ++next_directory_;
  return add_entry(&names_->directories, entry, name);
}

bool NamesParser::take_file(const std::string_view* fields) {
  if (files_left_ == 0) return not_matching();
  HostEntry entry{};
  if (!unescape(fields[1], &unescaped_) || !is_one_name(unescaped_) || !read_host_facts(fields + 2, &entry))
    return malformed();
  --files_left_;
  return add_entry(&names_->files, entry, unescaped_);
}

bool NamesParser::take_end(const std::string_view* fields, std::size_t count) {
  Sha256Digest digest{};
  std::uint64_t length = 0;
  std::uint64_t record_count = 0;
  if (count != 4 || !read_digest_hex(fields[1], &digest) || !read_decimal(fields[2], &length) ||
      !read_decimal(fields[3], &record_count))
    return malformed();
  const std::uint64_t listed = std::uint64_t{listing_.directories.size()} + listing_.files.size();
  if (next_directory_ != listing_.directories.size() || files_left_ > 0 || record_count != listed ||
      length != bytes_.length || digest != bytes_.digest)
    return not_matching();
  is_ended_ = true;
  return true;
}

}  // namespace

bool parse_listing_names(int handle, const Listing& listing, const ListingBytes& bytes, ListingNames* names,
                         NamesFault* fault) {
  NamesParser parser(handle, listing, bytes, names, fault);
  names->is_present = parser.parse();
  return names->is_present;
}

// ---- Reading a listing with its names ----

namespace {

// The digest of the file open under handle, read from its start without
// moving its offset. False with errno set when it cannot be read.
bool digest_file(int handle, ListingBytes* bytes) {
  static char block[1 << 16];
  Sha256 sha;
  std::uint64_t length = 0;
  for (;;) {
    const ssize_t got = pread(handle, block, sizeof block, static_cast<off_t>(length));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    sha.add(block, static_cast<std::size_t>(got));
    length += static_cast<std::uint64_t>(got);
  }
  bytes->digest = sha.finish();
  bytes->length = length;
  return true;
}

void forget_names(ListingNames* names) {
  names->is_present = false;
  names->directories = GrowingArray<HostEntry>();
  names->files = GrowingArray<HostEntry>();
  names->names = GrowingArray<char>();
}

void say_why_not_used(const std::string& names_path, const char* listing_path, const NamesFault& fault) {
  const char* path = names_path.c_str();
  switch (fault.kind) {
    case NamesFault::kMalformed:
      write_warning("%s: line %llu: malformed; going on without names", path,
                    static_cast<unsigned long long>(fault.line));
      break;
    case NamesFault::kCutShort:
      write_warning("%s: cut short, without its END line; going on without names", path);
      break;
    case NamesFault::kNewerVersion:
      write_warning("%s: version %llu, newer than %s reads; going on without names", path,
                    static_cast<unsigned long long>(fault.version), companion_name());
      break;
    case NamesFault::kNotMatching:
      write_warning("%s: does not match %s; going on without names", path, listing_path);
      break;
    case NamesFault::kUnreadable:
      write_warning("%s: cannot be read: %s; going on without names", path, std::strerror(fault.error_number));
      break;
    case NamesFault::kNoMemory:
      write_warning("%s: too large for the memory left; going on without names", path);
      break;
  }
}

// Opens the names file beside the listing; -1 where there is none or it
// cannot be opened, which is said unless it is simply missing.
int open_names(const std::string& names_path) {
  const int handle = open(names_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (handle < 0) {
    if (errno != ENOENT) write_warning("%s: %s; going on without names", names_path.c_str(), std::strerror(errno));
    return -1;
  }
  struct stat info;
  if (fstat(handle, &info) == 0 && S_ISDIR(info.st_mode)) {
    write_warning("%s: %s; going on without names", names_path.c_str(), std::strerror(EISDIR));
    close(handle);
    return -1;
  }
  return handle;
}

}  // namespace

bool read_listing_names(const char* host_path, int listing_handle, const Listing& listing, ListingNames* names) {
  forget_names(names);
  const std::string names_path = std::string(host_path) + kNamesSuffix;
  const int names_handle = open_names(names_path);
  if (names_handle < 0) return false;
  ListingBytes bytes{};
  NamesFault fault{};
  if (!digest_file(listing_handle, &bytes)) {
    write_warning("%s: cannot be read: %s; going on without names", host_path, std::strerror(errno));
  } else if (!parse_listing_names(names_handle, listing, bytes, names, &fault)) {
    say_why_not_used(names_path, host_path, fault);
    forget_names(names);
  }
  close(names_handle);
  return names->is_present;
}

// The listing is read through the very handle its digest is taken from, so
// that a listing put in its place meanwhile cannot pass for the one read.
void read_listing_and_names(const char* host_path, Listing* listing, ListingNames* names) {
  forget_names(names);
  const int listing_handle = is_standard_input(host_path) ? -1 : open(host_path, O_RDONLY | O_CLOEXEC);
  struct stat info;
  if (listing_handle < 0 || fstat(listing_handle, &info) != 0 || !S_ISREG(info.st_mode)) {
    // Standard input, a pipe, or what cannot be opened: the listing
    // reader reads it, or says why not, on its own.
    if (listing_handle >= 0) close(listing_handle);
    read_listing(host_path, listing);
    return;
  }
  read_open_listing(host_path, listing_handle, listing);
  read_listing_names(host_path, listing_handle, *listing, names);
  close(listing_handle);
}
