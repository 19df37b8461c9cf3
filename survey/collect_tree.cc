// Tree collection: every directory of the drive below "ROOT", depth first,
// each followed by its whole subtree before its next sibling.
#include "survey/collect_tree.h"

#include <cstring>

#include "dos/find_entry.h"
#include "survey/survey_records.h"

namespace {

constexpr char kAllNames[] = "\\*.*";
constexpr char kRootName[] = "ROOT";

DirRecord* new_dir_record() {
  return static_cast<DirRecord*>(allocate_record(sizeof(DirRecord), kNoFirstEntryMessage));
}

// Names beginning with "." are the "." and ".." every subdirectory yields,
// and on this host also the hidden ones; none is part of the tree.
bool is_surveyed_dir(const FindEntry& entry) {
  return (entry.attributes & ATTR_DIRECTORY) != 0 && entry.name[0] != '.';
}

// Fills the spare at dir_cursor with entry and gives it a new spare. Without
// memory the spare is emptied again and the directory is left out.
bool append_dir(const FindEntry& entry, unsigned depth) {
  std::memcpy(&dir_cursor->entry, &entry, sizeof entry);
  DirRecord* spare = new_dir_record();
  if (spare == nullptr) {
    std::memset(&dir_cursor->entry, 0, sizeof dir_cursor->entry);
    return false;
  }
  dir_cursor->next = spare;
  dir_cursor->depth = depth;
  return true;
}

}  // namespace

void collect_tree(const std::string& drive_spec, const std::string& root_pattern) {
  DirRecord* root = new_dir_record();
  if (root == nullptr) return;
  std::strcpy(root->entry.name, kRootName);
  // Without a spare after the root there is no list to fill or to walk; the
  // run goes on as if no root record had been had.
  root->next = new_dir_record();
  if (root->next == nullptr) return;
  dir_list_head = root;
  dir_cursor = root->next;

  FindEntry entry;
  for (int rc = find_first(root_pattern.c_str(), kTreeSearchMask, &entry); rc == 0;
       rc = find_next(&entry)) {
    if (!is_surveyed_dir(entry)) continue;
    if (!append_dir(entry, 1)) continue;
    scan_subdirectories(drive_spec, entry.name, 1);
  }
}

void scan_subdirectories(const std::string& drive_spec, const std::string& dir, unsigned depth) {
  const std::string dos_path =
      dir.find(':') != std::string::npos ? dir : drive_spec + "\\" + dir;
  dir_cursor = dir_cursor->next;

  FindEntry entry;
  for (int rc = find_first((dos_path + kAllNames).c_str(), kTreeSearchMask, &entry); rc == 0;
       rc = find_next(&entry)) {
    if (!is_surveyed_dir(entry)) continue;
    if (!append_dir(entry, depth + 1)) continue;
    scan_subdirectories(drive_spec, dos_path + "\\" + entry.name, depth + 1);
  }
}
