// The Linux host behind the directory search: the drive is the mount that
// holds the working directory, and each directory is read once per run.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "dos/dos_host.h"

// The host path of the root of the drive holding host_dir: the longest mount
// point containing its real path (walking up by st_dev where the mount table
// cannot be read). Empty when host_dir cannot be resolved.
std::string find_drive_root(const std::string& host_dir);

// Where reads wait on the disk, the threads reading directories grow up to
// this many by default (or one a processor, where there are more): a disk
// gains little from more reads in flight, and each reader holds buffers.
inline constexpr std::size_t kMostWorkersByDefault = 32;

// Searches of one directory that may be open at once; one more finds
// nothing, with the memory message. The survey has one open at a time.
inline constexpr std::size_t kMostOpenSearches = 31;

// A host reading the directories below root_host_path as drive C:, with
// worker_count threads reading directories ahead of the survey, the calling
// one included (1: none besides it; 0: KESTU_WORKERS, else one a processor
// at first, and more while reads wait on the disk).
std::unique_ptr<DosHost> make_real_host(const std::string& root_host_path,
                                        std::size_t worker_count = 0);
