// find: the sub-listing across the catalogue.
#pragma once

#include "kept/catalog_store.h"

enum class FindFormat { kText, kCsv, kJson };

struct FindOptions {
  const char* mask = nullptr;  // as typed; null with host alone
  const char* host = nullptr;  // text of host names and paths to match
  bool every_listing = false;  // every listing of a volume, not its newest alone
  bool name_only = false;      // the mask matched against the 8.3 name alone
  FindFormat format = FindFormat::kText;
};

// Writes the matching lines, grouped by volume and listing, with their
// totals; returns 0 when a line matched, 1 when none did.
int find_in_catalog(const Catalog& catalog, const FindOptions& options);
