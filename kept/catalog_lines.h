// The lines of a kept listing as the catalogue keeps them and as kestu's
// sub-listing matches them. A directory's file lines are kept as their
// fields (name, size, time and date); a line that is not what kestu would
// write from those fields (a DOS listing's negative size, a number out of
// step, a name past 12 characters) keeps its text as well. So every line
// can be given back byte for byte, and matched as kestu matches it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/growing_array.h"
#include "format/byte_total.h"
#include "kept/listing_reader.h"

// ---- Numbers in blobs ----

// Inline, as an add writes and a search reads millions of them.
inline void append_varint(std::uint64_t value, std::string* out) {
  char bytes[10];
  std::size_t count = 0;
  while (value >= 0x80) {
    bytes[count++] = static_cast<char>(value | 0x80);
    value >>= 7;
  }
  bytes[count++] = static_cast<char>(value);
  out->append(bytes, count);
}

// Reads a varint at *at; false at a blob that ends inside one.
inline bool read_varint(std::string_view bytes, std::size_t* at, std::uint64_t* value) {
  std::uint64_t result = 0;
  for (int shift = 0; shift < 64 && *at < bytes.size(); shift += 7) {
    const auto byte = static_cast<unsigned char>(bytes[(*at)++]);
    result |= std::uint64_t{byte & 0x7Fu} << shift;
    if (byte < 0x80) {
      *value = result;
      return true;
    }
  }
  return false;
}

inline void append_u32(std::uint32_t value, std::string* out) {
  const char bytes[4] = {static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
                         static_cast<char>(value >> 24)};
  out->append(bytes, 4);
}

// The index-th of an array of them.
inline std::uint32_t u32_at(std::string_view bytes, std::size_t index) {
  const auto* at = reinterpret_cast<const unsigned char*>(bytes.data()) + 4 * index;
  return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 | std::uint32_t{at[3]} << 24;
}

// The catalogue keeps a directory's totals in 64 bits, held at the most
// those show, as a listing's header once was: a header or total line past
// that is kept as its own text, so find still matches it and adds its
// number whole, as kestu does.
inline std::uint64_t held_total(WideTotal total) {
  return total > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(total);
}

// ---- A directory's files ----

struct ContentFile {
  std::string_view name;  // 8.3 name as listed, code page 437
  std::uint64_t size = 0;
  std::uint16_t write_time = 0;
  std::uint16_t write_date = 0;
  std::string_view line;  // the line's own text where it is not the one kestu writes; else empty
  bool has_line = false;
};

// Appends a file to a directory's content blob. line is its text in the
// listing, without its line end, number the place it has in its directory.
void append_content_file(const ListedFile& file, std::string_view name, std::string_view line,
                         std::uint32_t number, std::string* content);

// Reads the files of a content blob in order.
class ContentReader {
 public:
  explicit ContentReader(std::string_view content) : content_(content) {}
  // The next file; false at the end (or at a damaged blob, see damaged()).
  bool next(ContentFile* file);
  bool damaged() const { return damaged_; }

 private:
  std::string_view content_;
  std::size_t at_ = 0;
  bool damaged_ = false;
};

// The line of a file as the listing holds it, number its place in its
// directory (1, 2, ...): into out (at least kLineTextSize bytes, or the
// line's own text where longer), NUL-terminated; returns its length.
inline constexpr std::size_t kLineTextSize = 160;
std::string_view file_line_text(const ContentFile& file, std::uint32_t number, char* out);

// The part of a file line that is the same wherever the file stands in its
// directory: a line kestu writes, from the tab after its number on; a line
// kept as it was, all of it (*is_whole then). Into out as file_line_text:
// NUL-terminated but for a line kept as it was.
std::string_view file_line_rest(const ContentFile& file, char* out, bool* is_whole);

// A file line's number as the line shows it ("%.3d"), into out (at least
// 12 bytes); returns its length.
std::size_t line_number_text(std::uint32_t number, char* out);

// The header line of a directory as kestu writes it: its display path (ROOT,
// DOS, DOS->UTIL), padded to 12 at the top, a tab, a blank and its total.
std::string header_line_text(std::string_view display_path, std::uint32_t depth, std::uint64_t total);
// The same, into *line (its room used again).
void make_header_line(std::string_view display_path, std::uint32_t depth, std::uint64_t total, std::string* line);

// ---- Matching as kestu's sub-listing matches ----

// A mask as the sub-listing takes it: typed in UTF-8, matched in code page
// 437, a to z upper-cased.
std::string sublisting_mask(std::string_view typed);

// Each piece of the line kestu reads (131 characters at most) that holds
// mask, with the number the sub-listing adds for it: the first one at or
// after the match. Appends their numbers to *numbers and returns how many
// pieces hold it.
int match_line(std::string_view line, const std::string& mask, std::vector<ListedNumber>* numbers);

// Whether a mask that holds no tab can match the file line's number, size
// or time: only then can a line hold it outside the name.
bool can_match_outside_name(std::string_view mask);
// Whether it can match a header's total (after the tab).
bool can_match_outside_path(std::string_view mask);
