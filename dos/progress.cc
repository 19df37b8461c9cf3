// The progress line on standard error while the survey runs.
//
// It is drawn only from the directory search, so the survey itself stays
// silent, and only at a clock check: one at every directory searched (a
// directory read costs system calls anyway) and one every kEntriesPerCheck
// entries found. It is drawn on a line of its own, where the cursor is at
// the start of an empty line: the run writes "\n" before it surveys.
#include "dos/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "base/cp437.h"
#include "base/handle_io.h"
#include "base/process.h"
#include "dos/dos_host.h"
#include "dos/dos_rules.h"
#include "dos/host_calls.h"

namespace {

constexpr std::int64_t kFirstShowMs = 1000;  // a survey this short shows nothing
constexpr std::int64_t kUpdateMs = 100;      // at most ten updates a second
constexpr unsigned kEntriesPerCheck = 64;
constexpr unsigned kDefaultColumns = 80;
constexpr std::string_view kEraseLine = "\r\x1b[K";
// A root without a host path is named as DOS names the drive: the line
// still says what is surveyed.
constexpr std::string_view kUnnamedRoot = "C:\\";

// Atomic, since erase_progress runs in signal handlers, on any thread of the
// process.
std::atomic<int> progress_fd{-1};
std::atomic<bool> is_shown{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "safe in a signal handler");

// The drive root as shown: one piece a character, with its width in columns.
struct Glyph {
  std::string bytes;
  unsigned columns;
};
std::vector<Glyph> root_glyphs;

std::uint64_t directories = 0;
std::uint64_t files = 0;
unsigned entries_since_check = 0;
bool is_timing = false;
bool has_drawn = false;
std::int64_t start_ms = 0;
std::int64_t last_draw_ms = 0;

void write_fully(std::string_view text) {
  // The line is a courtesy; a failed write is never an error.
  write_all(progress_fd.load(std::memory_order_relaxed), text.data(), text.size());
}

// A host path is text from outside: its control characters (C1 included)
// and bytes that are not UTF-8 must not reach the terminal as they are.
// Other characters beyond ASCII count as two columns, the most any takes,
// so that the line never wraps.
std::vector<Glyph> shown_glyphs(std::string_view path) {
  std::vector<Glyph> glyphs;
  while (!path.empty()) {
    bool is_shown_as_is = false;
    const std::size_t length = next_host_character(path, &is_shown_as_is);
    if (!is_shown_as_is)
      glyphs.push_back({"?", 1});
    else
      glyphs.push_back({std::string(path.substr(0, length)), length == 1 ? 1u : 2u});
    path.remove_prefix(length);
  }
  return glyphs;
}

unsigned terminal_columns() {
  winsize size{};
  if (ioctl(progress_fd.load(std::memory_order_relaxed), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
    return size.ws_col;
  return kDefaultColumns;
}

std::string counted(std::uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::vector<Glyph> ascii_glyphs(std::string_view text) {
  std::vector<Glyph> glyphs;
  for (const char c : text) glyphs.push_back({std::string(1, c), 1});
  return glyphs;
}

// "Surveying ROOT: N directories, M files", kept clear of the terminal's
// last column: a long root loses its beginning to "...", so that the counts
// stay; a terminal too narrow even for that gets what fits.
std::string progress_text() {
  const unsigned width = terminal_columns() - 1;
  const std::vector<Glyph> head = ascii_glyphs("Surveying ");
  const std::vector<Glyph> tail =
      ascii_glyphs(": " + counted(directories, "directory", "directories") + ", " +
                   counted(files, "file", "files"));
  std::vector<Glyph> root = root_glyphs;
  unsigned root_columns = 0;
  for (const Glyph& glyph : root) root_columns += glyph.columns;
  const unsigned fixed = static_cast<unsigned>(head.size() + tail.size());
  constexpr unsigned kEllipsisColumns = 3;
  if (fixed + root_columns > width) {
    unsigned room = width > fixed + kEllipsisColumns ? width - fixed - kEllipsisColumns : 0;
    std::size_t first = root.size();
    while (first > 0 && root[first - 1].columns <= room) room -= root[--first].columns;
    if (first < root.size()) {
      root.erase(root.begin(), root.begin() + static_cast<std::ptrdiff_t>(first));
      root.insert(root.begin(), {"...", kEllipsisColumns});
    }
  }
  const std::vector<Glyph>& shown_root = root;
  std::string text;
  unsigned used = 0;
  for (const std::vector<Glyph>* part : {&head, &shown_root, &tail}) {
    for (const Glyph& glyph : *part) {
      if (used + glyph.columns > width) return text;
      text += glyph.bytes;
      used += glyph.columns;
    }
  }
  return text;
}

void draw() {
  const std::string line = std::string(kEraseLine) + progress_text();
  is_shown.store(true);  // first, so that an interrupt during the write still erases
  write_fully(line);
}

void check_clock() {
  entries_since_check = 0;
  const std::int64_t now = host_calls.clock_ms();
  if (!is_timing) {
    is_timing = true;
    start_ms = now;
    return;
  }
  if (now - start_ms < kFirstShowMs) return;
  if (has_drawn && now - last_draw_ms < kUpdateMs) return;
  has_drawn = true;
  last_draw_ms = now;
  draw();
}

void erase_at_end(int /*signal_number*/) { erase_progress(); }

constexpr ProcessDuties kProgressDuties = {erase_at_end, erase_progress, nullptr};

}  // namespace

void enable_progress(const std::string& drive_root) {
  if (isatty(STDERR_FILENO)) enable_progress_on(STDERR_FILENO, drive_root);
}

void enable_progress_on(int fd, const std::string& drive_root) {
  disable_progress();
  register_duties(&kProgressDuties);
  root_glyphs = shown_glyphs(drive_root.empty() ? kUnnamedRoot : drive_root);
  progress_fd.store(fd);
}

void disable_progress() {
  erase_progress();
  progress_fd.store(-1);
  directories = 0;
  files = 0;
  entries_since_check = 0;
  is_timing = false;
  has_drawn = false;
}

void note_search_started(std::uint8_t attribute_mask, const DirListing& listing) {
  if (progress_fd.load(std::memory_order_relaxed) < 0) return;
  if ((attribute_mask & ATTR_DIRECTORY) != 0) {
    ++directories;
    // The files the file pass will find here, hidden and system ones too,
    // which the search for directories passes over.
    for (std::uint32_t i = 0; i < listing.entry_count; ++i)
      if (attributes_match(listing.entries[i].attributes, kFileSearchMask)) ++files;
  }
  check_clock();
}

void note_entry_found() {
  if (progress_fd.load(std::memory_order_relaxed) < 0) return;
  if (++entries_since_check == kEntriesPerCheck) check_clock();
}

void erase_progress() {
  if (is_shown.load(std::memory_order_relaxed) && is_shown.exchange(false)) write_fully(kEraseLine);
}
