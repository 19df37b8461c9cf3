// File collection: the files of every directory, in directory-list order,
// with each directory's file count and byte total.
#include "survey/collect_files.h"

#include <cstring>
#include <vector>

#include "dos/find_entry.h"

namespace {

constexpr char kAllNames[] = "\\*.*";

FileRecord* new_file_record(const char* failure_message) {
  return static_cast<FileRecord*>(allocate_record(sizeof(FileRecord), failure_message));
}

// Appends the files of dir, searched by dos_pattern, at *file_tail. The count
// is one more than the files recorded; a file whose successor record was
// refused is counted in the size but stays in the tail, covered by no count.
void enumerate_files(DirRecord* dir, const std::string& dos_pattern, FileRecord** file_tail) {
  std::size_t count = 0;
  FindEntry entry;
  for (int rc = find_first(dos_pattern.c_str(), kFileSearchMask, &entry); rc == 0;) {
    FileRecord* tail = *file_tail;
    std::memcpy(&tail->entry, &entry, sizeof entry);
    if (count == 0) count = 1;
    dir->entry.size += entry.size;
    tail->next = new_file_record(kNoMemoryMessage);
    if (tail->next == nullptr) break;
    rc = find_next(&entry);
    ++count;
    *file_tail = tail->next;
  }
  dir->file_count = count;
}

// The search pattern of dir: the names of its ancestors, nearest preceding
// records of each smaller depth in depth-first order, then its own.
std::string search_pattern(const std::string& drive_spec, std::vector<const char*>* chain,
                           const DirRecord& dir) {
  chain->resize(dir.depth);
  (*chain)[dir.depth - 1] = dir.entry.name;
  std::string pattern = drive_spec;
  for (const char* name : *chain) pattern.append("\\").append(name);
  return pattern.append(kAllNames);
}

}  // namespace

bool collect_files(const std::string& drive_spec, FileRecord** file_head) {
  dir_cursor = dir_list_head;
  if (dir_cursor == nullptr) return false;  // no directory list was had
  FileRecord* file_tail = new_file_record(kNoFirstEntryMessage);
  if (file_tail == nullptr) return false;
  *file_head = file_tail;

  // The root's entry fields carry no meaning; only its total does.
  dir_cursor->entry.size = 0;
  enumerate_files(dir_cursor, drive_spec + kAllNames, &file_tail);

  std::vector<const char*> chain;
  bool is_first_dir = true;
  for (dir_cursor = dir_cursor->next; dir_cursor != nullptr && dir_cursor->entry.name[0] != '\0';
       dir_cursor = dir_cursor->next) {
    const std::string pattern = search_pattern(drive_spec, &chain, *dir_cursor);
    if (!is_first_dir) {
      // A record in reserve before each directory: when even that is refused
      // there is no point visiting more.
      FileRecord* reserve = new_file_record(kNoMemoryMessage);
      if (reserve == nullptr) break;
      file_tail->next = reserve;
    }
    is_first_dir = false;
    enumerate_files(dir_cursor, pattern, &file_tail);
  }
  file_tail->next = nullptr;
  return true;
}
