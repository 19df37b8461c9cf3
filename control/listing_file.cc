// The file a run writes its listing into, and the names file beside it.
#include "control/listing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "format/names_format.h"
#include "base/process.h"

namespace {

constexpr char kNamesVariable[] = "KESTU_NAMES";
// Enough of a file to see whether its first line is a names file's.
constexpr std::size_t kHeadBytes = 64;

std::string names_file_of(const char* listing_name) {
  return std::string(listing_name) + kNamesSuffix;
}

// Whether the regular file at host_path begins as a names file does;
// false with errno where it cannot be read.
bool reads_as_names_file(const char* host_path, bool* is_names_file) {
  char head[kHeadBytes];
  const ssize_t got = read_file_head(host_path, head, sizeof head);
  if (got < 0) return false;
  *is_names_file = is_names_file_start(std::string_view(head, static_cast<std::size_t>(got)));
  return true;
}

// A names file left by an earlier run beside a listing that has just been
// replaced no longer belongs to it; only a file that begins as a names
// file is taken to be one.
void remove_old_names_file(const char* listing_name) {
  const std::string names_name = names_file_of(listing_name);
  struct stat info;
  bool is_names_file = false;
  if (lstat(names_name.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
      reads_as_names_file(names_name.c_str(), &is_names_file) && is_names_file)
    unlink(names_name.c_str());
}

// What KESTU_NAMES asks: 1 a names file, 0 or nothing none; any other value
// is told and asks for none.
bool are_names_asked() {
  const char* asked = std::getenv(kNamesVariable);
  if (asked == nullptr || *asked == '\0' || std::strcmp(asked, "0") == 0) return false;
  if (std::strcmp(asked, "1") == 0) return true;
  tell("%s=%s asks for nothing: 1 asks for a names file, 0 for none", kNamesVariable, asked);
  return false;
}

// The names file is the user's as the listing is: one that is there and
// is not a names file is never replaced.
void check_names_target(const std::string& names_name, const char* shown_name) {
  const std::string reason = why_not_writable(names_name.c_str());
  if (!reason.empty())
    fail("cannot create names file %s%s: %s", shown_name, kNamesSuffix, reason.c_str());
  struct stat info;
  if (stat(names_name.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0) return;
  bool is_names_file = false;
  if (!reads_as_names_file(names_name.c_str(), &is_names_file))
    fail("cannot read %s%s to see whether it is a names file: %s", shown_name, kNamesSuffix,
         std::strerror(errno));
  if (!is_names_file)
    fail("%s%s is neither empty nor a names file: it is left as it is", shown_name,
         kNamesSuffix);
}

// The names file comes first: should the listing not follow it, the new
// names file belongs to no listing and is removed.
bool rename_both(ListingFile* listing, NamesFile* names, std::string* error,
                 std::string* names_error) {
  sigset_t previous_mask;
  block_handled_signals(&previous_mask);
  const bool is_names_renamed = names != nullptr && rename_user_file(names->user_file(), names_error);
  const bool is_renamed = rename_user_file(&listing->user_file, error);
  if (is_names_renamed && !is_renamed) unlink(names->user_file()->target_path.c_str());
  restore_signal_mask(previous_mask);
  return is_renamed;
}

}  // namespace

void check_listing_file(const char* host_name, const char* shown_name) {
  const std::string reason = why_not_writable(host_name);
  if (!reason.empty()) fail("cannot create listing file %s: %s", shown_name, reason.c_str());
}

ListingFile open_listing_file(const char* host_name, const char* shown_name) {
  ListingFile listing;
  if (host_name == nullptr) {
    const TempFile file = make_temp_file();
    if (file.handle < 0) fail("cannot create a temporary listing file in %s", file.error.c_str());
    listing.host_name = file.host_path;
    listing.shown_name = file.host_path;
    listing.handle = file.handle;
    listing.is_temporary = true;
    return listing;
  }
  std::string error;
  if (!create_user_file(host_name, &listing.user_file, &error))
    fail("cannot create listing file %s: %s", shown_name, error.c_str());
  listing.host_name = host_name;
  listing.shown_name = shown_name;
  listing.handle = listing.user_file.handle;
  return listing;
}

int open_kept_listing(const char* host_name, const char* shown_name) {
  const int handle = open(host_name, O_RDONLY | O_CLOEXEC);
  struct stat info;
  if (handle >= 0 && fstat(handle, &info) == 0 && S_ISDIR(info.st_mode)) errno = EISDIR;
  else if (handle >= 0) return handle;
  fail("cannot read listing file %s: %s", shown_name, std::strerror(errno));
}

bool check_names_file(const char* host_name, const char* shown_name, bool is_listing_in_file) {
  if (!are_names_asked()) return false;
  if (!is_listing_in_file) {
    tell("no names file for a listing to standard output");
    return false;
  }
  if (host_name == nullptr) return false;  // a temporary listing, gone at the end
  struct stat info;
  if (stat(host_name, &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
    tell("no names file beside listing file %s: it is no regular file", shown_name);
    return false;
  }
  check_names_target(names_file_of(host_name), shown_name);
  return true;
}

void open_names_file(const char* host_name, const char* shown_name, NamesFile* names) {
  std::string error;
  if (!names->open(names_file_of(host_name), &error))
    fail("cannot create names file %s%s: %s", shown_name, kNamesSuffix, error.c_str());
}

void settle_listing_file(ListingFile* listing, NamesFile* names) {
  if (listing->is_temporary) return;
  const char* shown_name = listing->shown_name.c_str();
  // A listing known to lack what memory or another resource could not
  // hold is never taken for a whole one: it replaces no old listing, and
  // no new file is made of it. It stays the run's own (a sub-listing may
  // read it) and is removed at the end; so is its names file.
  const bool is_replacing = !listing->user_file.beside_path.empty();
  if (is_run_incomplete && is_replacing) {
    report_error(listing->user_file.is_replacing
                     ? "listing file %s is kept as it was: the new listing is incomplete"
                     : "listing file %s is not written: the listing is incomplete",
                 shown_name);
    return;
  }
  std::string error, names_error;
  // The names file goes to disk while the listing does.
  if (names != nullptr && !names->finish(&names_error)) names = nullptr;
  if (!ready_user_file(&listing->user_file, &error))
    fail("cannot write listing file %s: %s", shown_name, error.c_str());
  if (names != nullptr && !ready_user_file(names->user_file(), &names_error)) names = nullptr;
  if (!rename_both(listing, names, &error, &names_error))
    fail("cannot write listing file %s: %s", shown_name, error.c_str());
  sync_user_file_directory(listing->user_file);
  if (names != nullptr && names_error.empty()) {
    sync_user_file_directory(*names->user_file());
    return;
  }
  if (!names_error.empty())
    report_error("names file %s%s is not written: %s", shown_name, kNamesSuffix,
                 names_error.c_str());
  if (is_replacing) remove_old_names_file(listing->host_name.c_str());
}
