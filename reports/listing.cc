// The listing: a header with the byte total of every directory, then its
// files one numbered line each, in the order the survey found them.
#include "reports/listing.h"

#include <cstring>

#include "base/growing_array.h"
#include "base/process.h"
#include "dos/std_output.h"
#include "format/listing_format.h"

namespace {

static_assert(kListedNameSize == kDosNameSize, "a file line's name field holds a record's name");
constexpr std::size_t kHeaderSize = 2 * kFileLineSize;  // holds a top header whole

// Appends text at out; returns where it ends.
char* put(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// What ends a header: "\t % .7ld\n" and the rule. Totals are never
// negative, so the blank of "% .7ld" is always a blank; a total is unsigned
// here, and wide, to be exact past 2^64 - 1. Returns where the text ends.
char* put_total_and_rule(char* out, WideTotal total, std::string_view rule) {
  out = put(out, kHeaderTotalLead);
  out += format_byte_total(out, total);
  *out++ = '\n';
  out = put(out, rule);
  *out++ = '\n';
  return out;
}

// "\n\n%-12s\t % .7ld\n" and the rule, written at once: a header of the
// root or of a directory in it.
void print_top_header(const char* name, WideTotal total) {
  char header[kHeaderSize];
  const std::size_t name_length = strnlen(name, kDosNameSize);
  char* end = put(put(header, kHeaderLead), std::string_view(name, name_length));
  for (std::size_t pad = name_length; pad < kTopNameWidth; ++pad) *end++ = ' ';
  end = put_total_and_rule(end, total, kTopRule);
  std_write(header, static_cast<std::size_t>(end - header));
}

// The path is written as it is: as long as the directory is deep.
void print_deeper_header(const GrowingArray<char>& display_path, WideTotal total) {
  std_write(kHeaderLead, sizeof kHeaderLead - 1);
  std_write(display_path.data(), display_path.size());
  char tail[kHeaderSize];
  const char* end = put_total_and_rule(tail, total, kDeeperRule);
  std_write(tail, static_cast<std::size_t>(end - tail));
}

void print_file_line(int number, const RecordEntry& entry) {
  char line[kFileLineSize];
  const std::size_t length = format_file_line(
      line, file_line_fields(number, entry.name, entry.size, entry.write_time, entry.write_date));
  std_write_line(line, length);
}

// The byte total of dir, whose files are the records from file on. The
// record holds it up to 2^64 - 1; one held there is added up anew from the
// files, exactly.
WideTotal total_of(const DirRecord& dir, const FileRecord* file) {
  if (dir.entry.size != UINT64_MAX) return dir.entry.size;
  WideTotal total = 0;
  for (std::size_t number = 1; number < dir.file_count; ++number, file = file->next)
    total += file->entry.size;
  return total;
}

// Writes the file lines of dir from file on; returns the record after them.
const FileRecord* print_file_lines(const DirRecord& dir, const FileRecord* file) {
  for (std::size_t number = 1; number < dir.file_count; ++number) {
    print_file_line(static_cast<int>(number), file->entry);
    file = file->next;
  }
  return file;
}

// The display path of the directory last headed, DOS->UTIL->OLD, and its
// depth.
struct DisplayPath {
  GrowingArray<char> text;
  unsigned last_depth = 0;
};

// Replaces what follows the path's first keep characters by first and
// second. False, with the path as it was, when memory for it was refused.
bool replace_tail(DisplayPath* path, std::size_t keep, const char* first, const char* second) {
  const std::size_t first_length = std::strlen(first);
  const std::size_t second_length = std::strlen(second);
  if (!path->text.reserve(keep + first_length + second_length)) return false;
  path->text.truncate(keep);
  return path->text.append(first, first_length) && path->text.append(second, second_length);
}

// The display path of a deeper directory: cut back to the common ancestor of
// the previous header, then the new name; DOS->UTIL->OLD then DOS->GAMES.
bool extend_display_path(DisplayPath* path, const DirRecord& dir) {
  std::size_t keep = path->text.size();
  const char* separator = "";
  if (path->last_depth >= dir.depth) {
    for (unsigned cuts = path->last_depth - dir.depth + 1; cuts > 0; --cuts) {
      const void* arrow = memrchr(path->text.data(), kPathJoinEnd, keep);
      if (arrow == nullptr) break;
      keep = static_cast<std::size_t>(static_cast<const char*>(arrow) - path->text.data());
    }
    separator = kPathJoin + 1;  // the '-' before the '>' cut at stays
  } else if (path->last_depth > 1) {
    separator = kPathJoin;
  }
  return replace_tail(path, keep, separator, dir.entry.name);
}

// Writes the header of a directory below the root, with total, and makes its
// path the display path. False, having written nothing, when memory for the
// path was refused.
bool print_header(DisplayPath* path, const DirRecord& dir, WideTotal total) {
  if (dir.depth == 1) {
    if (!replace_tail(path, 0, dir.entry.name, kPathJoin)) return false;
    print_top_header(dir.entry.name, total);
  } else {
    if (!extend_display_path(path, dir)) return false;
    print_deeper_header(path->text, total);
  }
  path->last_depth = dir.depth;
  return true;
}

// Passes over dir and every directory below it with their files; returns
// the record after them.
const DirRecord* skip_subtree(const DirRecord* dir, const FileRecord** file) {
  const unsigned depth = dir->depth;
  do {
    for (std::size_t number = 1; number < dir->file_count; ++number) *file = (*file)->next;
    dir = dir->next;
  } while (dir->next != nullptr && dir->depth > depth);
  return dir;
}

// Writes the header of the next directory from dir on and returns it, or
// null at the list's spare; *total is its total. A directory whose path
// cannot be had is left out of the listing with all below it, as the
// survey leaves one out that it cannot hold.
const DirRecord* print_next_header(const DirRecord* dir, DisplayPath* path,
                                   const FileRecord** file, WideTotal* total) {
  // The record with no successor is the list's empty spare: nothing to print.
  while (dir != nullptr && dir->next != nullptr) {
    *total = total_of(*dir, *file);
    if (print_header(path, *dir, *total)) return dir;
    report_shortage(kNoMemoryMessage);
    dir = skip_subtree(dir, file);
  }
  return nullptr;
}

}  // namespace

void print_listing(const FileRecord* file_head, ByteTotal* grand_total) {
  const DirRecord* dir = dir_list_head;
  const FileRecord* file = file_head;
  WideTotal total = total_of(*dir, file);
  print_top_header(kRootName, total);
  grand_total->add(total);
  // The root's display path would be ROOT->, but no header extends it: the
  // directory after the root is always a depth-1 one, which starts its own.
  DisplayPath path;

  for (;;) {
    file = print_file_lines(*dir, file);
    dir = print_next_header(dir->next, &path, &file, &total);
    if (dir == nullptr) break;
    grand_total->add(total);
  }
}

void print_grand_total(const ByteTotal& grand_total) {
  char text[kTotalTextSize];
  std_printf("%s%s%s", kGrandTotalLead, kGrandTotalStart, grand_total.text(text));
}
