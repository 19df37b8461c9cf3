// File lines kept as fields and given back as text; the sub-listing's
// match, piece by piece, and the number it adds.
#include "kept/catalog_lines.h"

#include <cstring>

#include "base/cp437.h"
#include "format/byte_total.h"
#include "format/listing_format.h"
#include "kept/listed_time.h"

namespace {

// Stores a directory's file lines compactly and gives them back exactly, and matches a mask
// against them. append_content_file writes a file's fields, adding the line's text only when
// canonical_line cannot rebuild it from them; ContentReader reads the entries back in the same
// layout, and file_line_text chooses between the stored text and a rebuilt line. Writer and reader
// must therefore agree on the layout, and both sides must pass the same file number. match_line
// works on the resulting text, with a mask prepared by sublisting_mask.
constexpr std::size_t kLongestKeptName = kListedNameSize - 1;  // an 8.3 name; a longer one keeps its line

// The line kestu writes for the fields, as its listing writes it.
std::size_t canonical_line(std::string_view name, std::uint64_t size, std::uint16_t write_time,
                           std::uint16_t write_date, std::uint32_t number, char* out) {
  // Zero-filled, and at most kLongestKeptName bytes are copied in, so a NUL always remains after
  // the name. A longer name is cut here, which is why append_content_file keeps the line for
  // those.
  char padded_name[kListedNameSize] = {};
  std::memcpy(padded_name, name.data(), std::min(name.size(), kLongestKeptName));
  const std::size_t length =
      format_file_line(out, file_line_fields(static_cast<int>(number), padded_name, size, write_time, write_date));
  out[length - 1] = '\0';  // the line without its line end, as the reader gives it
  return length - 1;
}

}  // namespace

// ---- A directory's files ----

void append_content_file(const ListedFile& file, std::string_view name, std::string_view line,
                         std::uint32_t number, std::string* content) {
  char canonical[kLineTextSize];
  const std::size_t length = canonical_line(name, file.size, file.write_time, file.write_date, number, canonical);
  const bool keeps_line = name.size() > kLongestKeptName || std::string_view(canonical, length) != line;
  // The lowest bit tells whether a line follows, the rest is the name's length: an 8-character
  // name gives 16, or 17 with its line kept.
  append_varint(std::uint64_t{name.size()} << 1 | (keeps_line ? 1 : 0), content);
  content->append(name);
  append_varint(file.size, content);
  content->push_back(static_cast<char>(file.write_time));
  content->push_back(static_cast<char>(file.write_time >> 8));
  content->push_back(static_cast<char>(file.write_date));
  content->push_back(static_cast<char>(file.write_date >> 8));
  if (!keeps_line) return;
  append_varint(line.size(), content);
  content->append(line);
}

bool ContentReader::next(ContentFile* file) {
  if (at_ >= content_.size()) return false;
  std::uint64_t head = 0;
  std::uint64_t line_length = 0;
  // at_ never passes the end, so the subtraction cannot wrap, whereas at_ plus a huge length from
  // a damaged blob could.
  if (!read_varint(content_, &at_, &head) || (head >> 1) > content_.size() - at_) return damaged_ = true, false;
  file->name = content_.substr(at_, head >> 1);
  at_ += head >> 1;
  if (!read_varint(content_, &at_, &file->size) || content_.size() - at_ < 4) return damaged_ = true, false;
  const auto* bytes = reinterpret_cast<const unsigned char*>(content_.data()) + at_;
  file->write_time = static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
  file->write_date = static_cast<std::uint16_t>(bytes[2] | bytes[3] << 8);
  at_ += 4;
  file->has_line = (head & 1) != 0;
  file->line = {};
  if (!file->has_line) return true;
  if (!read_varint(content_, &at_, &line_length) || line_length > content_.size() - at_) return damaged_ = true, false;
  file->line = content_.substr(at_, line_length);
  at_ += line_length;
  return true;
}

