// The changes between two listings as lines for a person and as CSV rows.
//
// Sections: what both forms share; for a person; as CSV.
#include "kept/diff_report.h"

#include <string>

#include "kept/companion.h"
#include "kept/companion_output.h"
#include "kept/listed_time.h"
#include "kept/record_text.h"

// ---- What both forms share ----

namespace {

// A change with the listings it refers to.
class Shown {
 public:
  Shown(const Listing& old_listing, const Listing& new_listing, const Change& change)
      : old_(old_listing), new_(new_listing), change_(change) {}

  const Change& change() const { return change_; }
  const ListedFile& old_file() const { return old_.files[change_.old_file]; }
  const ListedFile& new_file() const { return new_.files[change_.new_file]; }
  const ListedDirectory& old_directory() const { return old_.directories[change_.old_directory]; }
  const ListedDirectory& new_directory() const { return new_.directories[change_.new_directory]; }

  // The DOS path of what changed, code page 437: the newer listing's where
  // it has it.
  std::string path() const {
    std::string path;
    const bool is_old = change_.new_directory == kNoDirectory || change_.kind == ChangeKind::kFileRemoved;
    if (is_old) append_path(old_, change_.old_directory, change_.old_file, &path);
    else append_path(new_, change_.new_directory, change_.new_file, &path);
    return path;
  }
  std::string old_path() const {
    std::string path;
    append_path(old_, change_.old_directory, change_.old_file, &path);
    return path;
  }

 private:
  static void append_path(const Listing& listing, std::uint32_t directory, std::uint32_t file,
                          std::string* path) {
    if (file == kNoFile)
      append_dos_path(listing, directory, path);
    else
      append_file_path(listing, directory, listing.files[file], path);
  }

  const Listing& old_;
  const Listing& new_;
  const Change& change_;
};

ListedTime time_of(const ListedFile& file) { return unpack_listed_time(file.write_time, file.write_date); }

}  // namespace

// ---- For a person ----

