// Reading a listing back line by line: each header with the rule under it,
// the file lines below it, the grand total; the tree rebuilt from the
// headers' display paths.
//
// Sections: the lines of a listing; the parser; reading a listing file.
#include "kept/listing_reader.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/dos_text_file.h"
#include "format/byte_total.h"
#include "format/listing_format.h"
#include "kept/companion.h"
#include "kept/listed_time.h"
#include "kept/record_text.h"

// ---- The lines of a listing ----

namespace {

// The separator of a DOS path. No 8.3 name holds one, and a name that did
// would give two things one path: a directory A\B beside A and its B.
constexpr char kDosPathSeparator = '\\';
constexpr std::uint64_t kTwoTo32 = std::uint64_t{1} << 32;
constexpr std::uint64_t kLargestNegative32 = std::uint64_t{1} << 31;  // -2^31, as a magnitude
// A broken listing can disagree with itself on every line; past this many,
// more warnings tell nothing new.
constexpr int kMostWarnings = 20;
constexpr std::size_t kMostShownCharacters = 60;  // of a field quoted in a message
constexpr std::size_t kWholeDoubleSize = 320;  // "%.0f" of the largest double, with room
// A listing's lines: a file line under 100 bytes (number, name, size, time
// and date), a grand total of at most 310 digits, and a deeper header,
// whose display path holds every name from the top down, at most 14 bytes
// a level (a 12-byte name and "->"). A line may take 64 KiB and 64 bytes
// for each level the next header can be at; a longer one is no listing's,
// and reading on, a file without line ends would take all memory.
constexpr std::size_t kLongestLineAtTop = std::size_t{1} << 16;
constexpr std::size_t kLongestLineRoomPerLevel = 64;
constexpr int kStandardInput = 0;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string_view trim_right(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// Reads digits alone as a number; false for anything else or a number past
// what Number holds (2^64 - 1, or for a total 2^128 - 1).
template <typename Number>
bool read_digits(std::string_view text, Number* value) {
  if (text.empty()) return false;
  constexpr Number kLargest = ~Number{0};
  Number number = 0;
  for (const char c : text) {
    if (!is_digit(c)) return false;
    const auto digit = static_cast<Number>(c - '0');
    if (number > (kLargest - digit) / 10) return false;
    number = number * 10 + digit;
  }
  *value = number;
  return true;
}

// A size or a total as the listing prints it: digits, after a blank for a
// header's total. The DOS program printed its 32-bit numbers signed, so a
// file of 2 GiB or more, or a directory total past that, shows negative
// there; such a number is read as the 32 bits it was.
template <typename Number>
bool read_listed_number(std::string_view text, Number* value) {
  if (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  const bool is_negative = !text.empty() && text.front() == '-';
  if (is_negative) text.remove_prefix(1);
  Number magnitude = 0;
  if (!read_digits(text, &magnitude)) return false;
  if (!is_negative) {
    *value = magnitude;
    return true;
  }
  if (magnitude == 0 || magnitude > kLargestNegative32) return false;
  *value = kTwoTo32 - magnitude;
  return true;
}

// Reads count digits (at least one, at most count when is_exact is false)
// at *at.
bool read_field(std::string_view text, std::size_t* at, std::size_t count, bool is_exact,
                int* value) {
  std::size_t length = 0;
  while (length < count && *at + length < text.size() && is_digit(text[*at + length])) ++length;
  if (length == 0 || (is_exact && length != count)) return false;
  int number = 0;
  for (std::size_t i = 0; i < length; ++i) number = number * 10 + (text[*at + i] - '0');
  *at += length;
  *value = number;
  return true;
}

bool read_text(std::string_view text, std::size_t* at, std::string_view expected) {
  if (text.substr(*at, expected.size()) != expected) return false;
  *at += expected.size();
  return true;
}

// A 12-hour clock: 12am is midnight, 12pm noon. The hours 24-31 that DOS
// never writes show as 12pm to 7pm past 12pm; 12pm reads as noon.
bool read_hour(int shown_hour, bool is_pm, int* hour) {
  if (!is_pm) {
    if (shown_hour < 1 || shown_hour > 12) return false;
    *hour = shown_hour == 12 ? 0 : shown_hour;
  } else {
    if (shown_hour < 1 || shown_hour > 19) return false;
    *hour = shown_hour == 12 ? 12 : shown_hour + 12;
  }
  return true;
}

// The last field of a file line, " 1:07pm   Jul 04, 2024", into time.
bool read_listed_time(std::string_view text, ListedTime* time) {
  std::size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  int shown_hour = 0;
  if (!read_field(text, &at, 2, false, &shown_hour) || !read_text(text, &at, ":") ||
      !read_field(text, &at, 2, true, &time->minute))
    return false;
  const bool is_pm = read_text(text, &at, "pm");
  if (!is_pm && !read_text(text, &at, "am")) return false;
  if (!read_text(text, &at, "   ") || at + 3 > text.size()) return false;
  time->month = month_of_name(text.substr(at, 3));
  at += 3;
  if (time->month < 0 || !read_text(text, &at, " ") ||
      !read_field(text, &at, 2, true, &time->day) || !read_text(text, &at, ", ") ||
      !read_field(text, &at, 4, true, &time->year) || at != text.size())
    return false;
  return read_hour(shown_hour, is_pm, &time->hour) && time->minute <= 63 && time->day <= 31 &&
         time->year >= 1980 && time->year <= 2107;
}

// A field of the listing as a message quotes it: in UTF-8, its control
// bytes as glyphs, a long one cut.
std::string quoted(std::string_view field) {
  std::string text = "'";
  append_cp437_as_utf8(field.substr(0, kMostShownCharacters), true, &text);
  if (field.size() > kMostShownCharacters) text += "...";
  return text + "'";
}

std::string number_text(WideTotal number) {
  char digits[kWideTotalDigits + 1];
  return std::string(digits, wide_total_digits(number, digits));
}

}  // namespace

// ---- The parser ----

namespace {

class ListingParser {
 public:
  ListingParser(TextReader* text, Listing* listing, const ListingWarning& warn, ListingFault* fault)
      : text_(text), listing_(listing), warn_(warn), fault_(fault) {}

  bool parse();

 private:
  bool read_next();
  void take_next();
  bool take_line();
  bool take_header(std::string_view line, std::string_view rule);
  bool take_top_header(std::string_view names, WideTotal header_total);
  bool take_deeper_header(std::string_view path, WideTotal header_total);
  bool take_file_line(std::string_view line);
  bool take_grand_total(std::string_view line);
  bool add_directory(std::string_view name, std::uint32_t depth, WideTotal header_total);
  bool add_name(std::string_view name, std::uint32_t* offset);
  void end_files_of_directory();
  void check_grand_total(std::string_view digits);
  bool finish();
  void sum_subtrees();
  bool check_unique_directories();
  bool is_cut_short_here() const;

  bool fail(std::uint64_t line, std::string what);
  bool fail(std::string what) { return fail(line_number_, std::move(what)); }
  bool fail_for_memory() { return fail(0, "out of memory at line " + number_text(line_number_)); }
  // A line that cannot be read: the end of a listing cut short, when it is
  // the last line, and otherwise a fault.
  bool unreadable(std::string what);
  void warn(std::uint64_t line, const std::string& what);

  TextReader* text_;
  Listing* listing_;
  const ListingWarning& warn_;
  ListingFault* fault_;

  std::string line_;   // the line being taken, without its line end
  std::string next_;   // the line after it, read ahead: a rule makes the line a header
  bool has_next_ = false;
  bool next_has_end_ = false;
  bool is_next_too_long_ = false;  // cut where no listing's line could go on
  std::size_t longest_next_ = 0;   // the longest next_ could be
  bool is_line_too_long_ = false;  // the same two of line_
  std::size_t longest_line_ = 0;
  std::uint64_t line_number_ = 0;  // of line_
  std::uint64_t cut_short_line_ = 0;  // the last line, when it was cut short
  bool is_done_ = false;              // the grand total or a line cut short was the end
  GrowingArray<std::uint32_t> chain_;  // the directories from the root down to the last header's
  WideTotal header_totals_ = 0;  // the headers' totals added up
  int warning_count_ = 0;
  bool is_number_warned_ = false;  // for the directory being read
};

bool ListingParser::fail(std::uint64_t line, std::string what) {
  fault_->line = line;
  fault_->what = std::move(what);
  return false;
}

bool ListingParser::is_cut_short_here() const {
  if (!has_next_) return true;
  // A header whose rule was cut short: the rule is the last, unfinished line.
  return !next_has_end_ && !next_.empty() && next_.size() < kTopRule.size() &&
         (kTopRule.starts_with(next_) || kDeeperRule.starts_with(next_));
}

bool ListingParser::unreadable(std::string what) {
  if (!is_cut_short_here()) return fail(std::move(what));
  cut_short_line_ = line_number_;
  is_done_ = true;
  return true;
}

void ListingParser::warn(std::uint64_t line, const std::string& what) {
  if (!warn_) return;
  if (++warning_count_ <= kMostWarnings) warn_(line, what);
}

// The line read ahead may be the header of a directory one level below the
// last one headed, its display path one name longer.
bool ListingParser::read_next() {
  const std::size_t longest = kLongestLineAtTop + kLongestLineRoomPerLevel * (chain_.size() + 1);
  has_next_ = text_->read_line(&next_, longest);
  is_next_too_long_ = false;
  if (!has_next_) return false;
  ++listing_->line_count;
  next_has_end_ = next_.back() == '\n';
  if (next_has_end_) next_.pop_back();
  is_next_too_long_ = next_.size() > longest;
  longest_next_ = longest;
  return true;
}

// Swaps the line read ahead in as the line to take, and reads the next.
void ListingParser::take_next() {
  std::swap(line_, next_);
  is_line_too_long_ = is_next_too_long_;
  longest_line_ = longest_next_;
  ++line_number_;
  read_next();
}

bool ListingParser::parse() {
  read_next();
  while (has_next_ && !is_done_) {
    take_next();
    if (!take_line()) return false;
  }
  if (text_->failed()) return fail(0, "cannot be read: " + text_->error());
  return finish();
}

bool ListingParser::take_line() {
  const std::string_view line = line_;
  if (is_line_too_long_)
    return fail("longer than any line of a listing: more than " + number_text(longest_line_) + " bytes");
  if (line.empty()) return true;
  if (listing_->has_grand_total) return fail("text after the grand-total line");
  if (line.find('\0') != std::string_view::npos) return unreadable("a NUL byte, which no listing holds");
  if (has_next_ && (next_ == kTopRule || next_ == kDeeperRule)) {
    const std::string_view rule = next_ == kTopRule ? kTopRule : kDeeperRule;
    if (!take_header(line, rule)) return false;
    take_next();  // the rule, taken with its header
    return true;
  }
  if (line.starts_with(kGrandTotalStart)) return take_grand_total(line);
  if (line == kTopRule || line == kDeeperRule) return fail("a rule without a directory header above it");
  return take_file_line(line);
}

bool ListingParser::take_header(std::string_view line, std::string_view rule) {
  const std::size_t tab = line.rfind('\t');
  if (tab == std::string_view::npos) return fail("a directory header without a tab before its total");
  WideTotal header_total = 0;
  if (!read_listed_number(line.substr(tab + 1), &header_total))
    return fail("the directory total " + quoted(line.substr(tab + 1)) + " is not a number");
  end_files_of_directory();
  const std::string_view names = trim_right(line.substr(0, tab));
  if (rule == kTopRule) return take_top_header(names, header_total);
  return take_deeper_header(names, header_total);
}

bool ListingParser::take_top_header(std::string_view name, WideTotal header_total) {
  if (name.empty()) return fail("a directory header without a name");
  if (name.find(kPathJoinEnd) != std::string_view::npos)
    return fail("the header of " + quoted(name) + " has the rule of a directory in the root");
  if (listing_->directories.empty()) {
    if (name != kRootName) return fail("the listing begins with " + quoted(name) + ", not " + kRootName);
    return add_directory(name, 0, header_total);
  }
  return add_directory(name, 1, header_total);
}

// DOS->UTIL->OLD lies below the directories DOS and DOS->UTIL, which must
// be the last ones headed at their depths.
bool ListingParser::take_deeper_header(std::string_view path, WideTotal header_total) {
  if (listing_->directories.empty()) return fail("a header of " + quoted(path) + " before " + kRootName + "'s");
  std::uint32_t depth = 1;
  std::size_t start = 0;
  for (std::size_t end; (end = path.find(kPathJoinEnd, start)) != std::string_view::npos;
       start = end + 1, ++depth) {
    if (end == start || path[end - 1] != kPathJoinStart)
      return fail("the path " + quoted(path) + " is not names joined by ->");
    const std::string_view ancestor = path.substr(start, end - 1 - start);
    if (ancestor.empty()) return fail("the path " + quoted(path) + " holds an empty name");
    if (depth >= chain_.size() || listed_name(*listing_, listing_->directories[chain_[depth]].name) != ancestor)
      return fail(quoted(path) + " follows no header of the directory it is in");
  }
  const std::string_view name = path.substr(start);
  if (depth < 2) return fail("the header of " + quoted(path) + " has the rule of a deeper directory");
  if (name.empty()) return fail("the path " + quoted(path) + " holds an empty name");
  return add_directory(name, depth, header_total);
}

bool ListingParser::add_name(std::string_view name, std::uint32_t* offset) {
  if (name.find(kDosPathSeparator) != std::string_view::npos)
    return fail("the name " + quoted(name) + " holds a \\, which no 8.3 name holds");
  GrowingArray<char>& names = listing_->names;
  if (names.size() + name.size() + 1 > UINT32_MAX) return fail(0, "too large: its names pass 4 GiB");
  *offset = static_cast<std::uint32_t>(names.size());
  if (!names.append(name.data(), name.size()) || !names.push_back('\0')) return fail_for_memory();
  return true;
}

bool ListingParser::add_directory(std::string_view name, std::uint32_t depth,
                                  WideTotal header_total) {
  GrowingArray<ListedDirectory>& directories = listing_->directories;
  if (directories.size() >= kNoDirectory - 1) return fail(0, "too large: too many directories");
  const auto index = static_cast<std::uint32_t>(directories.size());
  // The directories from this depth down are complete.
  while (chain_.size() > depth) {
    directories[chain_.back()].subtree_end = index;
    chain_.pop_back();
  }
  ListedDirectory directory{};
  directory.header_total = header_total;
  directory.line = line_number_;
  directory.parent = depth == 0 ? kNoDirectory : chain_[depth - 1];
  directory.depth = depth;
  directory.first_file = static_cast<std::uint32_t>(listing_->files.size());
  if (!add_name(name, &directory.name)) return false;
  if (!directories.push_back(directory) || !chain_.push_back(index)) return fail_for_memory();
  // A crafted listing's totals may pass what 128 bits hold: held there.
  if (__builtin_add_overflow(header_totals_, header_total, &header_totals_)) header_totals_ = ~WideTotal{0};
  is_number_warned_ = false;
  return true;
}

bool ListingParser::take_file_line(std::string_view line) {
  // Fields apart by tabs: number, name (a name of 13 characters or more
  // fills its field), size, time and date.
  const std::size_t first_tab = line.find('\t');
  const std::size_t last_tab = line.rfind('\t');
  std::uint64_t number = 0;
  if (first_tab == std::string_view::npos || !read_digits(line.substr(0, first_tab), &number))
    return unreadable("neither a directory header, a file line nor the grand total: " + quoted(line));
  const std::size_t size_tab = last_tab > first_tab ? line.rfind('\t', last_tab - 1) : first_tab;
  if (size_tab <= first_tab) return unreadable("a file line without a name, a size or a time");
  if (listing_->directories.empty()) return fail("a file line before the first directory header");

  const std::string_view name = trim_right(line.substr(first_tab + 1, size_tab - first_tab - 1));
  if (name.empty()) return unreadable("a file line without a name");
  ListedFile file{};
  const std::string_view size = line.substr(size_tab + 1, last_tab - size_tab - 1);
  if (!read_listed_number(size, &file.size))
    return unreadable("the size " + quoted(size) + " is not a number");
  const std::string_view when = line.substr(last_tab + 1);
  ListedTime time{};
  if (!read_listed_time(when, &time))
    return unreadable("the time and date " + quoted(when) +
                      " are not a listing's (such as 1:07pm   Jul 04, 2024)");
  pack_listed_time(time, &file.write_time, &file.write_date);
  file.number = static_cast<std::uint32_t>(std::min<std::uint64_t>(number, UINT32_MAX));

  ListedDirectory& directory = listing_->directories.back();
  if (listing_->files.size() >= UINT32_MAX) return fail(0, "too large: too many files");
  if (!add_name(name, &file.name)) return false;
  if (!listing_->files.push_back(file)) return fail_for_memory();
  ++directory.file_count;
  directory.total += file.size;
  if (number != directory.file_count && !is_number_warned_) {
    warn(line_number_, "file number " + number_text(number) + " where " +
                           number_text(directory.file_count) + " was due");
    is_number_warned_ = true;  // the rest of the directory is out of step with it
  }
  return true;
}

// The DOS program added its directories' totals, each taken as 32 bits
// signed; kestu adds them as they are, exactly (and once in a double).
void ListingParser::check_grand_total(std::string_view digits) {
  WideTotal exact = 0;
  if (read_digits(digits, &exact) && exact == header_totals_) return;
  double kestu_sum = 0;
  std::int64_t dos_sum = 0;
  for (std::size_t i = 0; i < listing_->directories.size(); ++i) {
    const WideTotal total = listing_->directories[i].header_total;
    kestu_sum += static_cast<double>(total);
    dos_sum += static_cast<std::int32_t>(static_cast<std::uint32_t>(total));
  }
  const double grand_total = listing_->grand_total;
  if (grand_total == kestu_sum || grand_total == static_cast<double>(dos_sum)) return;
  char shown[kWholeDoubleSize];
  std::snprintf(shown, sizeof shown, "%.0f", grand_total);
  warn(line_number_, std::string("the grand total ") + shown +
                         " is not what the directories' totals add up to, " +
                         number_text(header_totals_));
}

bool ListingParser::take_grand_total(std::string_view line) {
  std::string_view number = line.substr(std::string_view(kGrandTotalStart).size());
  while (!number.empty() && (number.back() == ' ' || number.back() == '\r')) number.remove_suffix(1);
  std::string_view digits = number;
  if (digits.starts_with('-')) digits.remove_prefix(1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), is_digit))
    return unreadable("the grand total " + quoted(number) + " is not a number");
  if (listing_->directories.empty()) return fail("the grand total before the first directory header");
  const double grand_total = std::strtod(std::string(number).c_str(), nullptr);
  if (!std::isfinite(grand_total)) return unreadable("the grand total " + quoted(number) + " is too large");
  end_files_of_directory();
  listing_->has_grand_total = true;
  listing_->grand_total = grand_total;
  check_grand_total(number);
  return true;
}

// The DOS program added its sizes up in 32 bits, so a DOS listing's total
// agrees with its files' sizes only in the low 32 bits when they pass 4 GiB.
void ListingParser::end_files_of_directory() {
  if (listing_->directories.empty()) return;
  const ListedDirectory& directory = listing_->directories.back();
  const WideTotal total = directory.total;
  const WideTotal header_total = directory.header_total;
  if (total == header_total || (header_total < kTwoTo32 && total % kTwoTo32 == header_total)) return;
  std::string path;
  append_dos_path(*listing_, static_cast<std::uint32_t>(listing_->directories.size() - 1), &path);
  std::string shown_path;
  append_cp437_as_utf8(path, true, &shown_path);
  warn(directory.line, shown_path + ": its files add up to " + number_text(total) +
                           " bytes, its header says " + number_text(header_total));
}

void ListingParser::sum_subtrees() {
  GrowingArray<ListedDirectory>& directories = listing_->directories;
  const auto count = static_cast<std::uint32_t>(directories.size());
  while (!chain_.empty()) {
    directories[chain_.back()].subtree_end = count;
    chain_.pop_back();
  }
  for (std::uint32_t i = count; i-- > 0;) {
    ListedDirectory& directory = directories[i];
    directory.subtree_total += directory.total;
    directory.subtree_files += directory.file_count;
    if (directory.parent == kNoDirectory) continue;
    ListedDirectory& parent = directories[directory.parent];
    parent.subtree_total += directory.subtree_total;
    parent.subtree_files += directory.subtree_files;
  }
}

// Names are unique within a directory, so a path that comes twice is no
// listing of a drive: two of its directories could not be told apart.
bool ListingParser::check_unique_directories() {
  const GrowingArray<ListedDirectory>& directories = listing_->directories;
  GrowingArray<std::uint32_t> order;
  if (!order.reserve(directories.size())) return fail_for_memory();
  for (std::uint32_t i = 0; i < directories.size(); ++i) (void)order.push_back(i);
  const auto key = [&](std::uint32_t i) {
    return std::make_pair(directories[i].parent, listed_name(*listing_, directories[i].name));
  };
  std::sort(order.data(), order.data() + order.size(),
            [&](std::uint32_t a, std::uint32_t b) { return key(a) < key(b); });
  for (std::size_t i = 1; i < order.size(); ++i) {
    if (key(order[i - 1]) != key(order[i])) continue;
    const std::uint32_t later = std::max(order[i - 1], order[i]);
    const std::uint32_t earlier = std::min(order[i - 1], order[i]);
    std::string path;
    append_dos_path(*listing_, later, &path);
    std::string shown_path;
    append_cp437_as_utf8(path, true, &shown_path);
    return fail(directories[later].line, shown_path + " is headed twice, first at line " +
                                             number_text(directories[earlier].line));
  }
  return true;
}

bool ListingParser::finish() {
  if (listing_->directories.empty()) return fail(0, std::string("holds no listing: there is no header of ") + kRootName);
  // The files of the directory read last may be cut off with the rest: that
  // its total disagrees says nothing the warning does not.
  if (!listing_->has_grand_total) {
    if (cut_short_line_ != 0)
      warn(cut_short_line_, "cut short here: the listing has no grand-total line");
    else
      warn(0, "cut short after line " + number_text(listing_->line_count) +
                  ": the listing has no grand-total line");
  }
  sum_subtrees();
  if (!check_unique_directories()) return false;
  if (warn_ && warning_count_ > kMostWarnings)
    warn_(0, number_text(static_cast<std::uint64_t>(warning_count_ - kMostWarnings)) +
                 " more disagreements not shown");
  return true;
}

}  // namespace

