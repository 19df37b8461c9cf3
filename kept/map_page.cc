// Writing the page: the text built into the program around the data, into
// a file beside the old page that takes its place when complete. A page is
// known again by the mark at its head, which no other file bears.
#include "kept/map_page.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/handle_io.h"
#include "base/user_files.h"
#include "kept/companion.h"
#include "kept/companion_output.h"
#include "kept/map_page_text.h"

namespace {

constexpr char kStandardOutputOperand[] = "-";
// Every page bears it in its head, and pages of every version of kestu-map
// have borne it there.
constexpr std::string_view kPageMark = "<meta name=\"generator\" content=\"kestu-map\">";
// How far into a file the mark is looked for: the head's first lines.
constexpr std::size_t kMarkReach = 4096;

// Whether the file host_path bears the mark in its head; false with errno
// set when it cannot be read, and with errno 0 when it bears none.
bool bears_page_mark(const char* host_path) {
  const int handle = open(host_path, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (handle < 0) return false;
  char head[kMarkReach];
  std::size_t held = 0;
  ssize_t got = 0;
  while (held < sizeof head && (got = read_retrying(handle, head + held, sizeof head - held)) > 0)
    held += static_cast<std::size_t>(got);
  const int read_error = got < 0 ? errno : 0;
  close(handle);
  errno = read_error;
  return read_error == 0 && std::string_view(head, held).find(kPageMark) != std::string_view::npos;
}

void write_to_standard_output(std::string_view data) {
  for (const std::string_view part : {std::string_view(kMapPageHead), data, std::string_view(kMapPageTail)})
    write_output(part);
  flush_output();
}

}  // namespace

bool is_standard_output(const char* host_path) { return std::strcmp(host_path, kStandardOutputOperand) == 0; }

// An empty file holds nothing to lose, and is what mktemp or touch leave
// for a page to be written into.
void refuse_page_over_other_file(const char* host_path) {
  struct stat info;
  if (stat(host_path, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0) return;
  if (bears_page_mark(host_path)) return;
  if (errno != 0) fail_with_trouble("cannot write the page, on %s: %s", host_path, std::strerror(errno));
  fail_with_trouble("cannot write the page, on %s: it is no page of kestu-map's, and only a page is replaced",
                    host_path);
}

void write_map_page(const char* host_path, std::string_view data) {
  if (is_standard_output(host_path)) {
    write_to_standard_output(data);
    return;
  }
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
