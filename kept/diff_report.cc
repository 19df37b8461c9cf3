// The changes between two listings as lines for a person and as CSV rows.
//
// Sections: what both forms share; for a person; as CSV; the warning of
// times moved.
#include "kept/diff_report.h"

#include <string>

#include "kept/companion.h"
#include "kept/companion_output.h"
#include "kept/listed_time.h"
#include "kept/record_text.h"

// ---- What both forms share ----

namespace {

constexpr std::string_view kHostRootShown = "./";  // the root's host path, as a directory's line shows it

// A change with the listings it refers to.
class Shown {
 public:
  // Keeps references to the listings and the change, not copies, so both must outlive it. The
  // printing functions below make one for each change and use it at once.
  Shown(const ComparedListings& listings, bool is_by_host_names, const Change& change)
      : listings_(listings), is_by_host_names_(is_by_host_names), change_(change) {}

  const Change& change() const { return change_; }
  bool is_by_host_names() const { return is_by_host_names_; }
  // A change of a directory has neither file index set; a file that was added or removed has one
  // of them.
  bool is_file() const { return change_.old_file != kNoFile || change_.new_file != kNoFile; }
  // These four index without a check. Call them for a side the change has: an added file has no
  // old_file, an added directory no old_directory.
  const ListedFile& old_file() const { return listings_.old_listing.files[change_.old_file]; }
  const ListedFile& new_file() const { return listings_.new_listing.files[change_.new_file]; }
  const ListedDirectory& old_directory() const { return listings_.old_listing.directories[change_.old_directory]; }
  const ListedDirectory& new_directory() const { return listings_.new_listing.directories[change_.new_directory]; }

  // Whether what changed is named as the older listing has it: what the
  // newer one lacks.
  bool is_named_as_old() const {
    // A removed directory has no newer one. A removed file may lie in a directory that both
    // listings have, so the kind is asked as well.
    return change_.new_directory == kNoDirectory || change_.kind == ChangeKind::kFileRemoved;
  }

  // The DOS path of what changed on one side, code page 437.
  std::string dos_path(bool is_old) const {
    std::string path;
    const Listing& listing = is_old ? listings_.old_listing : listings_.new_listing;
    const std::uint32_t directory = is_old ? change_.old_directory : change_.new_directory;
    const std::uint32_t file = is_old ? change_.old_file : change_.new_file;
    // Without a file on that side the path is the directory's own; with one, the file's name
    // follows it.
    if (file == kNoFile)
      append_dos_path(listing, directory, &path);
    else
      append_file_path(listing, directory, listing.files[file], &path);
    return path;
  }

  // Its host path on one side, from the drive's root; "." for the root.
  std::string host_path(bool is_old) const {
    std::string path;
    const Listing& listing = is_old ? listings_.old_listing : listings_.new_listing;
    const ListingNames& names = is_old ? listings_.old_names : listings_.new_names;
    const std::uint32_t directory = is_old ? change_.old_directory : change_.new_directory;
    const std::uint32_t file = is_old ? change_.old_file : change_.new_file;
    if (file == kNoFile)
      append_host_path(listing, names, directory, &path);
    else
      append_host_file_path(listing, names, directory, file, &path);
    return path;
  }

  // The newer listing's name of the file: its host name where the
  // differences were found by them.
  std::string_view new_name() const {
    // For changes of files alone, as it uses new_file without a check. The result is a host name
    // or a code page 437 name, so the caller must pick the matching way to show it.
    if (is_by_host_names_) return host_name(listings_.new_names, listings_.new_names.files[change_.new_file].name);
    return listed_name(listings_.new_listing, new_file().name);
  }

 private:
  const ComparedListings& listings_;
  bool is_by_host_names_;
  const Change& change_;
};

ListedTime time_of(const ListedFile& file) { return unpack_listed_time(file.write_time, file.write_date); }

}  // namespace

// ---- For a person ----

