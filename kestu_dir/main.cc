// kestu-dir [OPTIONS] DIR [PATH [-n MASK]]: runs kestu with the directory
// DIR as its drive, as SUBST did on DOS, and its listing in the file PATH
// wherever the caller names it.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/dir_handover.h"
#include "kestu_dir/dir_command_line.h"
#include "kestu_dir/dir_exit.h"
#include "kestu_dir/find_kestu.h"
#include "kestu_dir/listing_place.h"
#include "kestu_dir/private_drive.h"

namespace {

constexpr char kNamesVariable[] = "KESTU_NAMES";

// The places kestu is handed, opened here, in the caller's view of the
// machine, before the drive is made: the working directory, where a
// sub-listing is saved, and the listing's directory.
DirHandover open_places(const DirCommandLine& line) {
  DirHandover handover;
  handover.work_dir = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (handover.work_dir < 0)
    fail_dir(kDirExitFailure, "cannot open the working directory: %s", std::strerror(errno));
  if (line.listing_path != nullptr) handover.listing_dir = open_listing_place(line.listing_path);
  handover.is_hidden_surveyed = line.is_hidden_surveyed;
  return handover;
}

// The descriptors handed over are inherited by kestu alone: this process
// becomes it.
void hand_over(const DirHandover& handover, bool is_names_wanted) {
  const std::string text = handover_text(handover);
  if (text.empty() || setenv(kHandoverVariable, text.c_str(), 1) != 0 ||
      (is_names_wanted && setenv(kNamesVariable, "1", 1) != 0))
    fail_dir(kDirExitFailure, "cannot hand the working directory over to kestu: %s",
             std::strerror(errno));
  for (const int fd : {handover.work_dir, handover.listing_dir})
    if (fd >= 0 && fcntl(fd, F_SETFD, 0) != 0)
      fail_dir(kDirExitFailure, "cannot hand the working directory over to kestu: %s",
               std::strerror(errno));
}

}  // namespace

int main(int argc, char** argv) {
  const DirCommandLine line = read_dir_command_line(argc, argv);
  std::string kestu = find_kestu();  // before the working directory changes
  const int dir_fd = open_drive_dir(line.host_dir);
  const DirHandover handover = open_places(line);
  enter_private_drive(dir_fd, line.host_dir);
  hand_over(handover, line.is_names_wanted);
  // kestu becomes this very process: the terminal, its questions, the
  // signals and the exit status are its own. It takes PATH, as given, in
  // the listing's directory handed over.
  std::vector<char*> kestu_argv{kestu.data()};
  // A PATH that begins with "-" (-n, --help) is never one of kestu's options.
  std::string listing_path = line.listing_path != nullptr ? line.listing_path : "";
  if (listing_path.starts_with('-')) listing_path.insert(0, "./");
  if (line.listing_path != nullptr) kestu_argv.push_back(listing_path.data());
  for (char** argument = line.kestu_arguments; *argument != nullptr; ++argument)
    kestu_argv.push_back(*argument);
  kestu_argv.push_back(nullptr);
  execv(kestu.c_str(), kestu_argv.data());
  fail_dir(kDirExitFailure, "cannot run %s: %s", kestu.c_str(), std::strerror(errno));
}
