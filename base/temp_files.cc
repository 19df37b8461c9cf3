// The registry of the run's temporary files, which the process calls on to
// remove them at its end, from a signal handler too.
#include "base/temp_files.h"

#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>

#include "base/process.h"

namespace {

// The interrupt handler may only unlink what it finds here, so the paths
// live in fixed arrays rather than in anything that allocates. A run has at
// most three temporary files at a time: the temporary listing or the new
// listing beside the user's, the sub-listing, and its copy on the way to the
// file it is saved as on another filesystem.
// A handler may run on any thread of the process, so a slot is marked used
// atomically, once its path is complete.
constexpr int kMaxTempFiles = 8;
char temp_paths[kMaxTempFiles][PATH_MAX];
std::atomic<bool> is_slot_used[kMaxTempFiles];
static_assert(std::atomic<bool>::is_always_lock_free, "safe in a signal handler");

void remove_at_end(int /*signal_number*/) { remove_temp_files(); }

constexpr ProcessDuties kTempFileDuties = {remove_at_end, nullptr, nullptr};

}  // namespace

void remember_temp_file(const char* host_path) {
  if (std::strlen(host_path) >= PATH_MAX) return;
  register_duties(&kTempFileDuties);
  for (int i = 0; i < kMaxTempFiles; ++i) {
    if (is_slot_used[i].load()) continue;
    std::strcpy(temp_paths[i], host_path);
    is_slot_used[i].store(true);
    return;
  }
}

void forget_temp_file(const char* host_path) {
  for (int i = 0; i < kMaxTempFiles; ++i)
    if (is_slot_used[i].load() && std::strcmp(temp_paths[i], host_path) == 0)
      is_slot_used[i].store(false);
}

void remove_temp_files() {
  for (int i = 0; i < kMaxTempFiles; ++i) {
    if (is_slot_used[i].exchange(false)) unlink(temp_paths[i]);
  }
}
