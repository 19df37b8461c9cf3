// Writing the page: the text built into the program around the data, into
// a file beside the old page that takes its place when complete.
#include "kept/map_page.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "dos/dos_files.h"
#include "dos/handle_io.h"
#include "kept/companion.h"
#include "kept/map_page_text.h"

void write_map_page(const char* host_path, std::string_view data) {
  UserFile page;
  std::string error;
  if (!create_user_file(host_path, &page, &error)) {
    fail_with_trouble("cannot write the page, on %s: %s", host_path, error.c_str());
  }
  for (const std::string_view part : {std::string_view(kMapPageHead), data, std::string_view(kMapPageTail)}) {
    if (!write_all(page.handle, part.data(), part.size())) {
      fail_with_trouble("cannot write the page, on %s: %s", host_path, std::strerror(errno));
    }
  }
  if (!put_user_file_in_place(&page, &error)) {
    fail_with_trouble("cannot write the page, on %s: %s", host_path, error.c_str());
  }
}
