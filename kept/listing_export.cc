// The records of an export: a directory's path, name, own total, subtree
// total and file count; a file's path, name, size and time. Paths are DOS
// paths (C:\ for the root), names decoded from code page 437 to UTF-8.
// After them, from a names file, the host name and path, disk usage and
// links of each.
#include "kept/listing_export.h"

#include <string>

#include "kept/companion_output.h"
#include "kept/listed_time.h"
#include "kept/record_text.h"

namespace {

constexpr char kCsvHeader[] = "kind,path,name,size,time,subtree_total,files,host_name,host_path,disk_usage,links\r\n";

// A record's values, in the columns' order; absent ones are null.
struct ExportRecord {
  bool is_directory;
  std::string_view path;  // UTF-8
  std::string_view name;  // UTF-8
  WideTotal size;  // a file's, or a directory's own total
  const ListedFile* file;  // for its time; null for a directory
  const ListedDirectory* directory;  // for its subtree; null for a file
  const HostEntry* host;  // null without names
  std::string_view host_name;  // bytes as the host has them
  std::string_view host_path;
  bool are_controls_glyphs;  // the output is a terminal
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
  out->push_back(',');
  if (record.host != nullptr) {
    std::string shown;
    const auto append_host_field = [&](std::string_view host_text) {
      if (!record.are_controls_glyphs) {
        append_csv_field(host_text, out);
        return;
      }
      shown.clear();
      append_host_text_shown(host_text, &shown);
      append_csv_field(shown, out);
    };
    append_host_field(record.host_name);
    out->push_back(',');
    append_host_field(record.host_path);
    out->push_back(',');
    append_number(record.host->disk_usage, out);
    out->push_back(',');
    append_number(record.host->links, out);
  } else {
    out->append(",,,");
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
  } else {
    out->append(",\"subtree_total\":null,\"files\":null");
  }
  if (record.host != nullptr) {
    out->append(",\"host_name\":");
    append_host_json_string(record.host_name, out);
    out->append(",\"host_path\":");
    append_host_json_string(record.host_path, out);
    out->append(",\"disk_usage\":");
    append_number(record.host->disk_usage, out);
    out->append(",\"links\":");
    append_number(record.host->links, out);
    out->append("}\n");
  } else {
    out->append(",\"host_name\":null,\"host_path\":null,\"disk_usage\":null,\"links\":null}\n");
  }
}

using AppendRecord = void (*)(const ExportRecord& record, std::string* out);

// Every directory, then its files, in listing order. Names keep their
// control bytes, which the formats quote, but on a terminal they show as
// their glyphs: text from a listing never gives a terminal orders.
void export_listing(const Listing& listing, const ListingNames& names, AppendRecord append_record,
                    bool are_controls_glyphs) {
  std::string dos_path;
  std::string path;
  std::string name;
  std::string host_path;
  std::string record;
  const bool has_names = names.is_present;
  for (std::uint32_t d = 0; d < listing.directories.size(); ++d) {
    const ListedDirectory& directory = listing.directories[d];
    dos_path.clear();
    append_dos_path(listing, d, &dos_path);
    path.clear();
    append_cp437_as_utf8(dos_path, are_controls_glyphs, &path);
    name.clear();
    append_cp437_as_utf8(listed_name(listing, directory.name), are_controls_glyphs, &name);
    host_path.clear();
    const HostEntry* host = has_names ? &names.directories[d] : nullptr;
    if (has_names) append_host_path(listing, names, d, &host_path);
    const std::string_view directory_host_name = has_names ? host_name(names, host->name) : "";
    record.clear();
    append_record({true, path, name, directory.total, nullptr, &directory, host, directory_host_name, host_path,
                   are_controls_glyphs},
                  &record);
    write_output(record);

    // Each file's path is its directory's and its name.
    if (path.back() != '\\') path.push_back('\\');
    const std::size_t directory_length = path.size();
    if (has_names && d == 0) host_path.clear();
    if (has_names && d > 0) host_path.push_back('/');
    const std::size_t host_directory_length = host_path.size();
    for (std::uint32_t f = 0; f < directory.file_count; ++f) {
      const std::uint32_t index = directory.first_file + f;
      const ListedFile& file = listing.files[index];
      path.resize(directory_length);
      append_cp437_as_utf8(listed_name(listing, file.name), are_controls_glyphs, &path);
      const std::string_view file_name = std::string_view(path).substr(directory_length);
      const HostEntry* file_host = has_names ? &names.files[index] : nullptr;
      std::string_view file_host_name;
      if (has_names) {
        file_host_name = host_name(names, file_host->name);
        host_path.resize(host_directory_length);
        host_path.append(file_host_name);
      }
      record.clear();
      append_record({false, path, file_name, file.size, &file, nullptr, file_host, file_host_name, host_path,
                     are_controls_glyphs},
                    &record);
      write_output(record);
    }
  }
}

}  // namespace

void export_as_csv(const Listing& listing, const ListingNames& names) {
  write_output(kCsvHeader);
  export_listing(listing, names, append_csv_record, output_is_terminal());
}

void export_as_json_lines(const Listing& listing, const ListingNames& names) {
  // JSON escapes every control character, which a terminal then shows as text.
  export_listing(listing, names, append_json_record, false);
}
