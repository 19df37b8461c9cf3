// File collection: every file of the drive, in directory-list order, into
// one file list; each directory's file count and byte total.
#pragma once

#include <string>
#include <string_view>

#include "dos/find_entry.h"
#include "survey/survey_records.h"

// Told of every directory and file as file collection records them, in the
// order the listing shows them: each directory before its files.
class CollectionWatcher {
 public:
  // The directory of record dir, at the DOS path dos_dir ("C:" for the
  // root, "C:\DOS\UTIL"); dos_dir is empty when its path could not be had.
  virtual void directory_found(const DirRecord& dir, std::string_view dos_dir) = 0;
  // The file the search in entry has just found, and that was recorded.
  virtual void file_found(const FindEntry& entry) = 0;

 protected:
  ~CollectionWatcher() = default;
};

// Walks the directory list from dir_list_head and fills *file_head. Returns
// false, having surveyed nothing, when no first file record was obtained
// (or there is no directory list). A directory whose search path cannot be
// held contributes no files, as one that cannot be searched. A watcher,
// where given, is told of each directory and file.
bool collect_files(const std::string& drive_spec, FileRecord** file_head,
                   CollectionWatcher* watcher = nullptr);
