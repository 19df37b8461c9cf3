// Fuzz target: the names file beside a listing, read by the reader every
// command that reads kept listings shares. The input is a listing's bytes
// and, from the first "KESTU-NAMES" on, its names file; the digest and
// length its END record claims are taken as the listing's, so that the
// records behind them are reached. Checks that names read are an entry for
// every directory and file, each a name of one path step whose directories'
// paths nest as the listing's headers do, and that the names file written
// again from what was read reads back the same.
#include <fcntl.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/dos_text_file.h"
#include "kept/listing_names.h"
#include "kept/listing_reader.h"
#include "memory_file.h"

namespace {

void check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "listing_names_fuzz: %s\n", what);
  std::abort();
}

int hex_value(char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : 0; }

// What the END record of names claims, as far as it can be told.
ListingBytes claimed_bytes(std::string_view names) {
  ListingBytes bytes{};
  const std::size_t end = names.rfind("\nEND\t");
  if (end == std::string_view::npos) return bytes;
  const std::string_view fields = names.substr(end + 5);
  for (std::size_t i = 0; i < kSha256Size && 2 * i + 1 < fields.size(); ++i)
    bytes.digest[i] = static_cast<std::uint8_t>(hex_value(fields[2 * i]) << 4 | hex_value(fields[2 * i + 1]));
  if (fields.size() > 65) bytes.length = std::strtoull(std::string(fields.substr(65, 24)).c_str(), nullptr, 10);
  return bytes;
}

bool read_names(const std::string& text, const Listing& listing, const ListingBytes& bytes, ListingNames* names) {
  const MemoryFile file(text);
  const int handle = open(file.path(), O_RDONLY | O_CLOEXEC);
  check(handle >= 0, "the names file did not open");
  NamesFault fault{};
  const bool is_read = parse_listing_names(handle, listing, bytes, names, &fault);
  close(handle);
  return is_read;
}

void check_names(const Listing& listing, const ListingNames& names) {
  check(names.directories.size() == listing.directories.size(), "not a name for every directory");
  check(names.files.size() == listing.files.size(), "not a name for every file");
  for (std::uint32_t d = 0; d < listing.directories.size(); ++d) {
    std::string path;
    append_host_path(listing, names, d, &path);
    const std::uint32_t parent = listing.directories[d].parent;
    const std::string_view name = host_name(names, names.directories[d].name);
    if (parent == kNoDirectory) {
      check(path == "." && name == ".", "a root that is not .");
      continue;
    }
    check(!name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos,
          "a directory's name that is no one name");
    std::string parent_path;
    append_host_path(listing, names, parent, &parent_path);
    const std::string expected = parent_path == "." ? std::string(name) : parent_path + "/" + std::string(name);
    check(path == expected, "a directory's path that is not its parent's and its name");
  }
  for (std::uint32_t f = 0; f < names.files.size(); ++f) {
    const std::string_view name = host_name(names, names.files[f].name);
    check(!name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos,
          "a file's name that is no one name");
    check(names.files[f].mtime_nanos < 1000000000, "nanoseconds past a second");
  }
}

std::string record(char kind, std::string_view name, const HostEntry& entry) {
  std::string line(1, kind);
  line += '\t';
  append_escaped_host_name(name, &line);
  char facts[160];
  std::snprintf(facts, sizeof facts, "\t%" PRIu64 "\t%" PRIu64 "\t%" PRIu64 ":%" PRIu64 "\t%" PRId64 ".%09" PRIu32 "\n",
                entry.disk_usage, entry.links, entry.device, entry.inode, entry.mtime_seconds, entry.mtime_nanos);
  return line + facts;
}

// The names file as a writer would write what was read.
std::string write_again(const Listing& listing, const ListingNames& names, const std::string& end) {
  std::string text = "KESTU-NAMES\t1\n";
  for (std::uint32_t d = 0; d < listing.directories.size(); ++d) {
    std::string path;
    append_host_path(listing, names, d, &path);
    text += record('D', path, names.directories[d]);
    const ListedDirectory& directory = listing.directories[d];
    for (std::uint32_t f = directory.first_file; f < directory.first_file + directory.file_count; ++f)
      text += record('F', host_name(names, names.files[f].name), names.files[f]);
  }
  return text + end;
}

void check_same(const ListingNames& first, const ListingNames& again) {
  const auto same = [&](const HostEntry& a, const HostEntry& b) {
    return host_name(first, a.name) == host_name(again, b.name) && a.disk_usage == b.disk_usage &&
           a.links == b.links && a.device == b.device && a.inode == b.inode && a.mtime_seconds == b.mtime_seconds &&
           a.mtime_nanos == b.mtime_nanos;
  };
  for (std::size_t d = 0; d < first.directories.size(); ++d)
    check(same(first.directories[d], again.directories[d]), "a directory differs read again");
  for (std::size_t f = 0; f < first.files.size(); ++f)
    check(same(first.files[f], again.files[f]), "a file differs read again");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find("KESTU-NAMES");
  if (split == std::string_view::npos) return 0;
  const MemoryFile listing_file{std::string(input.substr(0, split))};
  TextReader text;
  check(text.open(listing_file.path()), "the listing did not open");
  Listing listing;
  ListingFault fault;
  if (!parse_listing(&text, &listing, nullptr, &fault)) return 0;
  const std::string names_text(input.substr(split));
  const ListingBytes bytes = claimed_bytes(names_text);
  ListingNames names;
  if (!read_names(names_text, listing, bytes, &names)) return 0;
  check_names(listing, names);
  const std::string end = names_text.substr(names_text.rfind("\nEND\t") + 1);
  ListingNames again;
  check(read_names(write_again(listing, names, end), listing, bytes, &again), "the names written again cannot be read");
  check_same(names, again);
  return 0;
}
