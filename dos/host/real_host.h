// The Linux host behind the directory search: the drive is the mount that
// holds the working directory, and each directory is read once per run.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "dos/dos_host.h"

// The root of the drive: the top of the working directory's mount, as far
// as ".." leads from it (the process's root, or a mount laid over the way up,
// ends it sooner).
struct DriveRoot {
  int fd = -1;            // the root directory, open as a place (O_PATH)
  std::string host_path;  // its path, for messages only; empty where it has none
  bool is_covered = false;  // a mount laid over the way up hides the mount's own root
};

// Finds the root of the drive from the working directory itself, by
// descriptor: up ".." while the mount stays the same (or, where the host
// gives no mount ids, the device, where the mount table shows it mounted
// once). Ends the process with status 1 where the drive cannot be told.
DriveRoot find_drive_root();

// Where reads wait on the disk, the threads reading directories grow up to
// this many by default (or one a processor, where there are more): a disk
// gains little from more reads in flight, and each reader holds buffers.
inline constexpr std::size_t kMostWorkersByDefault = 32;

// Searches of one directory that may be open at once; one more finds
// nothing, with the memory message. The survey has one open at a time.
inline constexpr std::size_t kMostOpenSearches = 31;

// A host reading the directories below root.fd (any descriptor of the root;
// the host opens its own) as drive C:, naming them in messages below
// root.host_path (by their DOS path where it is empty), with worker_count
// threads reading directories ahead of the survey, the calling one included
// (1: none besides it; 0: KESTU_WORKERS, else one a processor at first, and
// more while reads wait on the disk).
// Host names beginning with "." are hidden, as the host's convention has
// them, unless are_dot_names_hidden is false (kestu-dir --hidden).
std::unique_ptr<DosHost> make_real_host(const DriveRoot& root, std::size_t worker_count = 0,
                                        bool are_dot_names_hidden = true);

// The directories a host that make_real_host made has read whole so far:
// by the survey's own thread when it got to them, and ahead of it. Only the
// tests ask, to see that the read-ahead does read ahead.
struct DirectoryReads {
  std::size_t by_survey;
  std::size_t ahead;
};
DirectoryReads directory_reads(DosHost* host);