namespace {

// Indexed by the value of ChangeKind, so the order must be that of the enum. write_summary also
// takes the size of its counts from this table.
const char* const kSectionTitles[] = {
    "Directories added:", "Directories removed:", "Files added:",   "Files removed:",
    "Files changed:",     "Files renamed:",       "Aliases moved:", "Subtree totals changed, largest change first:",
};

// Names shown as the DOS screen showed them: a control byte in a name of a
// DOS listing is a picture, never an order to the terminal.
void append_shown(std::string_view cp437, std::string* line) { append_cp437_as_utf8(cp437, true, line); }

// The path of what changed, on one side, as a person reads it: a DOS path,
// or a host path; a directory's ends in its separator.
void append_path(const Shown& shown, bool is_old, std::string* line) {
  const bool is_directory = !shown.is_file();
  if (!shown.is_by_host_names()) {
    append_shown(shown.dos_path(is_old), line);
    if (is_directory && line->back() != '\\') *line += '\\';
    return;
  }
  const std::string path = shown.host_path(is_old);
  // The root would otherwise come out through the general case below; it is written from the
  // constant and returns early.
  if (is_directory && path == ".") {
    *line += kHostRootShown;
    return;
  }
  append_host_text_shown(path, line);
  if (is_directory) *line += '/';
}

void append_time(const ListedFile& file, std::string* line) {
  const ListedTime time = time_of(file);
  // A stamp that is not a real time is shown in the listing's own form and not as an ISO time.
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
  // The unit stands once, after the new size, and agrees with it: 0 -> 1 byte (+1), but 1 -> 0
  // bytes (-1).
  append_grouped(old_size, line);
  *line += " -> ";
  append_bytes(new_size, line);
  *line += " (";
  append_difference(old_size, new_size, line);
  *line += ")";
}

// The caller passes the directory of the side that has it, while the path is chosen by
// is_named_as_old. For an added directory both are the newer one, for a removed one both the
// older.
void append_directory_line(char sign, const Shown& shown, const ListedDirectory& directory, std::string* line) {
  *line += sign;
  *line += ' ';
  append_path(shown, shown.is_named_as_old(), line);
  *line += "  ";
  append_grouped(directory.subtree_files, line);
  *line += directory.subtree_files == 1 ? " file, " : " files, ";
  append_bytes(directory.subtree_total, line);
}

void append_file_line(char sign, const Shown& shown, const ListedFile& file, std::string* line) {
  *line += sign;
  *line += ' ';
  append_path(shown, shown.is_named_as_old(), line);
  *line += "  ";
  append_bytes(file.size, line);
  *line += ", ";
  append_time(file, line);
}

void append_changed_file_line(const Shown& shown, std::string* line) {
  // Needs a file on both sides. Size and time are each written as old -> new where they differ and
  // once where they do not, so a file that only grew shows one time.
  const ListedFile& old_file = shown.old_file();
  const ListedFile& new_file = shown.new_file();
  *line += "~ ";
  append_path(shown, false, line);
  *line += "  ";
  if (old_file.size != new_file.size)
    append_bytes_change(old_file.size, new_file.size, line);
  else
    append_bytes(new_file.size, line);
  *line += ", ";
  // Time and date are separate fields, and a difference in either one shows both stamps in full.
  if (old_file.write_time != new_file.write_time || old_file.write_date != new_file.write_date) {
    append_time(old_file, line);
    *line += " -> ";
  }
  append_time(new_file, line);
}

// > C:\DOCS\QUARTE~2.PDF -> QUARTE~1.PDF: the new name alone, in the same
// directory; = for an alias that moved.
void append_renamed_file_line(char sign, const Shown& shown, std::string* line) {
  *line += sign;
  *line += ' ';
  // The old path is written whole. The size and time at the end of the line are those of the newer
  // file.
  append_path(shown, true, line);
  *line += " -> ";
  // The new name is in the encoding the differences were found by, so it needs the same choice
  // that append_path makes for the path.
  if (shown.is_by_host_names())
    append_host_text_shown(shown.new_name(), line);
  else
    append_shown(shown.new_name(), line);
  *line += "  ";
  append_bytes(shown.new_file().size, line);
  *line += ", ";
  append_time(shown.new_file(), line);
}

void append_change_line(const Shown& shown, std::string* line) {
  const Change& change = shown.change();
  // There is no default case: a new ChangeKind needs a case here, a title in kSectionTitles and a
  // name in kCsvKinds.
  switch (change.kind) {
    case ChangeKind::kDirectoryAdded:
      append_directory_line('+', shown, shown.new_directory(), line);
      break;
    case ChangeKind::kDirectoryRemoved:
      append_directory_line('-', shown, shown.old_directory(), line);
      break;
    case ChangeKind::kFileAdded:
      append_file_line('+', shown, shown.new_file(), line);
      break;
    case ChangeKind::kFileRemoved:
      append_file_line('-', shown, shown.old_file(), line);
      break;
    case ChangeKind::kFileChanged:
      append_changed_file_line(shown, line);
      break;
    case ChangeKind::kFileRenamed:
      append_renamed_file_line('>', shown, line);
      break;
    case ChangeKind::kAliasMoved:
      append_renamed_file_line('=', shown, line);
      break;
    // Compares the totals of one directory as the two listings have it, so both directory indexes
    // must be set. The path shown is the newer one.
    case ChangeKind::kTotalChanged: {
      *line += "~ ";
      append_path(shown, false, line);
      *line += "  ";
      append_bytes_change(shown.old_directory().subtree_total, shown.new_directory().subtree_total, line);
      break;
    }
  }
}

std::string file_name_shown(const Listing& listing, const ListingNames& names, bool is_by_host_names,
                            std::uint32_t file) {
  std::string text;
  if (is_by_host_names)
    append_host_text_shown(host_name(names, names.files[file].name), &text);
  else
    append_shown(listed_name(listing, listing.files[file].name), &text);
  return text;
}

// ? C:\DOCS: X~1.DAT, X~2.DAT -> Y~1.DAT, Y~2.DAT  0 bytes, 2026-12-25 11:49
std::string lookalikes_text(const ComparedListings& listings, const ListingDifferences& differences,
                            const Lookalikes& group) {
  // The directory is named from the newer listing alone. Its path gets no separator at the end, as
  // a colon follows it.
  const bool is_by_host_names = differences.is_by_host_names;
  std::string text;
  if (is_by_host_names) {
    std::string path;
    append_host_path(listings.new_listing, listings.new_names, group.new_directory, &path);
    append_host_text_shown(path, &text);
  } else {
    std::string path;
    append_dos_path(listings.new_listing, group.new_directory, &path);
    append_shown(path, &text);
  }
  text += ": ";
  // The groups share one array of file indexes for each side. A group owns count entries from
  // first on: first 4 and count 2 read entries 4 and 5.
  const auto append_names = [&](const Listing& listing, const ListingNames& names,
                                const GrowingArray<std::uint32_t>& files, std::uint32_t first, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
      if (i > 0) text += ", ";
      text += file_name_shown(listing, names, is_by_host_names, files[first + i]);
    }
  };
  append_names(listings.old_listing, listings.old_names, differences.lookalike_old, group.first_old, group.old_count);
  text += " -> ";
  append_names(listings.new_listing, listings.new_names, differences.lookalike_new, group.first_new, group.new_count);
  // The first new file speaks for the whole group's size and time, so a group must hold at least
  // one new file.
  const ListedFile& alike = listings.new_listing.files[differences.lookalike_new[group.first_new]];
  text += "  ";
  append_bytes(alike.size, &text);
  text += ", ";
  append_time(alike, &text);
  return text;
}

