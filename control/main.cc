// KESTU: surveys every directory of the current drive into a listing, and
// totals the lines of a listing that hold a mask.
#include "base/process.h"
#include "control/help_and_version.h"
#include "control/run_sequence.h"
#include "base/dir_handover.h"
#include "dos/dos_host.h"
#include "dos/host/real_host.h"
#include "dos/progress.h"

int main(int argc, char** argv) {
  answer_help_or_version(argc, argv);  // before the drive is even looked for
  install_interrupt_handler();
  bool is_handover_ignored = false;
  const DirHandover handover = take_dir_handover(&is_handover_ignored);
  if (is_handover_ignored) tell("%s is kestu-dir's own: ignored", kHandoverVariable);
  const DriveRoot drive_root = find_drive_root();  // or the run ends, where it cannot be told
  const std::unique_ptr<DosHost> host =
      make_real_host(drive_root, 0, !handover.is_hidden_surveyed);
  install_dos_host(host.get());
  enable_progress(drive_root.host_path);
  run_kestu(argc, argv, handover);
}
