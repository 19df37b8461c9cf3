// Volumes: the list with their listings and notes, a note, a new name,
// listings removed, and the catalogue checked.
#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kept/catalog_commands.h"
#include "kept/catalog_lines.h"
#include "kept/catalog_trigrams.h"
#include "kept/catalog_view.h"
#include "kept/companion.h"
#include "kept/companion_output.h"
#include "kept/record_text.h"

namespace {

// Zero takes the plural: 0 gives "0 files" and 1 gives "1 file". The caller passes both words, so
// directory and directories need no rule here.
std::string count_text(std::uint64_t count, const char* one, const char* many) {
  std::string text;
  append_grouped(count, &text);
  return text + " " + (count == 1 ? one : many);
}

// Grows the set to just past id with the new places unmarked: id 5 in an empty set leaves six
// places, the last of them true. An id that was not marked may therefore lie past the end, which
// is_marked allows for.
void mark(std::vector<bool>* set, std::uint32_t id) {
  if (id >= set->size()) set->resize(id + 1);
  (*set)[id] = true;
}

// A negative id, or one past the end, counts as unmarked. The tests run left to right, so the set
// is indexed after the id is known to lie within it. With an empty set, as when no listing is
// left, drop_unused deletes all the rows it reads.
bool is_marked(const std::vector<bool>& set, std::int64_t id) {
  return id >= 0 && static_cast<std::uint64_t>(id) < set.size() && set[static_cast<std::size_t>(id)];
}

// Deletes the rows of table whose id no listing refers to; returns the ids
// deleted.
std::vector<std::int64_t> drop_unused(const Catalog& catalog, const char* select, const char* drop,
                                      const std::vector<bool>& used) {
  Statement rows(catalog, select);
  Statement remove(catalog, drop);
  std::vector<std::int64_t> ids;
  // The ids are gathered first and the rows deleted afterwards, because SQLite leaves undefined
  // whether a running SELECT sees rows that its own connection changes. They are returned in the
  // order the select gave them.
  while (rows.step())
    if (!is_marked(used, rows.integer(0))) ids.push_back(rows.integer(0));
  rows.reset();
  for (const std::int64_t id : ids) remove.bind(1, id).run();
  return ids;
}

// What no listing holds any more: chunks, paths and host names, and the
// index rows of the adds whose chunks went.
void collect_garbage(const Catalog& catalog) {
  // Marks in three sets what the remaining listings refer to, then drops the rest. Rows of
  // listings being removed must be gone before this runs, or what they hold still counts as used.
  std::vector<bool> chunks, paths, hosts;
  Statement listings(catalog, "SELECT id FROM listings");
  std::vector<std::int64_t> ids;
  while (listings.step()) ids.push_back(listings.integer(0));
  ListingBodies bodies(catalog);
  ListingBody body;
  for (const std::int64_t id : ids) {
    bodies.read(id, &body, false);
    // Chunks are named by the listing itself, paths and host names by its directories. One
    // reference from one listing is enough to keep a row; a host of 0 is not taken as a reference.
    for (const std::uint32_t chunk : body.chunks) mark(&chunks, chunk);
    for (const ListingDirectory& directory : body.directories) {
      mark(&paths, directory.path);
      if (directory.host != 0) mark(&hosts, directory.host);
    }
  }
  const std::vector<std::int64_t> chunks_dropped =
      drop_unused(catalog, "SELECT id FROM chunks", "DELETE FROM chunks WHERE id = ?1", chunks);
  const std::vector<std::int64_t> paths_dropped =
      drop_unused(catalog, "SELECT id FROM paths", "DELETE FROM paths WHERE id = ?1", paths);
  // Each add's chunks and paths are ranges of ids: the adds that lost some
  // have their index made again.
  auto has_one_in = [](const std::vector<std::int64_t>& dropped, std::int64_t first, std::int64_t last) {
    // Finds the first dropped id not below first and asks whether it is within last, so dropped
    // must be in ascending order. With 4 and 9 dropped, the range 5 to 8 finds 9 and has lost
    // nothing, 5 to 9 has lost one, and 10 to 12 finds the end.
    const auto at = std::lower_bound(dropped.begin(), dropped.end(), first);
    return at != dropped.end() && *at <= last;
  };
  Statement segments(catalog, "SELECT id, first_chunk, last_chunk, first_path, last_path FROM segments");
  std::vector<Segment> touched;
  while (segments.step()) {
    const Segment segment{segments.integer(0), segments.integer(1), segments.integer(2), segments.integer(3),
                          segments.integer(4)};
    // A loss in either range is enough. The segments are copied out here so that the scan is over
    // before the rebuilding writes.
    if (has_one_in(chunks_dropped, segment.first_chunk, segment.last_chunk) ||
        has_one_in(paths_dropped, segment.first_path, segment.last_path))
      touched.push_back(segment);
  }
  segments.reset();
  // Deletes the segment when no row is left in its chunk range nor in its path range; a row in
  // either one keeps it.
  Statement empty_segment(catalog, "DELETE FROM segments WHERE id = ?1"
                                   " AND NOT EXISTS (SELECT 1 FROM chunks WHERE id BETWEEN ?2 AND ?3)"
                                   " AND NOT EXISTS (SELECT 1 FROM paths WHERE id BETWEEN ?4 AND ?5)");
  for (const Segment& segment : touched) {
    // Comes after the drops, so that the index is made from the rows that remain.
    rebuild_segment(catalog, segment);
    empty_segment.bind(1, segment.id).bind(2, segment.first_chunk).bind(3, segment.last_chunk)
        .bind(4, segment.first_path).bind(5, segment.last_path).run();
  }
  // The ids returned are not needed: a segment records ranges of chunks and paths, not of host
  // names.
  drop_unused(catalog, "SELECT id FROM host_names", "DELETE FROM host_names WHERE id = ?1", hosts);
  // A volume that lost its last listing goes too, and its note with it.
  Statement empty(catalog, "DELETE FROM volumes WHERE id NOT IN (SELECT volume FROM listings)");
  empty.run();
}

}  // namespace

