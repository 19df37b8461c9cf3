// One read of a host directory: one readdir sweep, one lstat per entry, then
// the 8.3 names of the whole directory at once.
#include "dos/host/host_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <utility>

#include "dos/host/host_attributes.h"
#include "dos/host/host_calls.h"
#include "dos/host/local_clock.h"
#include "dos/host/short_names.h"

namespace {

int fstatat_no_follow(int dir_fd, const char* host_name, struct stat* st) {
  return fstatat(dir_fd, host_name, st, AT_SYMLINK_NOFOLLOW);
}

bool is_dot_or_dot_dot(const char* host_name) {
  return std::strcmp(host_name, ".") == 0 || std::strcmp(host_name, "..") == 0;
}

void set_write_time(std::time_t mtime, ListedEntry* entry) {
  static LocalClock clock;
  std::tm local{};
  // Beyond what the host calendar holds is beyond what DOS holds as well.
  if (!clock.to_local(mtime, &local)) local.tm_year = mtime < 0 ? 0 : 1000;
  pack_dos_time(local, &entry->write_time, &entry->write_date);
}

ListedEntry listed_entry(const struct stat& st, bool is_dot_name) {
  ListedEntry entry{};
  entry.attributes = host_attributes(st.st_mode, is_dot_name);
  // A symbolic link counts with its own size, never its target's.
  entry.size = S_ISREG(st.st_mode) || S_ISLNK(st.st_mode) ? st.st_size : 0;
  set_write_time(st.st_mtim.tv_sec, &entry);
  return entry;
}

// "." and ".." as DOS gives them: plain directories, with the directory's
// own time for both.
void add_dot_entries(int dir_fd, std::vector<ListedEntry>* entries) {
  struct stat st {};
  if (fstat(dir_fd, &st) != 0) st.st_mtim.tv_sec = 0;
  for (const char* dos_name : {".", ".."}) {
    ListedEntry entry{};
    entry.attributes = ATTR_DIRECTORY;
    set_write_time(st.st_mtim.tv_sec, &entry);
    std::strcpy(entry.name, dos_name);
    entries->push_back(entry);
  }
}

// Directories that are mount points, or on another device, are other drives.
bool is_other_drive(const struct stat& st, const char* host_name, const HostDirectoryRules& rules) {
  if (!S_ISDIR(st.st_mode)) return false;
  if (st.st_dev != rules.drive_device) return true;
  return rules.mount_point_names != nullptr && rules.mount_point_names->count(host_name) != 0;
}

void read_entries(DIR* stream, const HostDirectoryRules& rules, HostDirectory* directory,
                  std::vector<std::string>* host_names) {
  while (const dirent* found = readdir(stream)) {
    if (is_dot_or_dot_dot(found->d_name)) continue;
    struct stat st {};
    if (lstat_entry(dirfd(stream), found->d_name, &st) != 0) continue;
    if (is_other_drive(st, found->d_name, rules)) continue;
    if (S_ISDIR(st.st_mode)) directory->subdirectories.push_back({directory->entries.size(), {}});
    directory->entries.push_back(listed_entry(st, found->d_name[0] == '.'));
    host_names->emplace_back(found->d_name);
  }
}

}  // namespace

int (*lstat_entry)(int dir_fd, const char* host_name, struct stat* st) = fstatat_no_follow;

bool read_host_directory(int dir_fd, const HostDirectoryRules& rules, HostDirectory* directory) {
  DIR* stream = fdopendir(dir_fd);
  if (stream == nullptr) {
    close(dir_fd);
    return false;
  }
  directory->entries.clear();
  directory->subdirectories.clear();
  if (rules.with_dot_entries) add_dot_entries(dir_fd, &directory->entries);
  const std::size_t first_named = directory->entries.size();
  std::vector<std::string> host_names;
  read_entries(stream, rules, directory, &host_names);
  closedir(stream);

  const std::vector<DosName> dos_names = assign_short_names(host_names);
  for (std::size_t i = 0; i < dos_names.size(); ++i)
    std::memcpy(directory->entries[first_named + i].name, dos_names[i].data(), kDosNameSize);
  for (HostSubdirectory& subdirectory : directory->subdirectories)
    subdirectory.host_name = std::move(host_names[subdirectory.index - first_named]);
  // The listing may be kept for the whole survey: no spare capacity.
  directory->entries.shrink_to_fit();
  return true;
}