// Files: 3 added, 1 removed, 2 changed, 1 renamed, 4 aliases moved. Directories: 1 added (2 files), 0 removed.
void write_summary(const ComparedListings& listings, const ListingDifferences& differences, bool are_aliases_shown) {
  std::uint64_t counts[std::size(kSectionTitles)] = {};
  std::uint64_t files_in_added = 0;
  std::uint64_t files_in_removed = 0;
  // Counts all changes, hidden ones included, so the summary can tell of moved aliases that the
  // sections left out.
  for (std::size_t i = 0; i < differences.changes.size(); ++i) {
    const Change& change = differences.changes[i];
    ++counts[static_cast<int>(change.kind)];
    // An added directory brings its subtree's files into the number in brackets; they are not
    // added to the count of files added.
    if (change.kind == ChangeKind::kDirectoryAdded)
      files_in_added += listings.new_listing.directories[change.new_directory].subtree_files;
    if (change.kind == ChangeKind::kDirectoryRemoved)
      files_in_removed += listings.old_listing.directories[change.old_directory].subtree_files;
  }
  const auto count = [&](ChangeKind kind) {
    std::string text;
    append_grouped(counts[static_cast<int>(kind)], &text);
    return text;
  };
  std::string text = "Files: " + count(ChangeKind::kFileAdded) + " added, " + count(ChangeKind::kFileRemoved) +
                     " removed, " + count(ChangeKind::kFileChanged) + " changed, " +
                     count(ChangeKind::kFileRenamed) + " renamed";
  const std::uint64_t aliases_moved = counts[static_cast<int>(ChangeKind::kAliasMoved)];
  // Without moved aliases the summary does not mention them. The hint at the option appears where
  // they were counted but not shown.
  if (aliases_moved > 0) {
    text += ", " + count(ChangeKind::kAliasMoved) + (aliases_moved == 1 ? " alias moved" : " aliases moved");
    if (!are_aliases_shown) text += " (--aliases shows them)";
  }
  text += ". Directories: " + count(ChangeKind::kDirectoryAdded) + " added";
  const auto files = [](std::uint64_t file_count) {
    std::string grouped;
    append_grouped(file_count, &grouped);
    return " (" + grouped + (file_count == 1 ? " file)" : " files)");
  };
  if (files_in_added > 0) text += files(files_in_added);
  text += ", " + count(ChangeKind::kDirectoryRemoved) + " removed";
  if (files_in_removed > 0) text += files(files_in_removed);
  text += ".\nDrive total: ";
  // Directory 0 is taken as the root in both listings, so its subtree total is the drive's.
  append_bytes_change(listings.old_listing.directories[0].subtree_total,
                      listings.new_listing.directories[0].subtree_total, &text);
  text += ".\n";
  write_output(text);
}

}  // namespace

