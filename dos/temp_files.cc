// The registry of the run's temporary files, which the process calls on to
// remove them at its end, from a signal handler too.
#include "dos/temp_files.h"

#include <unistd.h>

#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>

#include "dos/process.h"

namespace {

// The interrupt handler may only unlink what it finds here, so the paths
// live in fixed arrays rather than in anything that allocates. A run has at
// most three temporary files at a time: the temporary listing or the new
// listing beside the user's, the sub-listing, and its copy on the way to the
// file it is saved as on another filesystem.
constexpr int kMaxTempFiles = 8;
char temp_paths[kMaxTempFiles][PATH_MAX];
volatile std::sig_atomic_t is_slot_used[kMaxTempFiles];

void remove_at_end(int /*signal_number*/) { remove_temp_files(); }

constexpr ProcessDuties kTempFileDuties = {remove_at_end, nullptr, nullptr};

}  // namespace

void remember_temp_file(const char* host_path) {
  if (std::strlen(host_path) >= PATH_MAX) return;
  register_duties(&kTempFileDuties);
  for (int i = 0; i < kMaxTempFiles; ++i) {
    if (is_slot_used[i]) continue;
    std::strcpy(temp_paths[i], host_path);
    // The path must be complete before the handler can see the slot.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    is_slot_used[i] = 1;
    return;
  }
}

void forget_temp_file(const char* host_path) {
  for (int i = 0; i < kMaxTempFiles; ++i)
    if (is_slot_used[i] && std::strcmp(temp_paths[i], host_path) == 0) is_slot_used[i] = 0;
}

void remove_temp_files() {
  for (int i = 0; i < kMaxTempFiles; ++i) {
    if (!is_slot_used[i]) continue;
    unlink(temp_paths[i]);
    is_slot_used[i] = 0;
  }
}
