// Trigram postings: a row per trigram per add, its ids (of chunks or of
// paths) in order as varints of their differences.
#include "kept/catalog_trigrams.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <string>

#include "kept/catalog_lines.h"

namespace {

// Six bits a byte: the letters (either case), the digits and the other
// characters of 8.3 names each a class of their own; every other byte one
// of a few classes more.
constexpr int kClassBits = 6;
// Three classes of 6 bits make 18 bits, so there are 262144 trigrams, few enough for a plain table
// indexed by the trigram itself.
constexpr std::size_t kTrigramCount = std::size_t{1} << (3 * kClassBits);

// Class 0 is the mark of a byte not yet placed, so numbering starts at 1. Letters take 1 to 26,
// digits 27 to 36 and the 19 characters listed 37 to 55.
constexpr std::array<std::uint8_t, 256> make_classes() {
  std::array<std::uint8_t, 256> classes{};
  std::uint8_t next = 1;
  for (std::size_t c = 'A'; c <= 'Z'; ++c) classes[c] = classes[c - 'A' + 'a'] = next++;
  for (std::size_t c = '0'; c <= '9'; ++c) classes[c] = next++;
  for (const char c : std::string_view(" !#$%&'()-.@^_`{}~\t"))
    classes[static_cast<unsigned char>(c)] = next++;
  // Classes 56 to 63 are left, and every byte still at 0 falls into one of them by its value
  // modulo 8: a backslash (92) gets 56 + 4 = 60, and so does byte 132.
  const std::size_t first_shared = next;
  constexpr std::size_t kClassCount = std::size_t{1} << kClassBits;
  for (std::size_t c = 0; c < 256; ++c)
    if (classes[c] == 0) classes[c] = static_cast<std::uint8_t>(first_shared + c % (kClassCount - first_shared));
  return classes;
}

constexpr std::array<std::uint8_t, 256> kClasses = make_classes();

// The caller makes sure that at + 3 is within text. The bytes are read as unsigned, since those
// above 127 would otherwise index before the table. "DOS" and "dos" both give classes 4, 15 and
// 19, so 4 * 4096 + 15 * 64 + 19 = 17363.
std::uint32_t trigram_at(std::string_view text, std::size_t at) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data()) + at;
  return std::uint32_t{kClasses[bytes[0]]} << (2 * kClassBits) | std::uint32_t{kClasses[bytes[1]]} << kClassBits |
         kClasses[bytes[2]];
}

// Steps count from 0 in each blob: 5, 3, 2 gives the ids 5, 8, 10. The ids are appended, so one
// vector can gather several blobs.
void decode_postings(std::string_view blob, std::vector<std::uint32_t>* ids) {
  std::size_t at = 0;
  std::uint64_t id = 0;
  std::uint64_t step = 0;
  while (at < blob.size() && read_varint(blob, &at, &step)) {
    id += step;
    ids->push_back(static_cast<std::uint32_t>(id));
  }
}

// The ids of one trigram over every add, in order.
std::vector<std::uint32_t> postings_of(Statement* rows, std::uint32_t trigram) {
  std::vector<std::uint32_t> ids;
  rows->bind(1, trigram);
  while (rows->step()) decode_postings(rows->blob(0), &ids);
  rows->reset();
  // Each row is in order, but the query promises no order among rows, and the intersection in
  // ids_holding needs the whole list sorted.
  std::sort(ids.begin(), ids.end());
  return ids;
}

// Measures a trigram by the bytes of its blobs, without decoding them. The sum always yields one
// row, 0 for a trigram never stored, so the step needs no check.
std::size_t postings_size(Statement* sizes, std::uint32_t trigram) {
  sizes->bind(1, trigram);
  sizes->step();
  const auto size = static_cast<std::size_t>(sizes->integer(0));
  sizes->reset();
  return size;
}

}  // namespace

TrigramPostings::TrigramPostings(TrigramsOf kind) : kind_(kind), last_(kTrigramCount), slot_(kTrigramCount) {}

void TrigramPostings::add_text(std::string_view text, std::uint32_t id) {
  for (std::size_t at = 0; at + 3 <= text.size(); ++at) {
    const std::uint32_t trigram = trigram_at(text, at);
    const std::uint32_t last = last_[trigram];
    // Ids must be above 0 and never fall from one call to the next: 0 means not yet met, and a
    // lower id would wrap the unsigned step. An id met again is skipped, so meetings in 5, 5 and 8
    // store the steps 5 and 3.
    if (last == id) continue;
    last_[trigram] = id;
    if (slot_[trigram] == 0) {
      postings_.emplace_back(trigram, std::string());
      slot_[trigram] = static_cast<std::uint32_t>(postings_.size());
    }
    append_varint(id - last, &postings_[slot_[trigram] - 1].second);
  }
}

