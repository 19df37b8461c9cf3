// Names files are written beside a listing by the survey when asked for;
// until this reader knows their format, every listing is added with its
// DOS names alone.
#include "kept/catalog_host_names.h"

bool read_listing_host_names(const char* /*listing_path*/, int /*listing_fd*/, const Listing& /*listing*/,
                             ListingHostNames* /*names*/) {
  return false;
}
