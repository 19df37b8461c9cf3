// kestu-dir DIR [ARGUMENTS...]: runs kestu ARGUMENTS... with the directory
// DIR as its drive and its working directory, as SUBST did on DOS.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "kestu_dir/dir_command_line.h"
#include "kestu_dir/dir_exit.h"
#include "kestu_dir/find_kestu.h"
#include "kestu_dir/private_drive.h"

int main(int argc, char** argv) {
  check_dir_command_line(argc, argv);
  std::string kestu = find_kestu();  // before the working directory changes
  enter_private_drive(argv[1]);
  // kestu becomes this very process: the terminal, its questions, the
  // signals and the exit status are its own.
  argv[1] = kestu.data();
  execv(kestu.c_str(), argv + 1);
  fail_dir(kDirExitFailure, "cannot run %s: %s", kestu.c_str(), std::strerror(errno));
}
