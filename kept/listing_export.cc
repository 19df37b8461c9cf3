// The records of an export: a directory's path, name, own total, subtree
// total and file count; a file's path, name, size and time. Paths are DOS
// paths (C:\ for the root), names decoded from code page 437 to UTF-8.
#include "kept/listing_export.h"

#include <string>

#include "kept/companion_output.h"
#include "kept/listed_time.h"
#include "kept/record_text.h"

namespace {

constexpr char kCsvHeader[] = "kind,path,name,size,time,subtree_total,files\r\n";

// A record's values, in the columns' order; absent ones are null.
struct ExportRecord {
  bool is_directory;
  std::string_view path;  // UTF-8
  std::string_view name;  // UTF-8
  WideTotal size;  // a file's, or a directory's own total
  const ListedFile* file;  // for its time; null for a directory
  const ListedDirectory* directory;  // for its subtree; null for a file
};

// Appends the time as the export gives it, ISO 8601 without a zone; false,
// with nothing appended, for a time that is no real clock time or date (a
// DOS hour past 23, a minute past 59, a month the listing shows as ???, day
// 0), which ISO 8601 cannot say and a script could not read.
bool append_export_time(const ListedFile& file, std::string* out) {
  const ListedTime time = unpack_listed_time(file.write_time, file.write_date);
  if (!is_real_time(time)) return false;
  append_iso_time(time, 'T', out);
  return true;
}

void append_csv_record(const ExportRecord& record, std::string* out) {
  out->append(record.is_directory ? "directory," : "file,");
  append_csv_field(record.path, out);
  out->push_back(',');
  append_csv_field(record.name, out);
  out->push_back(',');
  append_number(record.size, out);
  out->push_back(',');
  if (record.file != nullptr) append_export_time(*record.file, out);
  out->push_back(',');
  if (record.directory != nullptr) {
    append_number(record.directory->subtree_total, out);
    out->push_back(',');
    append_number(record.directory->file_count, out);
  } else {
    out->push_back(',');
  }
  out->append("\r\n");
}

void append_json_record(const ExportRecord& record, std::string* out) {
  out->append(record.is_directory ? "{\"kind\":\"directory\",\"path\":" : "{\"kind\":\"file\",\"path\":");
  append_json_string(record.path, out);
  out->append(",\"name\":");
  append_json_string(record.name, out);
  out->append(",\"size\":");
  append_number(record.size, out);
  out->append(",\"time\":\"");
  if (record.file == nullptr || !append_export_time(*record.file, out)) {
    out->pop_back();
    out->append("null");
  } else {
    out->push_back('"');
  }
  if (record.directory != nullptr) {
    out->append(",\"subtree_total\":");
    append_number(record.directory->subtree_total, out);
    out->append(",\"files\":");
    append_number(record.directory->file_count, out);
    out->append("}\n");
  } else {
    out->append(",\"subtree_total\":null,\"files\":null}\n");
  }
}

using AppendRecord = void (*)(const ExportRecord& record, std::string* out);

// Every directory, then its files, in listing order. Names keep their
// control bytes, which the formats quote, but on a terminal they show as
// their glyphs: text from a listing never gives a terminal orders.
void export_listing(const Listing& listing, AppendRecord append_record, bool are_controls_glyphs) {
  std::string dos_path;
  std::string path;
  std::string name;
  std::string record;
  for (std::uint32_t d = 0; d < listing.directories.size(); ++d) {
    const ListedDirectory& directory = listing.directories[d];
    dos_path.clear();
    append_dos_path(listing, d, &dos_path);
    path.clear();
    append_cp437_as_utf8(dos_path, are_controls_glyphs, &path);
    name.clear();
    append_cp437_as_utf8(listed_name(listing, directory.name), are_controls_glyphs, &name);
    record.clear();
    append_record({true, path, name, directory.total, nullptr, &directory}, &record);
    write_output(record);

    // Each file's path is its directory's and its name.
    if (path.back() != '\\') path.push_back('\\');
    const std::size_t directory_length = path.size();
    for (std::uint32_t f = 0; f < directory.file_count; ++f) {
      const ListedFile& file = listing.files[directory.first_file + f];
      path.resize(directory_length);
      append_cp437_as_utf8(listed_name(listing, file.name), are_controls_glyphs, &path);
      const std::string_view file_name = std::string_view(path).substr(directory_length);
      record.clear();
      append_record({false, path, file_name, file.size, &file, nullptr}, &record);
      write_output(record);
    }
  }
}

}  // namespace

void export_as_csv(const Listing& listing) {
  write_output(kCsvHeader);
  export_listing(listing, append_csv_record, output_is_terminal());
}

void export_as_json_lines(const Listing& listing) {
  // JSON escapes every control character, which a terminal then shows as text.
  export_listing(listing, append_json_record, false);
}