void print_differences(const ComparedListings& listings, const ListingDifferences& differences,
                       bool are_aliases_shown) {
  // Holds the kind of the last line written, or -1 while nothing is written. A title is written
  // whenever the kind differs from it, so the changes must come grouped by kind for a title to
  // appear once.
  int section = -1;
  std::string line;
  for (std::size_t i = 0; i < differences.changes.size(); ++i) {
    const Change& change = differences.changes[i];
    // Skipped before section is touched, so that hidden aliases leave neither a title nor a blank
    // line behind.
    if (change.kind == ChangeKind::kAliasMoved && !are_aliases_shown) continue;
    const int kind = static_cast<int>(change.kind);
    line.clear();
    if (kind != section) {
      // A blank line parts a section from the one before it; the first section has none above it.
      if (section >= 0) line += '\n';
      line += kSectionTitles[kind];
      line += '\n';
      section = kind;
    }
    append_change_line(Shown(listings, differences.is_by_host_names, change), &line);
    line += '\n';
    write_output(line);
  }
  if (differences.lookalikes.size() > 0) {
    // The blank line is needed only if a section came before.
    line = section >= 0 ? "\n" : "";
    line += "Not paired, as they could be renamed in more than one way:\n";
    for (std::size_t i = 0; i < differences.lookalikes.size(); ++i)
      line += "? " + lookalikes_text(listings, differences, differences.lookalikes[i]) + "\n";
    write_output(line);
    // No kind is meant here: any value from 0 up tells the test below that something was written,
    // so that a blank line parts it from the summary.
    section = 0;
  }
  if (section >= 0) write_output("\n");
  write_summary(listings, differences, are_aliases_shown);
}

// ---- As CSV ----

namespace {

// Indexed by ChangeKind, as kSectionTitles is, and so in the same order.
const char* const kCsvKinds[] = {"directory added", "directory removed", "file added",  "file removed",
                                 "file changed",    "file renamed",      "alias moved", "total changed"};
// Nine columns. write_csv_row writes nine fields in this order for every kind, with an empty one
// where a value does not apply.
constexpr char kCsvHeader[] = "kind,path,old_path,old_size,new_size,old_time,new_time,host_path,old_host_path\r\n";

// Collects the fields of one row from left to right and writes them in end. An object serves for
// one row, since end does not clear it.
class CsvRow {
 public:
  explicit CsvRow(bool are_controls_glyphs) : are_controls_glyphs_(are_controls_glyphs) {}

  void text(std::string_view utf8) {
    separate();
    append_csv_field(utf8, &row_);
  }
  // Takes code page 437 bytes and turns them into UTF-8 before the field is quoted.
  void path(const std::string& cp437) {
    std::string utf8;
    append_cp437_as_utf8(cp437, are_controls_glyphs_, &utf8);
    text(utf8);
  }
  // A host path's bytes as they are, but on a terminal.
  void host_path(const std::string& host_text) {
    // In a file or a pipe the bytes must stay exact, so that the path can be used to find the file
    // again; on a terminal they are made fit to show.
    if (!are_controls_glyphs_) {
      text(host_text);
      return;
    }
    std::string shown;
    append_host_text_shown(host_text, &shown);
    text(shown);
  }
  // Plain digits without grouping, unlike the sizes in the report for a person.
  void number(WideTotal value) {
    std::string digits;
    append_number(value, &digits);
    text(digits);
  }
  void time(const ListedFile& file) {
    const ListedTime listed = time_of(file);
    std::string iso;
    // A stamp that is not a real time leaves the text empty, but the field is still written, so
    // the columns after it keep their places.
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
    // The comma goes before a field and not after it. A flag tells whether one came before,
    // because row_ is still empty after an empty first field.
    if (has_field_) row_ += ',';
    has_field_ = true;
  }