int list_volumes(const Catalog& catalog) {
  // The volume with the newest listing comes first. One without listings has a NULL date, which
  // SQLite sorts as the smallest, so it comes last; equal dates fall back to the name, upper and
  // lower case alike.
  Statement volumes(catalog,
                    "SELECT v.id, v.name, v.note FROM volumes v"
                    " ORDER BY (SELECT max(date) FROM listings WHERE volume = v.id) DESC, v.name COLLATE NOCASE");
  // A terminal gets names and notes through shown_volume; a pipe or a file gets them as they are
  // stored.
  const bool is_terminal = output_is_terminal();
  while (volumes.step()) {
    const std::int64_t id = volumes.integer(0);
    const std::string name(volumes.text(1));
    const std::string note(volumes.text(2));
    std::string text = (is_terminal ? shown_volume(name) : name);
    if (!note.empty()) text += "  " + (is_terminal ? shown_volume(note) : note);
    text += "\n";
    for (const CatalogListing& listing : catalog_listings(catalog, false, &id)) {
      text += "  " + listing.date + "  " + (is_terminal ? shown_volume(listing.file_name) : listing.file_name) + "  " +
              count_text(listing.files, "file", "files") + " in " +
              count_text(listing.directories, "directory", "directories") + ", ";
      append_grouped(listing.drive_total, &text);
      text += " bytes\n";
    }
    write_output(text);
  }
  return kExitSame;
}

int set_note(Catalog* catalog, const char* volume, const char* note) {
  catalog->begin_write();
  std::int64_t id = 0;
  std::string name;
  // Returns before the commit, with nothing written by this function.
  if (!find_volume(*catalog, volume, &id, &name)) return kExitTrouble;
  Statement update(*catalog, "UPDATE volumes SET note = ?1 WHERE id = ?2");
  update.bind_text(1, note).bind(2, id).run();
  catalog->commit();
  return kExitSame;
}

int rename_volume(Catalog* catalog, const char* volume, const char* new_name) {
  catalog->begin_write();
  std::int64_t id = 0;
  std::string name;
  if (!find_volume(*catalog, volume, &id, &name)) return kExitTrouble;
  // Leaves out the volume itself, so giving it the name it already has is no clash. The warning
  // shows the name as the other volume's row has it.
  Statement other(*catalog, "SELECT name FROM volumes WHERE name = ?1 AND id != ?2");
  other.bind_text(1, new_name).bind(2, id);
  if (other.step()) {
    write_warning("a volume %s is in the catalogue already", shown_volume(std::string(other.text(0))).c_str());
    return kExitTrouble;
  }
  Statement update(*catalog, "UPDATE volumes SET name = ?1 WHERE id = ?2");
  update.bind_text(1, new_name).bind(2, id).run();
  catalog->commit();
  return kExitSame;
}

