// The progress line: while a long survey runs, one line on standard error,
// only when that is a terminal, naming the drive's root on the host and how
// many directories and files have been surveyed. It is taken off the screen
// before anything else is written to the terminal or read from it, and when
// the run ends or stops, so the screen ends as if it had never been shown.
#pragma once

#include <cstdint>
#include <string>

struct DirListing;

// From now on, when standard error is a terminal, a survey that runs longer
// than about a second shows the progress line there. drive_root is the
// drive's root directory on the host; where it has no path (empty), the line
// names the drive as DOS does, C:\.
void enable_progress(const std::string& drive_root);

// The same on fd, whatever it is; for tests, which show it on a terminal of
// their own.
void enable_progress_on(int fd, const std::string& drive_root);

// No progress line from now on; one that is shown is erased.
void disable_progress();

// What the directory search reports: a search with attribute_mask has
// started on the listing of a directory, and a search has found an entry. A
// search for directories is the tree pass, which reads each directory once:
// the line counts that directory and every file it holds then, so that both
// numbers move from the start; the file pass that follows adds nothing.
void note_search_started(std::uint8_t attribute_mask, const DirListing& listing);
void note_entry_found();

// Takes the line off the screen if it is shown; the run's end does so on
// every way out, and so does a stop. Safe in a signal handler.
void erase_progress();