void TrigramPostings::add_chunk(std::string_view data, std::uint32_t chunk) {
  ContentReader reader(data);
  ContentFile file;
  while (reader.next(&file)) add_text(file.has_line ? file.line : file.name, chunk);
}

void TrigramPostings::write(const Catalog& catalog, std::int64_t segment) {
  Statement add(catalog, kind_ == TrigramsOf::kChunks
                             ? "INSERT INTO name_trigrams(trigram, segment, chunks) VALUES (?1, ?2, ?3)"
                             : "INSERT INTO path_trigrams(trigram, segment, paths) VALUES (?1, ?2, ?3)");
  // The rows go out in the order the trigrams were first met.
  for (const auto& [trigram, blob] : postings_) add.bind(1, trigram).bind(2, segment).bind_blob(3, blob).run();
  postings_.clear();
  // The next segment's blobs are decoded from 0, so their first step must be taken from 0 too, and
  // old slots would point into the emptied postings_.
  std::fill(last_.begin(), last_.end(), 0);
  std::fill(slot_.begin(), slot_.end(), 0);
}

// Text under 3 bytes has no trigram and gives an empty result, which does not mean that no name
// holds it; paths_holding reads all the paths for such text. Leaving the loop early is sound, as a
// list not intersected only leaves more ids to match.
std::vector<std::uint32_t> ids_holding(const Catalog& catalog, TrigramsOf kind, std::string_view text) {
  const bool is_of_chunks = kind == TrigramsOf::kChunks;
  Statement sizes(catalog, is_of_chunks ? "SELECT coalesce(sum(length(chunks)), 0) FROM name_trigrams WHERE trigram = ?1"
                                        : "SELECT coalesce(sum(length(paths)), 0) FROM path_trigrams WHERE trigram = ?1");
  Statement rows(catalog, is_of_chunks ? "SELECT chunks FROM name_trigrams WHERE trigram = ?1"
                                       : "SELECT paths FROM path_trigrams WHERE trigram = ?1");
  // The rarest trigrams first; each further one only narrows what is left.
  std::vector<std::pair<std::size_t, std::uint32_t>> trigrams;
  // A trigram may recur in the text, as AAA does in AAAA, and needs only one look.
  std::vector<std::uint32_t> seen;
  for (std::size_t at = 0; at + 3 <= text.size(); ++at) {
    const std::uint32_t trigram = trigram_at(text, at);
    if (std::find(seen.begin(), seen.end(), trigram) != seen.end()) continue;
    seen.push_back(trigram);
    trigrams.emplace_back(postings_size(&sizes, trigram), trigram);
  }
  std::sort(trigrams.begin(), trigrams.end());
  std::vector<std::uint32_t> found;
  bool is_first = true;
  // With 100 ids left, a list of 5000 bytes is still read, while one of 7000 exceeds 6400 and ends
  // the loop.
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

// The old rows go first, so that the segment ends up with only those made here. Both queries order
// by id, as add_text needs.
void rebuild_segment(const Catalog& catalog, const Segment& segment) {
  Statement drop_names(catalog, "DELETE FROM name_trigrams WHERE segment = ?1");
  drop_names.bind(1, segment.id).run();
  Statement drop_paths(catalog, "DELETE FROM path_trigrams WHERE segment = ?1");
  drop_paths.bind(1, segment.id).run();
  Statement chunks(catalog, "SELECT id, data FROM chunks WHERE id BETWEEN ?1 AND ?2 ORDER BY id");
  TrigramPostings names(TrigramsOf::kChunks);
  chunks.bind(1, segment.first_chunk).bind(2, segment.last_chunk);
  while (chunks.step()) names.add_chunk(chunks.blob(1), static_cast<std::uint32_t>(chunks.integer(0)));
  chunks.reset();
  names.write(catalog, segment.id);
  Statement paths(catalog, "SELECT id, name FROM paths WHERE id BETWEEN ?1 AND ?2 ORDER BY id");
  TrigramPostings path_names(TrigramsOf::kPaths);
  paths.bind(1, segment.first_path).bind(2, segment.last_path);
  while (paths.step()) path_names.add_path(paths.blob(1), static_cast<std::uint32_t>(paths.integer(0)));
  paths.reset();
  path_names.write(catalog, segment.id);
}