namespace {

const char* const kSectionTitles[] = {
    "Directories added:", "Directories removed:", "Files added:",  "Files removed:",
    "Files changed:",     "Files renamed:",       "Subtree totals changed, largest change first:",
};

// Names shown as the DOS screen showed them: a control byte in a name of a
// DOS listing is a picture, never an order to the terminal.
void append_shown(std::string_view cp437, std::string* line) { append_cp437_as_utf8(cp437, true, line); }

void append_time(const ListedFile& file, std::string* line) {
  const ListedTime time = time_of(file);
  if (is_real_time(time))
    append_iso_time(time, ' ', line);
  else
    append_listing_time(time, line);
}

void append_bytes(WideTotal size, std::string* line) {
  append_grouped(size, line);
  *line += size == 1 ? " byte" : " bytes";
}

// 512 -> 1,024 bytes (+512)
void append_bytes_change(WideTotal old_size, WideTotal new_size, std::string* line) {
  append_grouped(old_size, line);
  *line += " -> ";
  append_bytes(new_size, line);
  *line += " (";
  append_difference(old_size, new_size, line);
  *line += ")";
}

std::string_view file_name(const Listing& listing, std::uint32_t file) {
  return listed_name(listing, listing.files[file].name);
}

void append_directory_line(char sign, const std::string& path, const ListedDirectory& directory,
                           std::string* line) {
  *line += sign;
  *line += ' ';
  append_shown(path, line);
  if (line->back() != '\\') *line += '\\';
  *line += "  ";
  append_grouped(directory.subtree_files, line);
  *line += directory.subtree_files == 1 ? " file, " : " files, ";
  append_bytes(directory.subtree_total, line);
}

void append_file_line(char sign, const std::string& path, const ListedFile& file, std::string* line) {
  *line += sign;
  *line += ' ';
  append_shown(path, line);
  *line += "  ";
  append_bytes(file.size, line);
  *line += ", ";
  append_time(file, line);
}

void append_changed_file_line(const Shown& shown, std::string* line) {
  const ListedFile& old_file = shown.old_file();
  const ListedFile& new_file = shown.new_file();
  *line += "~ ";
  append_shown(shown.path(), line);
  *line += "  ";
  if (old_file.size != new_file.size)
    append_bytes_change(old_file.size, new_file.size, line);
  else
    append_bytes(new_file.size, line);
  *line += ", ";
  if (old_file.write_time != new_file.write_time || old_file.write_date != new_file.write_date) {
    append_time(old_file, line);
    *line += " -> ";
  }
  append_time(new_file, line);
}

// > C:\DOCS\QUARTE~2.PDF -> QUARTE~1.PDF: the new name alone, in the same directory.
void append_renamed_file_line(const Listing& new_listing, const Shown& shown, std::string* line) {
  *line += "> ";
  append_shown(shown.old_path(), line);
  *line += " -> ";
  append_shown(file_name(new_listing, shown.change().new_file), line);
  *line += "  ";
  append_bytes(shown.new_file().size, line);
  *line += ", ";
  append_time(shown.new_file(), line);
}

void append_change_line(const Listing& new_listing, const Shown& shown, std::string* line) {
  const Change& change = shown.change();
  switch (change.kind) {
    case ChangeKind::kDirectoryAdded:
      append_directory_line('+', shown.path(), shown.new_directory(), line);
      break;
    case ChangeKind::kDirectoryRemoved:
      append_directory_line('-', shown.path(), shown.old_directory(), line);
      break;
    case ChangeKind::kFileAdded:
      append_file_line('+', shown.path(), shown.new_file(), line);
      break;
    case ChangeKind::kFileRemoved:
      append_file_line('-', shown.path(), shown.old_file(), line);
      break;
    case ChangeKind::kFileChanged:
      append_changed_file_line(shown, line);
      break;
    case ChangeKind::kFileRenamed:
      append_renamed_file_line(new_listing, shown, line);
      break;
    case ChangeKind::kTotalChanged: {
      *line += "~ ";
      append_shown(shown.path(), line);
      if (line->back() != '\\') *line += '\\';
      *line += "  ";
      append_bytes_change(shown.old_directory().subtree_total, shown.new_directory().subtree_total, line);
      break;
    }
  }
}

// ? C:\DOCS: X~1.DAT, X~2.DAT -> Y~1.DAT, Y~2.DAT  0 bytes, 2026-12-25 11:49
std::string lookalikes_text(const Listing& old_listing, const Listing& new_listing,
                            const ListingDifferences& differences, const Lookalikes& group) {
  std::string text;
  std::string path;
  append_dos_path(new_listing, group.new_directory, &path);
  append_shown(path, &text);
  text += ": ";
  const auto append_names = [&](const Listing& listing, const GrowingArray<std::uint32_t>& files,
                                std::uint32_t first, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
      if (i > 0) text += ", ";
      append_shown(file_name(listing, files[first + i]), &text);
    }
  };
  append_names(old_listing, differences.lookalike_old, group.first_old, group.old_count);
  text += " -> ";
  append_names(new_listing, differences.lookalike_new, group.first_new, group.new_count);
  const ListedFile& alike = new_listing.files[differences.lookalike_new[group.first_new]];
  text += "  ";
  append_bytes(alike.size, &text);
  text += ", ";
  append_time(alike, &text);
  return text;
}

// Files 3 added, 1 removed, 2 changed, 1 renamed; directories 1 added (2 files), 0 removed.
void write_summary(const Listing& old_listing, const Listing& new_listing,
                   const ListingDifferences& differences) {
  std::uint64_t counts[7] = {};
  std::uint64_t files_in_added = 0;
  std::uint64_t files_in_removed = 0;
  for (std::size_t i = 0; i < differences.changes.size(); ++i) {
    const Change& change = differences.changes[i];
    ++counts[static_cast<int>(change.kind)];
    if (change.kind == ChangeKind::kDirectoryAdded)
      files_in_added += new_listing.directories[change.new_directory].subtree_files;
    if (change.kind == ChangeKind::kDirectoryRemoved)
      files_in_removed += old_listing.directories[change.old_directory].subtree_files;
  }
  const auto count = [&](ChangeKind kind) { return std::to_string(counts[static_cast<int>(kind)]); };
  std::string text = "Files: " + count(ChangeKind::kFileAdded) + " added, " + count(ChangeKind::kFileRemoved) +
                     " removed, " + count(ChangeKind::kFileChanged) + " changed, " +
                     count(ChangeKind::kFileRenamed) + " renamed. Directories: " +
                     count(ChangeKind::kDirectoryAdded) + " added";
  const auto files = [](std::uint64_t file_count) {
    return " (" + std::to_string(file_count) + (file_count == 1 ? " file)" : " files)");
  };
  if (files_in_added > 0) text += files(files_in_added);
  text += ", " + count(ChangeKind::kDirectoryRemoved) + " removed";
  if (files_in_removed > 0) text += files(files_in_removed);
  text += ".\nDrive total: ";
  append_bytes_change(old_listing.directories[0].subtree_total, new_listing.directories[0].subtree_total,
                      &text);
  text += ".\n";
  write_output(text);
}

}  // namespace

