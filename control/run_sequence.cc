// One run of the program, from the arguments to the exit.
#include "control/run_sequence.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "base/process.h"
#include "control/command_line.h"
#include "control/create_dialog.h"
#include "control/listing_file.h"
#include "control/usage_screen.h"
#include "dos/dos_files.h"
#include "dos/find_entry.h"
#include "dos/std_output.h"
#include "reports/listing.h"
#include "reports/sublisting.h"
#include "survey/collect_files.h"
#include "survey/collect_tree.h"

namespace {

struct Drive {
  std::string drive_spec;    // "C:"
  std::string root_pattern;  // "C:\*.*"
};

Drive current_drive_names() {
  Drive drive;
  drive.drive_spec = std::string(1, static_cast<char>('@' + current_drive())) + ":";
  drive.root_pattern = drive.drive_spec + kAllNamesPattern;
  return drive;
}

// The directory the run started in, which it returns to: where kestu-dir
// was started, when it handed that over.
WorkingDirectory start_directory(const DirHandover& handover) {
  if (handover.work_dir >= 0) return WorkingDirectory{handover.work_dir};
  return get_working_directory();
}

// The listing's name is looked up in its directory, which kestu-dir opened
// where the caller stands: its PATH need not lie within the drive.
void enter_listing_directory(const DirHandover& handover, const WorkingDirectory& start_dir) {
  const WorkingDirectory listing_dir{handover.listing_dir};
  if (!set_working_directory(handover.listing_dir >= 0 ? listing_dir : start_dir))
    fail("cannot enter the listing file's directory: %s", std::strerror(errno));
}

void return_to(const WorkingDirectory& start_dir) {
  if (!set_working_directory(start_dir))
    fail("cannot return to the working directory: %s", std::strerror(errno));
}

// The sub-listing of a kept listing. One in a directory kestu-dir handed
// over is opened there, and saved, as every sub-listing, where the run
// started.
[[noreturn]] void run_kept_sublisting(const CommandLine& line, const DirHandover& handover,
                                      const WorkingDirectory& start_dir) {
  keep_listing = 1;
  if (handover.listing_dir < 0) run_sublisting(line.kept_name, -1, line.kept_mask, ByteTotal{});
  const int kept = open_kept_listing(line.kept_name, line.shown_name);
  return_to(start_dir);
  run_sublisting(line.shown_name, kept, line.kept_mask, ByteTotal{});
}

// Settles where the listing goes. Returns the name of the user's listing
// file, which may be empty (a name that can never be written); null for the
// console without arguments and for a temporary listing. An existing listing
// named with -n goes straight to the sub-listing, which does not return.
const char* settle_listing_name(const CommandLine& line, const DirHandover& handover,
                                const WorkingDirectory& start_dir) {
  if (line.is_usage_shown) show_usage();
  if (line.kept_name == nullptr) return line.listing_name;
  if (file_exists(line.kept_name)) run_kept_sublisting(line, handover, start_dir);
  return hold_create_dialog() ? line.listing_name : nullptr;
}

int redirect_into(const ListingFile& listing) {
  std::string error;
  const int saved_stdout = redirect_std_output(listing.handle, listing.host_name.c_str(), &error);
  if (saved_stdout < 0) fail("%s", error.c_str());
  return saved_stdout;
}

void restore_console(int saved_stdout) {
  std::string error;
  if (!restore_std_output(saved_stdout, &error)) fail("%s", error.c_str());
}

}  // namespace

void run_kestu(int argc, char** argv, const DirHandover& handover) {
  const WorkingDirectory start_dir = start_directory(handover);
  if (start_dir.handle < 0)
    fail("cannot determine the working directory: %s", std::strerror(errno));
  const Drive drive = current_drive_names();
  const CommandLine line = read_command_line(argc, argv, handover.listing_dir >= 0);
  if (handover.work_dir >= 0) enter_listing_directory(handover, start_dir);
  const char* list_name = settle_listing_name(line, handover, start_dir);
  const char* shown_name = list_name == line.listing_name ? line.shown_name : nullptr;

  std_printf("\n");
  if (list_name != nullptr) check_listing_file(list_name, shown_name);
  const bool has_names = check_names_file(list_name, shown_name, line.is_listing_in_file);
  if (has_names) keep_host_facts();
  collect_tree(drive.drive_spec, drive.root_pattern);
  // Made once the tree is read, as the listing is once the files are: the
  // survey's second search of each directory serves what its first read.
  NamesFile names_file;
  NamesFile* names = has_names ? &names_file : nullptr;
  if (names != nullptr) open_names_file(list_name, shown_name, names);
  FileRecord* file_head = nullptr;
  const bool is_surveyed = collect_files(drive.drive_spec, &file_head, names);

  ByteTotal grand_total;
  ListingFile listing;
  int saved_stdout = 0;
  if (is_surveyed && line.is_listing_in_file) {
    listing = open_listing_file(list_name, shown_name);
    saved_stdout = redirect_into(listing);
    watch_redirected_output(names);
  }
  if (is_surveyed) print_listing(file_head, &grand_total);
  print_grand_total(grand_total);
  if (saved_stdout > 0) {
    restore_console(saved_stdout);
    settle_listing_file(&listing, names);
  }
  // A sub-listing is saved where the run started, or nowhere.
  return_to(start_dir);

  if (is_surveyed && line.mask != nullptr)
    run_sublisting(listing.shown_name.c_str(), listing.handle, line.mask, grand_total);
  end_process(kExitOk);
}
