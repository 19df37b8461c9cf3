// The listing PATH's checks and its directory: a file that is neither empty
// nor a listing is the user's, and is never replaced by one.
#include "kestu_dir/listing_place.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/user_files.h"
#include "kestu_dir/dir_exit.h"

namespace {

// Enough of a file to see its first two lines, after a few empty ones.
constexpr std::size_t kHeadBytes = 256;
constexpr std::string_view kRootHeader = "ROOT";
constexpr std::string_view kTopRuleStart = "<>-";

bool is_line_end(char c) { return c == '\r' || c == '\n'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string_view skip(std::string_view text, bool (*is_skipped)(char)) {
  std::size_t at = 0;
  while (at < text.size() && is_skipped(text[at])) ++at;
  return text.substr(at);
}

// An existing file at listing_path (through its links, as it is written)
// is replaced only when empty, a listing, or no file at all (a device or a
// pipe, written in place).
void check_replaced(const char* listing_path) {
  struct stat info;
  if (stat(listing_path, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0) return;
  char head[kHeadBytes];
  const ssize_t got = read_file_head(listing_path, head, sizeof head);
  if (got < 0)
    fail_dir(kDirExitFailure, "cannot read %s to see whether it is a listing: %s", listing_path,
             std::strerror(errno));
  if (!is_listing_start(std::string_view(head, static_cast<std::size_t>(got))))
    fail_dir(kDirExitFailure, "%s is neither empty nor a listing: it is left as it is",
             listing_path);
}

}  // namespace

bool is_listing_start(std::string_view text) {
  text = skip(text, is_line_end);
  if (!text.starts_with(kRootHeader)) return false;
  text = skip(text.substr(kRootHeader.size()), [](char c) { return c == ' '; });
  if (!text.starts_with("\t ")) return false;
  text.remove_prefix(2);
  if (text.empty() || !is_digit(text.front())) return false;
  text = skip(text, is_digit);
  if (text.starts_with('\r')) text.remove_prefix(1);
  return text.starts_with('\n') && text.substr(1).starts_with(kTopRuleStart);
}

int open_listing_place(const char* listing_path) {
  const std::string reason = why_not_writable(listing_path);
  if (!reason.empty())
    fail_dir(kDirExitFailure, "cannot write listing file %s: %s", listing_path, reason.c_str());
  check_replaced(listing_path);
  const int dir_fd = open(directory_of(listing_path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0)
    fail_dir(kDirExitFailure, "cannot write listing file %s: %s", listing_path,
             std::strerror(errno));
  return dir_fd;
}