void print_differences(const Listing& old_listing, const Listing& new_listing,
                       const ListingDifferences& differences) {
  int section = -1;
  std::string line;
  for (std::size_t i = 0; i < differences.changes.size(); ++i) {
    const Change& change = differences.changes[i];
    const int kind = static_cast<int>(change.kind);
    line.clear();
    if (kind != section) {
      if (section >= 0) line += '\n';
      line += kSectionTitles[kind];
      line += '\n';
      section = kind;
    }
    append_change_line(new_listing, Shown(old_listing, new_listing, change), &line);
    line += '\n';
    write_output(line);
  }
  if (differences.lookalikes.size() > 0) {
    line = section >= 0 ? "\n" : "";
    line += "Not paired, as they could be renamed in more than one way:\n";
    for (std::size_t i = 0; i < differences.lookalikes.size(); ++i)
      line += "? " + lookalikes_text(old_listing, new_listing, differences, differences.lookalikes[i]) + "\n";
    write_output(line);
    section = 0;
  }
  if (section >= 0) write_output("\n");
  write_summary(old_listing, new_listing, differences);
}

// ---- As CSV ----

namespace {

const char* const kCsvKinds[] = {"directory added", "directory removed", "file added", "file removed",
                                 "file changed",    "file renamed",      "total changed"};
constexpr char kCsvHeader[] = "kind,path,old_path,old_size,new_size,old_time,new_time\r\n";

class CsvRow {
 public:
  explicit CsvRow(bool are_controls_glyphs) : are_controls_glyphs_(are_controls_glyphs) {}

  void text(std::string_view utf8) {
    separate();
    append_csv_field(utf8, &row_);
  }
  void path(const std::string& cp437) {
    std::string utf8;
    append_cp437_as_utf8(cp437, are_controls_glyphs_, &utf8);
    text(utf8);
  }
  void number(WideTotal value) {
    std::string digits;
    append_number(value, &digits);
    text(digits);
  }
  void time(const ListedFile& file) {
    const ListedTime listed = time_of(file);
    std::string iso;
    if (is_real_time(listed)) append_iso_time(listed, 'T', &iso);
    text(iso);
  }
  void empty() { separate(); }
  void end() {
    row_ += "\r\n";
    write_output(row_);
  }

 private:
  void separate() {
    if (has_field_) row_ += ',';
    has_field_ = true;
  }

  bool are_controls_glyphs_;
  bool has_field_ = false;
  std::string row_;
};

void write_csv_row(const Shown& shown, bool are_controls_glyphs) {
  const Change& change = shown.change();
  CsvRow row(are_controls_glyphs);
  row.text(kCsvKinds[static_cast<int>(change.kind)]);
  std::string path = shown.path();
  row.path(path);
  if (change.kind == ChangeKind::kFileRenamed)
    row.path(shown.old_path());
  else
    row.empty();
  const bool has_old = change.old_file != kNoFile || change.kind == ChangeKind::kDirectoryRemoved ||
                       change.kind == ChangeKind::kTotalChanged;
  const bool has_new = change.new_file != kNoFile || change.kind == ChangeKind::kDirectoryAdded ||
                       change.kind == ChangeKind::kTotalChanged;
  const bool is_file = change.old_file != kNoFile || change.new_file != kNoFile;
  if (!has_old) row.empty();
  else row.number(is_file ? shown.old_file().size : shown.old_directory().subtree_total);
  if (!has_new) row.empty();
  else row.number(is_file ? shown.new_file().size : shown.new_directory().subtree_total);
  if (change.old_file != kNoFile) row.time(shown.old_file());
  else row.empty();
  if (change.new_file != kNoFile) row.time(shown.new_file());
  else row.empty();
  row.end();
}

}  // namespace

void print_differences_as_csv(const Listing& old_listing, const Listing& new_listing,
                              const ListingDifferences& differences) {
  write_output(kCsvHeader);
  const bool are_controls_glyphs = output_is_terminal();
  for (std::size_t i = 0; i < differences.changes.size(); ++i)
    write_csv_row(Shown(old_listing, new_listing, differences.changes[i]), are_controls_glyphs);
  for (std::size_t i = 0; i < differences.lookalikes.size(); ++i)
    write_warning("not paired, as they could be renamed in more than one way: %s",
                  lookalikes_text(old_listing, new_listing, differences, differences.lookalikes[i]).c_str());
}
