// kestu-map's page file: the page's markup, style and scripts with a
// listing's data in their midst, written in place of the page named.
#pragma once

#include <string_view>

// Writes the page with the data into host_path, replacing a page there only
// once the new one is complete. Ends the process with kExitTrouble and a
// message naming the page when it cannot be written.
void write_map_page(const char* host_path, std::string_view data);
