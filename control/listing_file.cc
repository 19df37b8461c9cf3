// The file a run writes its listing into.
#include "control/listing_file.h"

#include "base/process.h"

void check_listing_file(const char* host_name) {
  const std::string reason = why_not_writable(host_name);
  if (!reason.empty()) fail("cannot create listing file %s: %s", host_name, reason.c_str());
}

ListingFile open_listing_file(const char* host_name) {
  ListingFile listing;
  if (host_name == nullptr) {
    const TempFile file = make_temp_file();
    if (file.handle < 0) fail("cannot create a temporary listing file in %s", file.error.c_str());
    listing.host_name = file.host_path;
    listing.handle = file.handle;
    listing.is_temporary = true;
    return listing;
  }
  std::string error;
  if (!create_user_file(host_name, &listing.user_file, &error))
    fail("cannot create listing file %s: %s", host_name, error.c_str());
  listing.host_name = host_name;
  listing.handle = listing.user_file.handle;
  return listing;
}

void settle_listing_file(ListingFile* listing) {
  if (listing->is_temporary) return;
  // A listing known to lack what memory or another resource could not
  // hold is never taken for a whole one: it replaces no old listing, and
  // no new file is made of it. It stays the run's own (a sub-listing may
  // read it) and is removed at the end.
  if (is_run_incomplete && !listing->user_file.beside_path.empty()) {
    report_error(listing->user_file.is_replacing
                     ? "listing file %s is kept as it was: the new listing is incomplete"
                     : "listing file %s is not written: the listing is incomplete",
                 listing->host_name.c_str());
    return;
  }
  std::string error;
  if (!put_user_file_in_place(&listing->user_file, &error))
    fail("cannot write listing file %s: %s", listing->host_name.c_str(), error.c_str());
}