  bool are_controls_glyphs_;
  bool has_field_ = false;
  std::string row_;
};

bool is_rename(const Change& change) {
  return change.kind == ChangeKind::kFileRenamed || change.kind == ChangeKind::kAliasMoved;
}

void write_csv_row(const Shown& shown, bool are_controls_glyphs) {
  const Change& change = shown.change();
  CsvRow row(are_controls_glyphs);
  row.text(kCsvKinds[static_cast<int>(change.kind)]);
  // For a rename this is the new path, and the old one goes into the next column; for something
  // removed it is the path in the older listing.
  row.path(shown.dos_path(shown.is_named_as_old()));
  if (is_rename(change))
    row.path(shown.dos_path(true));
  else
    row.empty();
  // Directories have no file index, so their kind must tell which sides exist. An added directory
  // has a new size alone, a changed total has both, and a file has a size on each side where its
  // index is set.
  const bool has_old = change.old_file != kNoFile || change.kind == ChangeKind::kDirectoryRemoved ||
                       change.kind == ChangeKind::kTotalChanged;
  const bool has_new = change.new_file != kNoFile || change.kind == ChangeKind::kDirectoryAdded ||
                       change.kind == ChangeKind::kTotalChanged;
  const bool is_file = shown.is_file();
  // Files give their own size, directories the total of their subtree.
  if (!has_old) row.empty();
  else row.number(is_file ? shown.old_file().size : shown.old_directory().subtree_total);
  if (!has_new) row.empty();
  else row.number(is_file ? shown.new_file().size : shown.new_directory().subtree_total);
  // The time columns are for files; the rows of directories leave both empty.
  if (change.old_file != kNoFile) row.time(shown.old_file());
  else row.empty();
  if (change.new_file != kNoFile) row.time(shown.new_file());
  else row.empty();
  // Both host columns stay empty where the differences were found by DOS names. Otherwise they
  // follow the choice of sides made for path and old_path.
  if (shown.is_by_host_names()) row.host_path(shown.host_path(shown.is_named_as_old()));
  else row.empty();
  if (shown.is_by_host_names() && is_rename(change)) row.host_path(shown.host_path(true));
  else row.empty();
  row.end();
}

}  // namespace

void print_differences_as_csv(const ComparedListings& listings, const ListingDifferences& differences) {
  write_output(kCsvHeader);
  // Control bytes become pictures on a terminal alone, so that a file or a pipe receives the names
  // unaltered by this.
  const bool are_controls_glyphs = output_is_terminal();
  for (std::size_t i = 0; i < differences.changes.size(); ++i)
    write_csv_row(Shown(listings, differences.is_by_host_names, differences.changes[i]), are_controls_glyphs);
  // Lookalikes have no kind and so no row: they go to standard error, and the CSV holds changes
  // alone. write_warning pushes out the rows first, so on a terminal the warnings follow them.
  for (std::size_t i = 0; i < differences.lookalikes.size(); ++i)
    write_warning("not paired, as they could be renamed in more than one way: %s",
                  lookalikes_text(listings, differences, differences.lookalikes[i]).c_str());
}

// ---- The warning of times moved ----

namespace {

// -5:00, +0:30
std::string offset_text(std::int64_t minutes) {
  // Negated as an unsigned number, since negating the smallest signed value would overflow.
  const std::uint64_t magnitude = minutes < 0 ? 0 - static_cast<std::uint64_t>(minutes) : static_cast<std::uint64_t>(minutes);
  // The sign is written apart from the digits, so -30 gives -0:30, which a signed division would
  // lose. A rest below 10 gets a leading zero: 65 gives +1:05.
  const std::uint64_t rest = magnitude % 60;
  return (minutes < 0 ? "-" : "+") + std::to_string(magnitude / 60) + (rest < 10 ? ":0" : ":") + std::to_string(rest);
}

}  // namespace

std::string time_shift_warning(const TimeShift& shift) {
  // An empty text tells the caller that there is nothing to warn of.
  if (!is_uniform_time_shift(shift)) return {};
  std::string text;
  append_grouped(shift.shifted, &text);
  text += " of ";
  append_grouped(shift.compared, &text);
  text += " files that kept their name and size moved in time by " + offset_text(shift.minutes);
  // A second offset of 0 means there was none. With 60 and 120 minutes the text reads "by +1:00
  // (some by +2:00)".
  if (shift.other_minutes != 0) text += " (some by " + offset_text(shift.other_minutes) + ")";
  text += ", as when the listings are made under two time zones (TZ); --ignore-time compares sizes and names alone";
  return text;
}
