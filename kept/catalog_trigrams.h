// The catalogue's index of names: for every three bytes that occur in a
// name, the directory contents whose files have such a name. A mask that
// can only match within a name is looked up here, and only the contents it
// names are read and matched.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kept/catalog_store.h"

// The trigrams of the names of the contents one add stores, gathered as the
// contents are met (in the order of their ids) and written as one row per
// trigram for the add.
class TrigramPostings {
 public:
  void add_name(std::string_view name, std::uint32_t content);
  void write(const Catalog& catalog, std::int64_t segment);
  void clear() { postings_.clear(); }

 private:
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> postings_;
};

// The contents, in order, whose names hold text (3 bytes or more), as the
// index tells: every content that has such a name, and perhaps some more.
std::vector<std::uint32_t> contents_holding(const Catalog& catalog, std::string_view text);

// Rewrites the index rows of segment from the contents it still has.
void rebuild_segment(const Catalog& catalog, std::int64_t segment);
