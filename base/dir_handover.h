// What kestu-dir hands the kestu it becomes across the change of mount
// namespace: the caller's working directory and the directory the listing
// PATH lies in, both opened in the caller's view and inherited as
// descriptors, and whether dot-directories are surveyed. One environment
// variable names them. Only kestu-dir sets it, and kestu takes it only where
// the very process that set it became kestu, with both descriptors still
// the directories it named, so that a stray copy of it in a user's
// environment changes nothing.
#pragma once

#include <string>

inline constexpr char kHandoverVariable[] = "KESTU_DIR_HANDOVER";

struct DirHandover {
  int work_dir = -1;     // the caller's working directory; -1 when there is no handover
  int listing_dir = -1;  // the directory of the listing PATH; -1 without a PATH
  bool is_hidden_surveyed = false;  // kestu-dir --hidden
};

// The variable's value for handover, given by this process; empty when a
// directory's identity cannot be had.
std::string handover_text(const DirHandover& handover);

// Takes the handover from the environment, which no longer holds it
// afterwards, and keeps its descriptors from being inherited further. No
// handover (work_dir -1) without the variable, and none where it was not
// set by this very process or a descriptor is not the directory it named:
// *is_ignored then tells that a variable was there.
DirHandover take_dir_handover(bool* is_ignored);