std::string_view listed_name(const Listing& listing, std::uint32_t offset) {
  return listing.names.data() + offset;
}

// The names are put in place from the end, each once: a path costs its
// length, never its length times its depth.
void append_dos_path(const Listing& listing, std::uint32_t directory, std::string* path) {
  path->append("C:");
  std::size_t length = 0;
  for (std::uint32_t d = directory; listing.directories[d].parent != kNoDirectory;
       d = listing.directories[d].parent)
    length += 1 + listed_name(listing, listing.directories[d].name).size();
  if (length == 0) {
    path->push_back(kDosPathSeparator);
    return;
  }
  const std::size_t start = path->size();
  path->resize(start + length);
  std::size_t end = path->size();
  for (std::uint32_t d = directory; listing.directories[d].parent != kNoDirectory;
       d = listing.directories[d].parent) {
    const std::string_view name = listed_name(listing, listing.directories[d].name);
    end -= name.size();
    name.copy(path->data() + end, name.size());
    (*path)[--end] = kDosPathSeparator;
  }
}

void append_file_path(const Listing& listing, std::uint32_t directory, const ListedFile& file,
                      std::string* path) {
  append_dos_path(listing, directory, path);
  if (path->back() != '\\') path->push_back('\\');
  path->append(listed_name(listing, file.name));
}

