// One run of the program, from the arguments to the exit.
#include "control/run_sequence.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "control/command_line.h"
#include "control/create_dialog.h"
#include "control/listing_file.h"
#include "control/usage_screen.h"
#include "dos/dos_files.h"
#include "dos/find_entry.h"
#include "dos/process.h"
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

// Settles where the listing goes. Returns the name of the user's listing
// file, which may be empty (a name that can never be written); none for the
// console without arguments and for a temporary listing. An existing listing
// named with -n goes straight to the sub-listing, which does not return.
std::optional<std::string> check_arguments(int argc, char** argv) {
  if (argc < 2) return std::nullopt;
  if (!is_acceptable_name(argv[1])) show_usage();
  if (is_n_switch(argv[1]) && argc < 3) show_usage();
  if (argc < 3 || !is_n_switch(argv[2])) {
    if (is_n_switch(argv[1])) return std::nullopt;
    return argv[1];
  }
  if (argc < 4) show_usage();
  if (file_exists(argv[1])) {
    keep_listing = 1;
    run_sublisting(argv[1], -1, argv[3], ByteTotal{});
  }
  if (hold_create_dialog() && !is_n_switch(argv[1])) return argv[1];
  return std::nullopt;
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

void run_kestu(int argc, char** argv) {
  const WorkingDirectory start_dir = get_working_directory();
  if (start_dir.handle < 0)
    fail("cannot determine the working directory: %s", std::strerror(errno));
  const Drive drive = current_drive_names();
  const std::optional<std::string> list_name = check_arguments(argc, argv);

  std_printf("\n");
  if (list_name) check_listing_file(list_name->c_str());
  collect_tree(drive.drive_spec, drive.root_pattern);
  FileRecord* file_head = nullptr;
  const bool is_surveyed = collect_files(drive.drive_spec, &file_head);

  ByteTotal grand_total;
  ListingFile listing;
  int saved_stdout = 0;
  if (is_surveyed && argc > 1) {
    listing = open_listing_file(list_name ? list_name->c_str() : nullptr);
    saved_stdout = redirect_into(listing);
  }
  if (is_surveyed) print_listing(file_head, &grand_total);
  print_grand_total(grand_total);
  if (saved_stdout > 0) {
    restore_console(saved_stdout);
    settle_listing_file(&listing);
  }
  // A sub-listing is saved where the run started, or nowhere.
  if (!set_working_directory(start_dir))
    fail("cannot return to the working directory: %s", std::strerror(errno));

  if (argc > 2 && is_surveyed) {
    const char* listing_path = listing.host_name.c_str();
    if (is_n_switch(argv[1])) run_sublisting(listing_path, listing.handle, argv[2], grand_total);
    if (is_n_switch(argv[2])) run_sublisting(listing_path, listing.handle, argv[3], grand_total);
  }
  end_process(kExitOk);
}
