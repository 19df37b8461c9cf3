// Trigram postings: a row per trigram per add, its content ids in order as
// varints of their differences.
#include "kept/catalog_trigrams.h"

#include <algorithm>
#include <string>

#include "kept/catalog_lines.h"

namespace {

std::uint32_t trigram_at(std::string_view text, std::size_t at) {
  return std::uint32_t{static_cast<unsigned char>(text[at])} << 16 |
         std::uint32_t{static_cast<unsigned char>(text[at + 1])} << 8 | static_cast<unsigned char>(text[at + 2]);
}

void decode_postings(std::string_view blob, std::vector<std::uint32_t>* ids) {
  std::size_t at = 0;
  std::uint64_t id = 0;
  std::uint64_t step = 0;
  while (at < blob.size() && read_varint(blob, &at, &step)) {
    id += step;
    ids->push_back(static_cast<std::uint32_t>(id));
  }
}

// The ids of one trigram over every add, in order: each add's contents come
// after those of every add before it.
std::vector<std::uint32_t> postings_of(Statement* rows, std::uint32_t trigram) {
  std::vector<std::uint32_t> ids;
  rows->bind(1, trigram);
  while (rows->step()) decode_postings(rows->blob(0), &ids);
  rows->reset();
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::size_t postings_size(Statement* sizes, std::uint32_t trigram) {
  sizes->bind(1, trigram);
  sizes->step();
  const auto size = static_cast<std::size_t>(sizes->integer(0));
  sizes->reset();
  return size;
}

}  // namespace

void TrigramPostings::add_name(std::string_view name, std::uint32_t content) {
  for (std::size_t at = 0; at + 3 <= name.size(); ++at) {
    std::vector<std::uint32_t>& ids = postings_[trigram_at(name, at)];
    if (ids.empty() || ids.back() != content) ids.push_back(content);
  }
}

void TrigramPostings::write(const Catalog& catalog, std::int64_t segment) {
  Statement add(catalog, "INSERT INTO name_trigrams(trigram, segment, contents) VALUES (?1, ?2, ?3)");
  std::string blob;
  for (const auto& [trigram, ids] : postings_) {
    blob.clear();
    std::uint32_t last = 0;
    for (const std::uint32_t id : ids) {
      append_varint(id - last, &blob);
      last = id;
    }
    add.bind(1, trigram).bind(2, segment).bind_blob(3, blob).run();
  }
  postings_.clear();
}

std::vector<std::uint32_t> contents_holding(const Catalog& catalog, std::string_view text) {
  Statement sizes(catalog, "SELECT coalesce(sum(length(contents)), 0) FROM name_trigrams WHERE trigram = ?1");
  Statement rows(catalog, "SELECT contents FROM name_trigrams WHERE trigram = ?1");
  // The rarest trigrams first; each further one only narrows what is left.
  std::vector<std::pair<std::size_t, std::uint32_t>> trigrams;
  for (std::size_t at = 0; at + 3 <= text.size(); ++at) {
    const std::uint32_t trigram = trigram_at(text, at);
    trigrams.emplace_back(postings_size(&sizes, trigram), trigram);
  }
  std::sort(trigrams.begin(), trigrams.end());
  trigrams.erase(std::unique(trigrams.begin(), trigrams.end()), trigrams.end());
  std::vector<std::uint32_t> found;
  bool is_first = true;
  for (const auto& [size, trigram] : trigrams) {
    if (!is_first && found.size() < 64) break;  // few enough to read and match
    // A list far longer than what is left narrows it by little.
    if (!is_first && size > found.size() * 64) break;
    std::vector<std::uint32_t> ids = postings_of(&rows, trigram);
    if (is_first) {
      found = std::move(ids);
      is_first = false;
    } else {
      std::vector<std::uint32_t> both;
      std::set_intersection(found.begin(), found.end(), ids.begin(), ids.end(), std::back_inserter(both));
      found = std::move(both);
    }
    if (found.empty()) break;
  }
  return found;
}

void rebuild_segment(const Catalog& catalog, std::int64_t segment) {
  Statement drop(catalog, "DELETE FROM name_trigrams WHERE segment = ?1");
  drop.bind(1, segment).run();
  Statement contents(catalog, "SELECT id, data FROM contents WHERE segment = ?1 ORDER BY id");
  TrigramPostings postings;
  contents.bind(1, segment);
  while (contents.step()) {
    const auto id = static_cast<std::uint32_t>(contents.integer(0));
    ContentReader reader(contents.blob(1));
    ContentFile file;
    while (reader.next(&file)) postings.add_name(file.name, id);
  }
  contents.reset();
  postings.write(catalog, segment);
}
