// kestu-map's page file: the page's markup, style and scripts with a
// listing's data in their midst, written in place of the page named or to
// standard output.
#pragma once

#include <string_view>

// Whether host_path is "-", standard output.
bool is_standard_output(const char* host_path);

// Ends the process with kExitTrouble and a message naming the file when
// host_path names a file a page may not replace: one that holds anything
// but a page of kestu-map's. Absent or empty files, devices and pipes pass.
void refuse_page_over_other_file(const char* host_path);

// Writes the page with the data into host_path, replacing a page there only
// once the new one is complete, or to standard output for "-". Ends the
// process with kExitTrouble and a message naming the page when it cannot be
// written.
void write_map_page(const char* host_path, std::string_view data);