// A kept line comes back as a view into the content blob, with out left untouched; a rebuilt one
// is a view into out. Either lasts only as long as the storage behind it.
std::string_view file_line_text(const ContentFile& file, std::uint32_t number, char* out) {
  if (file.has_line) return file.line;
  const std::size_t length = canonical_line(file.name, file.size, file.write_time, file.write_date, number, out);
  return {out, length};
}

std::string_view file_line_rest(const ContentFile& file, char* out, bool* is_whole) {
  *is_whole = file.has_line;
  if (file.has_line) return file.line;
  // Number 1 is "001".
  const std::string_view line = file_line_text(file, 1, out);
  return line.substr(3);
}

// At least three digits, more when needed: 7 gives "007", 1234 gives "1234". No NUL is written, so
// the caller must use the returned length.
std::size_t line_number_text(std::uint32_t number, char* out) {
  if (number <= 999) {
    out[0] = static_cast<char>('0' + number / 100);
    out[1] = static_cast<char>('0' + number / 10 % 10);
    out[2] = static_cast<char>('0' + number % 10);
    return 3;
  }
  std::size_t length = 0;
  for (std::uint32_t rest = number; rest > 0; rest /= 10) ++length;
  for (std::size_t i = length; i > 0; --i, number /= 10) out[i - 1] = static_cast<char>('0' + number % 10);
  return length;
}

std::string header_line_text(std::string_view display_path, std::uint32_t depth, std::uint64_t total) {
  std::string line;
  make_header_line(display_path, depth, total, &line);
  return line;
}

void make_header_line(std::string_view display_path, std::uint32_t depth, std::uint64_t total, std::string* line) {
  line->assign(display_path);
  if (depth <= 1 && line->size() < kTopNameWidth) line->append(kTopNameWidth - line->size(), ' ');
  char digits[kFileLineSize];
  line->append(kHeaderTotalLead);
  line->append(digits, format_byte_total(digits, total));
}

// ---- Matching as kestu's sub-listing matches ----

std::string sublisting_mask(std::string_view typed) {
  std::string mask(typed);
  utf8_text_to_cp437(mask.data());
  // The conversion is done in place and may leave the text shorter, so the string is cut at its
  // NUL; otherwise its size would still count the old bytes.
  mask.resize(std::strlen(mask.c_str()));
  dos_upper(mask.data());
  return mask;
}

// Each piece adds at most one number, however often it holds the mask, and a match lying across
// two pieces is not found. An empty line is still tried once, as one empty piece.
int match_line(std::string_view line, const std::string& mask, std::vector<ListedNumber>* numbers) {
  char piece[kLinePieceChars + 1];
  int count = 0;
  std::size_t at = 0;
  do {
    const std::size_t length = std::min(kLinePieceChars, line.size() - at);
    std::memcpy(piece, line.data() + at, length);
    piece[length] = '\0';
    // As the sub-listing: strstr within the piece, up to a NUL in it.
    if (const char* match = std::strstr(piece, mask.c_str())) {
      numbers->push_back(number_after_match(match));
      ++count;
    }
    at += length;
  } while (at < line.size());
  return count;
}

bool can_match_outside_name(std::string_view mask) {
  // A number, a size and a time hold digits, blanks, ':', ',', '-' and
  // '?' (the month DOS has no name for); the only capitals are a month's
  // first letters, each after blanks and before lower case.
  bool only_field_characters = true;
  for (const char c : mask)
    if (std::strchr("0123456789 :,-?", c) == nullptr || c == '\0') only_field_characters = false;
  if (only_field_characters) return true;
  // The mask holds something other than field characters here, so it is neither empty nor all
  // blanks and first is a real position. Only blanks followed by one month capital pass: " J" can
  // match, "JA" cannot.
  const std::size_t first = mask.find_first_not_of(' ');
  return first + 1 == mask.size() && std::strchr("JFMASOND", mask[first]) != nullptr;
}

// An empty mask gives true. The NUL test is needed because strchr also finds the terminator of its
// own string.
bool can_match_outside_path(std::string_view mask) {
  for (const char c : mask)
    if (std::strchr("0123456789 -", c) == nullptr || c == '\0') return false;
  return true;
}
