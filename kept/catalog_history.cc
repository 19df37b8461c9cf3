// A directory's subtree total in each listing of a volume, and the files
// found on more than one volume.
#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "kept/catalog_commands.h"
#include "kept/catalog_lines.h"
#include "kept/catalog_view.h"
#include "kept/companion.h"
#include "kept/companion_output.h"
#include "kept/listed_time.h"
#include "kept/record_text.h"

namespace {

// Answers two questions from the stored listings: how one directory's subtree total changed over a
// volume's listings, and which files lie on more than one volume. show_history walks the listings
// in time order and prints a line for each, with the difference from the line before. show_copies
// first gathers every matching file into a map keyed by name, size and time, and only then picks
// out, sorts and prints the groups that span volumes. Both read directories through ListingBodies,
// reusing one ListingBody, and report through their exit code whether something was found.
std::string count_text(std::uint64_t count, const char* one, const char* many) {
  std::string text;
  append_grouped(count, &text);
  return text + " " + (count == 1 ? one : many);
}

std::string utf8(std::string_view cp437) {
  std::string text;
  append_cp437_as_utf8(cp437, output_is_terminal(), &text);
  return text;
}

// The path must not be empty, since its last character is read unchecked. A root such as "C:\"
// already ends in a backslash and gets no second one.
std::string shown_path(std::string path) {
  if (path.back() != '\\') path.push_back('\\');
  return utf8(path);
}

}  // namespace

int show_history(const Catalog& catalog, const char* volume, const char* dos_path) {
  std::int64_t id = 0;
  std::string name;
  if (!find_volume(catalog, volume, &id, &name)) return kExitTrouble;
  PathTable paths(catalog);
  // Typed as a mask is: UTF-8, matched in code page 437, upper-cased.
  const std::string typed = dos_path != nullptr ? sublisting_mask(dos_path) : "C:\\";
  // 0 stands for a path the catalogue does not know. The listings are then still walked, each
  // shown as lacking the directory, without reading their bodies.
  const std::uint32_t path = paths.find(typed);
  std::vector<CatalogListing> listings = catalog_listings(catalog, false, &id);
  std::reverse(listings.begin(), listings.end());
  const bool is_terminal = output_is_terminal();
  std::string text = (path != 0 ? shown_path(paths.dos_path(path)) : utf8(typed)) + " on " +
                     (is_terminal ? shown_volume(name) : name) + ", oldest listing first:\n";
  // before holds a total only while has_before is true, that is, when the listing just before this
  // one had the directory.
  bool has_before = false;
  std::uint64_t before = 0;
  bool is_anywhere = false;
  ListingBodies bodies(catalog);
  ListingBody body;
  for (const CatalogListing& listing : listings) {
    text += listing.date + "  ";
    // Points into body, which the next read fills again, so it is used up within this turn of the
    // loop.
    const ListingDirectory* found = nullptr;
    if (path != 0) {
      bodies.read(listing.id, &body);
      for (const ListingDirectory& directory : body.directories)
        if (directory.path == path) found = &directory;
    }
    if (found == nullptr) {
      text += "not in this listing\n";
      // A gap breaks the comparison: with totals 100, missing, 150, the last line shows no
      // difference, where 100 followed directly by 150 would.
      has_before = false;
      continue;
    }
    is_anywhere = true;
    append_grouped(found->subtree_total, &text);
    text += " bytes in " + count_text(found->subtree_files, "file", "files");
    if (has_before) {
      text += "  ";
      append_difference(before, found->subtree_total, &text);
    }
    text += "\n";
    has_before = true;
    before = found->subtree_total;
  }
  write_output(text);
  if (is_anywhere) return kExitSame;
  write_warning("%s is in no listing of %s", utf8(typed).c_str(), shown_volume(name).c_str());
  return kExitDifferent;
}

namespace {

// A file as copies tells copies apart: the same name, size, time and date.
using FileKey = std::tuple<std::uint64_t, std::string, std::uint16_t, std::uint16_t>;

struct Place {
  std::size_t volume;  // index into the volumes shown
  std::uint32_t path;
};

}  // namespace

