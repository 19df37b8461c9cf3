// File collection: the files of every directory, in directory-list order,
// with each directory's file count and byte total.
#include "survey/collect_files.h"

#include <cstring>

#include "base/growing_array.h"
#include "base/process.h"
#include "dos/find_entry.h"
#include "format/byte_total.h"

namespace {

FileRecord* new_file_record(const char* failure_message) {
  return static_cast<FileRecord*>(allocate_record(sizeof(FileRecord), failure_message));
}

// Appends the files of dir, searched by dos_pattern, at *file_tail. The count
// is one more than the files recorded; a file whose successor record was
// refused is counted in the size but stays in the tail, covered by no count.
// A successor already linked (a reserve no file has used yet) is taken
// instead of a new record.
void enumerate_files(DirRecord* dir, const char* dos_pattern, FileRecord** file_tail,
                     CollectionWatcher* watcher) {
  std::uint32_t count = 0;  // as the record keeps it
  FindEntry entry;
  for (int rc = find_first(dos_pattern, kFileSearchMask, &entry); rc == 0;) {
    FileRecord* tail = *file_tail;
    copy_entry(entry, &tail->entry);
    if (count == 0) count = 1;
    dir->entry.size = total_with(dir->entry.size, tail->entry.size);
    if (tail->next == nullptr) tail->next = new_file_record(kNoMemoryMessage);
    if (tail->next == nullptr) break;
    if (watcher != nullptr) watcher->file_found(entry);
    rc = find_next(&entry);
    ++count;
    *file_tail = tail->next;
  }
  dir->file_count = count;
}

// The search patterns of the directories in list order, in one path that
// grows and shrinks with the depth: path_ends[d] is where the path of the
// last directory of depth d ends, the root's (the drive) at depth 0.
struct SearchPaths {
  GrowingArray<char> dos_path;
  GrowingArray<std::size_t> path_ends;
};

// Puts the pattern of dir into the path: its parent's path (the nearest
// preceding directory one level up, in depth-first order), its name, then
// the all-names pattern. False when the path cannot be had: its memory was
// refused now (with the message) or for an ancestor before.
bool form_pattern(SearchPaths* paths, const DirRecord& dir) {
  if (dir.depth == 0 || dir.depth > paths->path_ends.size()) return false;
  paths->path_ends.truncate(dir.depth);
  const std::size_t parent_end = paths->path_ends[dir.depth - 1];
  paths->dos_path.truncate(parent_end);
  if (paths->dos_path.append("\\", 1) &&
      paths->dos_path.append(dir.entry.name, std::strlen(dir.entry.name)) &&
      paths->path_ends.push_back(paths->dos_path.size()) &&
      paths->dos_path.append(kAllNamesPattern, sizeof kAllNamesPattern))
    return true;
  paths->path_ends.truncate(dir.depth);
  report_shortage(kNoMemoryMessage);
  return false;
}

// The root's pattern, the drive followed by the all-names pattern.
bool form_root_pattern(SearchPaths* paths, const std::string& drive_spec) {
  return paths->dos_path.append(drive_spec.data(), drive_spec.size()) &&
         paths->path_ends.push_back(drive_spec.size()) &&
         paths->dos_path.append(kAllNamesPattern, sizeof kAllNamesPattern);
}

// Searches the files of dir by the pattern the paths hold, telling the
// watcher of it first; without a pattern dir has none.
void collect_directory(DirRecord* dir, const SearchPaths& paths, bool has_pattern,
                       FileRecord** file_tail, CollectionWatcher* watcher) {
  const char* dos_pattern = paths.dos_path.data();
  if (watcher != nullptr) {
    // The pattern's path, without the all-names pattern and its NUL.
    const std::size_t dir_length =
        has_pattern ? paths.dos_path.size() - sizeof kAllNamesPattern : 0;
    watcher->directory_found(*dir, std::string_view(dos_pattern, dir_length));
  }
  if (has_pattern) enumerate_files(dir, dos_pattern, file_tail, watcher);
}

}  // namespace

bool collect_files(const std::string& drive_spec, FileRecord** file_head,
                   CollectionWatcher* watcher) {
  dir_cursor = dir_list_head;
  if (dir_cursor == nullptr) return false;  // no directory list was had
  FileRecord* file_tail = new_file_record(kNoFirstEntryMessage);
  if (file_tail == nullptr) return false;
  *file_head = file_tail;

  // The root's entry fields carry no meaning; only its total does.
  dir_cursor->entry.size = 0;
  SearchPaths paths;
  const bool has_root_pattern = form_root_pattern(&paths, drive_spec);
  if (!has_root_pattern) report_shortage(kNoMemoryMessage);
  collect_directory(dir_cursor, paths, has_root_pattern, &file_tail, watcher);

  bool is_first_dir = true;
  for (dir_cursor = dir_cursor->next; dir_cursor != nullptr && dir_cursor->entry.name[0] != '\0';
       dir_cursor = dir_cursor->next) {
    const bool has_pattern = form_pattern(&paths, *dir_cursor);
    // A record in reserve before each directory: when even that is refused
    // there is no point visiting more. A reserve that the directory before
    // left unused serves again.
    if (!is_first_dir && file_tail->next == nullptr) {
      FileRecord* reserve = new_file_record(kNoMemoryMessage);
      if (reserve == nullptr) break;
      file_tail->next = reserve;
    }
    is_first_dir = false;
    // A directory whose path cannot be held is one that cannot be searched.
    collect_directory(dir_cursor, paths, has_pattern, &file_tail, watcher);
  }
  file_tail->next = nullptr;
  return true;
}