bool parse_listing(TextReader* text, Listing* listing, const ListingWarning& warn,
                   ListingFault* fault) {
  ListingParser parser(text, listing, warn, fault);
  return parser.parse();
}

// ---- Reading a listing file ----

bool is_standard_input(const char* host_path) { return std::strcmp(host_path, kStandardInputOperand) == 0; }

const char* listing_name_in_messages(const char* host_path) {
  return is_standard_input(host_path) ? "standard input" : host_path;
}

namespace {

void read_listing_from(const char* name, TextReader* text, Listing* listing) {
  const ListingWarning warn = [name](std::uint64_t line, const std::string& what) {
    if (line == 0)
      write_warning("%s: %s", name, what.c_str());
    else
      write_warning("%s: line %llu: %s", name, static_cast<unsigned long long>(line), what.c_str());
  };
  ListingFault fault;
  if (parse_listing(text, listing, warn, &fault)) return;
  if (fault.line == 0) fail_with_trouble("%s: %s", name, fault.what.c_str());
  fail_with_trouble("%s: line %llu: %s", name, static_cast<unsigned long long>(fault.line),
                    fault.what.c_str());
}

}  // namespace

void read_listing(const char* host_path, Listing* listing) {
  const char* name = listing_name_in_messages(host_path);
  TextReader text;
  const bool is_open = is_standard_input(host_path) ? text.open_stream(kStandardInput) : text.open(host_path);
  if (!is_open) fail_with_trouble("%s: %s", name, text.error().c_str());
  read_listing_from(name, &text, listing);
}

void read_open_listing(const char* host_path, int handle, Listing* listing) {
  TextReader text;
  if (!text.open_handle(handle)) fail_with_trouble("%s: %s", host_path, text.error().c_str());
  read_listing_from(host_path, &text, listing);
}
