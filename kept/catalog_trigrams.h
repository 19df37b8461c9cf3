// The catalogue's index of names: for every three bytes that occur in a
// name, the chunks whose files have such a name, and the directory paths
// so named. A mask that can only match within a name is looked up here,
// and only the chunks and paths it names are read and matched.
//
// The index is of classes of bytes, not of bytes: a letter and its lower
// case are one, and the bytes no 8.3 name has but seldom share a few. What
// the index names is matched anyway, so it may name more than holds the
// text, never less.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kept/catalog_store.h"

// What the index is of: the names of the files of chunks, or those of
// directory paths.
enum class TrigramsOf { kChunks, kPaths };

// The trigrams of the chunks, or of the paths, one add stores, gathered as
// they are met (in the order of their ids) and written as one row per
// trigram for the add.
class TrigramPostings {
 public:
  explicit TrigramPostings(TrigramsOf kind);
  // The names of the chunk's files, and the whole line of a file that kept
  // its line (a mask may fall anywhere in that).
  void add_chunk(std::string_view data, std::uint32_t chunk);
  void add_path(std::string_view name, std::uint32_t path) { add_text(name, path); }
  void write(const Catalog& catalog, std::int64_t segment);

 private:
  void add_text(std::string_view text, std::uint32_t id);

  TrigramsOf kind_;
  std::vector<std::uint32_t> last_;  // per trigram: the id it was last met in, 0 for none
  std::vector<std::uint32_t> slot_;  // per trigram: 1 + where its postings are, 0 for none
  std::vector<std::pair<std::uint32_t, std::string>> postings_;  // trigram, ids as steps
};

// The chunks (or paths), in order, whose names hold text (3 bytes or more),
// as the index tells: every one that has such a name, and perhaps some more.
std::vector<std::uint32_t> ids_holding(const Catalog& catalog, TrigramsOf kind, std::string_view text);

// The ids an add stored, as ranges; 0 to 0 for none.
struct Segment {
  std::int64_t id = 0;
  std::int64_t first_chunk = 0;
  std::int64_t last_chunk = 0;
  std::int64_t first_path = 0;
  std::int64_t last_path = 0;
};

// Rewrites the index rows of the segment from the chunks and paths it still has.
void rebuild_segment(const Catalog& catalog, const Segment& segment);
