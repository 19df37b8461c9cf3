// kestu-map: draws a kept listing as a treemap in a page of its own, and
// with an older listing what grew and what shrank.
#include <string>

#include "base/process.h"
#include "kept/companion.h"
#include "kept/listing_names.h"
#include "kept/listing_reader.h"
#include "kept/map_changes.h"
#include "kept/map_command_line.h"
#include "kept/map_data.h"
#include "kept/map_page.h"

int main(int argc, char** argv) {
  start_companion("kestu-map");
  install_interrupt_handler();  // an unfinished page is removed, the old one kept
  const MapRequest request = read_map_command_line(argc, argv);
  Listing old_listing;
  ListingNames old_names;
  Listing listing;
  ListingNames names;
  if (request.old_listing_path != nullptr) {
    const char* const paths[2] = {request.old_listing_path, request.listing_path};
    Listing* listings[2] = {&old_listing, &listing};
    ListingNames* both_names[2] = {&old_names, &names};
    read_two_listings_and_names(paths, listings, both_names);
  } else {
    read_listing_and_names(request.listing_path, &listing, &names);
  }
  MapSources sources{listing_name_in_messages(request.listing_path), &listing};
  sources.names = &names;
  MapChanges changes;
  if (request.old_listing_path != nullptr) {
    sources.old_name = listing_name_in_messages(request.old_listing_path);
    const std::string warning = out_of_order_warning(sources.old_name, old_listing, sources.listing_name, listing);
    if (!warning.empty()) write_warning("%s", warning.c_str());
    if (!find_map_changes(old_listing, listing, pairing_rules_of(old_names, names), &changes)) fail_with_trouble("Error allocating memory");
    sources.old_listing = &old_listing;
    sources.changes = &changes;
    sources.old_names = &old_names;
  }
  std::string data;
  append_map_data(sources, &data);
  write_map_page(request.page_path, data);
  end_process(kExitOk);
}
