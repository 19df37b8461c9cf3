// Tree collection: every directory of the drive below "ROOT", depth first,
// each followed by its whole subtree before its next sibling. The walk below
// a directory of the root keeps its levels in heap arrays, not on the
// machine stack, so that a tree of any depth costs memory in step with it.
#include "survey/collect_tree.h"

#include <cstring>

#include "base/growing_array.h"
#include "base/process.h"
#include "dos/find_entry.h"
#include "format/listing_format.h"
#include "survey/survey_records.h"

namespace {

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
  copy_entry(entry, &dir_cursor->entry);
  DirRecord* spare = new_dir_record();
  if (spare == nullptr) {
    std::memset(&dir_cursor->entry, 0, sizeof dir_cursor->entry);
    return false;
  }
  dir_cursor->next = spare;
  dir_cursor->depth = depth;
  return true;
}

// One level of the walk: the search open in a directory, and where that
// directory's path ends in the walk's one path.
struct Level {
  FindEntry entry;
  std::size_t path_end;
};

// The walk below one directory: the path of its deepest level (with the
// all-names pattern after it while that level's search starts) and one
// search a level.
struct TreeWalk {
  GrowingArray<char> dos_path;
  GrowingArray<Level> levels;
};

bool append_text(GrowingArray<char>* text, const char* more) {
  return text->append(more, std::strlen(more));
}

// Adds a level for the directory whose path the walk's path now holds, with
// its search pattern in place. False, with the path cut back to parent_end,
// when memory was refused.
bool add_level(TreeWalk* walk, std::size_t parent_end) {
  const std::size_t path_end = walk->dos_path.size();
  if (walk->dos_path.append(kAllNamesPattern, sizeof kAllNamesPattern) &&
      walk->levels.push_back(Level{{}, path_end}))
    return true;
  walk->dos_path.truncate(parent_end);
  return false;
}

// Adds a level for the subdirectory called name of the deepest level's
// directory: its path is that directory's path, a backslash and name.
bool enter_subdirectory(TreeWalk* walk, const char* name) {
  const std::size_t parent_end = walk->levels.back().path_end;
  walk->dos_path.truncate(parent_end);
  if (append_text(&walk->dos_path, "\\") && append_text(&walk->dos_path, name))
    return add_level(walk, parent_end);
  walk->dos_path.truncate(parent_end);
  return false;
}

int search_deepest_level(TreeWalk* walk) {
  return find_first(walk->dos_path.data(), kTreeSearchMask, &walk->levels.back().entry);
}

int search_on(TreeWalk* walk) { return find_next(&walk->levels.back().entry); }

// Records the subdirectory that the deepest level's search found, at the
// given depth, and makes it the deepest level. False when it is left out:
// its path, its level or its record could not be had.
bool descend(TreeWalk* walk, unsigned depth) {
  const std::size_t parent = walk->levels.size() - 1;
  if (!enter_subdirectory(walk, walk->levels[parent].entry.name)) {
    report_shortage(kNoFirstEntryMessage);  // as for a record that cannot be had
    return false;
  }
  if (!append_dir(walk->levels[parent].entry, depth)) {
    walk->levels.pop_back();
    return false;
  }
  dir_cursor = dir_cursor->next;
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
  TreeWalk walk;
  const bool has_path = dir.find(':') != std::string::npos
                            ? append_text(&walk.dos_path, dir.c_str())
                            : append_text(&walk.dos_path, drive_spec.c_str()) &&
                                  append_text(&walk.dos_path, "\\") &&
                                  append_text(&walk.dos_path, dir.c_str());
  dir_cursor = dir_cursor->next;
  if (!has_path || !add_level(&walk, 0)) {
    report_shortage(kNoFirstEntryMessage);  // dir stays, but nothing below it can be surveyed
    return;
  }

  // Each subdirectory found is recorded and searched at once, a level
  // deeper; when a level's search runs out, the one above it goes on.
  for (int rc = search_deepest_level(&walk);;) {
    if (rc != 0) {
      walk.levels.pop_back();
      if (walk.levels.empty()) return;
    } else if (is_surveyed_dir(walk.levels.back().entry) &&
               descend(&walk, depth + static_cast<unsigned>(walk.levels.size()))) {
      rc = search_deepest_level(&walk);
      continue;
    }
    rc = search_on(&walk);
  }
}
