// File collection: every file of the drive, in directory-list order, into
// one file list; each directory's file count and byte total.
#pragma once

#include <string>

#include "survey/survey_records.h"

// Walks the directory list from dir_list_head and fills *file_head. Returns
// false, having surveyed nothing, when no first file record was obtained
// (or there is no directory list). A directory whose search path cannot be
// held contributes no files, as one that cannot be searched.
bool collect_files(const std::string& drive_spec, FileRecord** file_head);