int show_copies(const Catalog& catalog, const char* mask) {
  const std::vector<CatalogListing> listings = catalog_listings(catalog, true, nullptr);
  PathTable paths(catalog);
  const std::string matched = mask != nullptr ? sublisting_mask(mask) : "";
  std::map<FileKey, std::vector<Place>> places;
  Statement chunk(catalog, "SELECT data FROM chunks WHERE id = ?1");
  ListingBodies bodies(catalog);
  ListingBody body;
  char text[kLineTextSize];
  std::vector<ListedNumber> numbers;
  for (std::size_t v = 0; v < listings.size(); ++v) {
    bodies.read(listings[v].id, &body, false);
    for (const ListingDirectory& directory : body.directories) {
      // Runs on across the directory's chunks, because a file's number is its place in the whole
      // directory, and file_line_text needs it to rebuild the line. The loop's own step raises it,
      // so files the mask leaves out are counted too.
      std::uint32_t number = 1;
      for (std::uint32_t c = 0; c < directory.chunk_count; ++c) {
        chunk.bind(1, body.chunks[directory.first_chunk + c]);
        if (!chunk.step()) fail_with_trouble("%s: a directory's files are missing (run kestu-catalog check)", catalog.path().c_str());
        ContentReader reader(chunk.blob(0));
        ContentFile file;
        for (; reader.next(&file); ++number) {
          if (!matched.empty() && match_line(file_line_text(file, number, text), matched, &numbers) == 0) continue;
          // The key takes its own copy of the name, as file.name is only a view into the chunk's
          // blob, and the statement is reset once the chunk has been read.
          places[FileKey{file.size, std::string(file.name), file.write_time, file.write_date}].push_back({v, directory.path});
        }
        chunk.reset();
      }
    }
  }
  // Largest first; then by name.
  std::vector<std::pair<const FileKey*, const std::vector<Place>*>> copies;
  for (const auto& entry : places) {
    const std::vector<Place>& where = entry.second;
    // Comparing with the first place is enough: if no place differs from it, all are on one
    // volume. Places on volumes 0, 0 are left out; 0, 0, 1 are reported, as three copies.
    const std::size_t first = where[0].volume;
    const bool is_on_two = std::any_of(where.begin(), where.end(), [first](const Place& p) { return p.volume != first; });
    // Pointers into the map stay good because nothing is added to or removed from places after
    // this point.
    if (is_on_two) copies.emplace_back(&entry.first, &where);
  }
  // The map already yields keys by size, name, time and date; a stable sort on size alone turns
  // the sizes round and keeps names in order within each size.
  std::stable_sort(copies.begin(), copies.end(),
                   [](const auto& a, const auto& b) { return std::get<0>(*a.first) > std::get<0>(*b.first); });
  const bool is_terminal = output_is_terminal();
  std::uint64_t extra = 0;
  for (const auto& [key, where] : copies) {
    const auto& [size, name, write_time, write_date] = *key;
    std::string line = utf8(name) + "  ";
    append_grouped(size, &line);
    line += " bytes, ";
    const ListedTime time = unpack_listed_time(write_time, write_date);
    if (is_real_time(time))
      append_iso_time(time, ' ', &line);
    else
      append_listing_time(time, &line);
    line += ", " + count_text(where->size(), "copy", "copies") + ":\n";
    for (const Place& place : *where) {
      std::string path = paths.dos_path(place.path);
      if (path.back() != '\\') path.push_back('\\');
      const std::string& volume = listings[place.volume].volume;
      line += "  " + (is_terminal ? shown_volume(volume) : volume) + "  " + utf8(path + name) + "\n";
    }
    // One copy is taken as needed and the rest as extra, those on the same volume included: 1,000
    // bytes in three places add 2,000.
    extra += size * (where->size() - 1);
    write_output(line);
  }
  std::string summary = copies.empty() ? "" : "\n";
  summary += count_text(copies.size(), "file", "files") + " on more than one volume; ";
  append_grouped(extra, &summary);
  summary += " bytes held more than once\n";
  write_output(summary);
  return copies.empty() ? kExitDifferent : kExitSame;
}