int remove_listings(Catalog* catalog, const char* volume, const char* date) {
  catalog->begin_write();
  std::int64_t id = 0;
  std::string name;
  if (!find_volume(*catalog, volume, &id, &name)) return kExitTrouble;
  // An unbound parameter is NULL in SQLite, so without a date the condition holds for all the
  // volume's listings; with one, date must be equal to it.
  Statement doomed(*catalog, "SELECT id FROM listings WHERE volume = ?1 AND (?2 IS NULL OR date = ?2)");
  doomed.bind(1, id);
  if (date != nullptr) doomed.bind_text(2, date);
  std::vector<std::int64_t> listings;
  while (doomed.step()) listings.push_back(doomed.integer(0));
  doomed.reset();
  if (listings.empty()) {
    write_warning("%s has no listing of %s", shown_volume(name).c_str(), date != nullptr ? date : "any date");
    return kExitTrouble;
  }
  Statement drop(*catalog, "DELETE FROM listings WHERE id = ?1");
  Statement drop_directories(*catalog, "DELETE FROM listing_directories WHERE listing = ?1");
  Statement drop_headers(*catalog, "DELETE FROM raw_headers WHERE listing = ?1");
  for (const std::int64_t listing : listings) {
    drop.bind(1, listing).run();
    drop_directories.bind(1, listing).run();
    drop_headers.bind(1, listing).run();
  }
  // Follows the deletes and precedes the commit, so that it sees the remaining listings alone and
  // the catalogue changes in one step.
  collect_garbage(*catalog);
  catalog->commit();
  write_output("removed " + count_text(listings.size(), "listing", "listings") + " of " + shown_volume(name) + "\n");
  return kExitSame;
}

int check_catalog(const Catalog& catalog) {
  Statement integrity(catalog, "PRAGMA integrity_check");
  std::vector<std::string> problems;
  // SQLite answers with the one row "ok" for a sound database and with a row for each problem
  // otherwise. Any problem skips the reading below, which relies on sound tables.
  while (integrity.step())
    if (integrity.text(0) != "ok") problems.emplace_back(integrity.text(0));
  integrity.reset();
  if (problems.empty()) {
    // Every listing's directories lead to rows that are there, and every
    // directory's files read back.
    PathTable paths(catalog);
    Statement chunks(catalog, "SELECT id, data FROM chunks");
    std::vector<bool> known;
    while (chunks.step()) {
      ContentReader reader(chunks.blob(1));
      ContentFile file;
      std::uint32_t count = 0;
      while (reader.next(&file)) ++count;
      // A chunk without a single file is reported as well as one whose reading broke off.
      if (reader.damaged() || count == 0)
        problems.push_back("the files of chunk " + std::to_string(chunks.integer(0)) + " do not read back");
      // A damaged chunk is marked too: it is there, so the listings that name it are not reported
      // a second time as lacking it.
      mark(&known, static_cast<std::uint32_t>(chunks.integer(0)));
    }
    chunks.reset();
    Statement listings(catalog, "SELECT id FROM listings");
    ListingBodies bodies(catalog);
    ListingBody body;
    while (listings.step()) {
      bodies.read(listings.integer(0), &body);
      bool is_whole = std::all_of(body.chunks.begin(), body.chunks.end(),
                                  [&known](std::uint32_t chunk) { return is_marked(known, chunk); });
      for (const ListingDirectory& directory : body.directories) is_whole = is_whole && paths.has(directory.path);
      if (!is_whole) problems.push_back("listing " + std::to_string(listings.integer(0)) + " names a directory the catalogue lacks");
      paths.forget(body.directories.size());
    }
  }
  for (const std::string& problem : problems) write_warning("%s: %s", catalog.path().c_str(), problem.c_str());
  if (!problems.empty()) return kExitTrouble;
  Statement counts(catalog, "SELECT (SELECT count(*) FROM listings), (SELECT count(*) FROM volumes)");
  // A SELECT of two counts without a FROM gives one row, so a single step is enough.
  counts.step();
  write_output(catalog.path() + ": ok, " + count_text(static_cast<std::uint64_t>(counts.integer(0)), "listing", "listings") +
               " of " + count_text(static_cast<std::uint64_t>(counts.integer(1)), "volume", "volumes") + "\n");
  return kExitSame;
}
