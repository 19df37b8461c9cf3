// One read of a host directory: getdents64 on the descriptor given, one
// lstat (statx) per entry, then the 8.3 names of the whole directory at once.
#include "dos/host/host_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <climits>
#include <ctime>
#include <limits>

#include "dos/host/host_attributes.h"
#include "dos/host/host_calls.h"

namespace {

// What a read asks of each entry: its kind and mode, size, time, and the
// device and mount that tell whether a directory belongs to the drive.
constexpr unsigned kEntryFacts = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_MNT_ID;
constexpr std::size_t kDirentBufferSize = 64 * 1024;
// A working buffer larger than this is given back after the read that grew
// it: the memory is the survey's to use, and few directories need as much.
constexpr std::size_t kBufferBytesKept = 1024 * 1024;
constexpr std::size_t kMostNameBytes = std::numeric_limits<std::uint32_t>::max() - 2 * NAME_MAX;

int statx_no_follow(int dir_fd, const char* host_name, struct statx* st) {
  return statx(dir_fd, host_name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kEntryFacts, st);
}

bool is_dot_or_dot_dot(const char* host_name) {
  return host_name[0] == '.' &&
         (host_name[1] == '\0' || (host_name[1] == '.' && host_name[2] == '\0'));
}

void set_write_time(std::time_t mtime, LocalClock* clock, ListedEntry* entry) {
  std::tm local{};
  // Beyond what the host calendar holds is beyond what DOS holds as well.
  if (!clock->to_local(mtime, &local)) local.tm_year = mtime < 0 ? 0 : 1000;
  pack_dos_time(local, &entry->write_time, &entry->write_date);
}

ListedEntry listed_entry(const struct statx& st, bool is_dot_name, LocalClock* clock) {
  ListedEntry entry{};
  const mode_t mode = st.stx_mode;
  entry.attributes = host_attributes(mode, is_dot_name);
  // A symbolic link counts with its own size, never its target's.
  entry.size = S_ISREG(mode) || S_ISLNK(mode) ? static_cast<std::int64_t>(st.stx_size) : 0;
  set_write_time(st.stx_mtime.tv_sec, clock, &entry);
  return entry;
}

// "." and ".." as DOS gives them, with the directory's own time, which its
// parent's read already took.
bool add_dot_entries(const HostDirectoryRules& rules, HostArray<ListedEntry>* entries) {
  ListedEntry dots[kDotEntryCount];
  fill_dot_entries(rules.dot_write_time, rules.dot_write_date, dots);
  return entries->append(dots, kDotEntryCount);
}

// Mount points known by name, for hosts without mount ids.
bool is_named_mount_point(int dir_fd, const char* host_name, const MountPointNames* names) {
  if (names == nullptr || names->mount_points.empty()) return false;
  struct stat dir_st {};
  if (fstat(dir_fd, &dir_st) != 0) return false;
  for (std::size_t i = 0; i < names->mount_points.size(); ++i) {
    const MountPointName& mount_point = names->mount_points[i];
    if (mount_point.parent_device == dir_st.st_dev && mount_point.parent_inode == dir_st.st_ino &&
        std::strcmp(names->names.data() + mount_point.name_offset, host_name) == 0)
      return true;
  }
  return false;
}

// Directories that are mount points, or on another device, are other drives.
bool is_other_drive(int dir_fd, const struct statx& st, const char* host_name,
                    const HostDirectoryRules& rules) {
  if (!S_ISDIR(st.stx_mode)) return false;
  if (makedev(st.stx_dev_major, st.stx_dev_minor) != rules.drive.device) return true;
  if (rules.drive.mount_id != 0 && (st.stx_mask & STATX_MNT_ID) != 0)
    return st.stx_mnt_id != rules.drive.mount_id;
  return is_named_mount_point(dir_fd, host_name, rules.mount_point_names);
}

// Takes one entry: its listed form, and its host name for the 8.3 names.
ReadOutcome take_entry(int dir_fd, const char* host_name, const HostDirectoryRules& rules,
                       HostDirectoryReader* reader, HostDirectory* directory) {
  struct statx st {};
  if (lstat_entry(dir_fd, host_name, &st) != 0) return ReadOutcome::kRead;  // vanished: left out
  if (is_other_drive(dir_fd, st, host_name, rules)) return ReadOutcome::kRead;
  const std::size_t index = directory->entries.size();
  // Places are kept in 32 bits: a directory beyond that is one the host
  // cannot hold.
  if (reader->host_names.size() > kMostNameBytes || index > kMostNameBytes)
    return ReadOutcome::kNoMemory;
  const auto name_offset = static_cast<std::uint32_t>(reader->host_names.size());
  if (S_ISDIR(st.stx_mode) &&
      !directory->subdirectories.push_back({static_cast<std::uint32_t>(index), name_offset}))
    return ReadOutcome::kNoMemory;
  if (!directory->entries.push_back(listed_entry(st, host_name[0] == '.', reader->clock)) ||
      !reader->name_offsets.push_back(name_offset) ||
      !reader->host_names.append(host_name, std::strlen(host_name) + 1))
    return ReadOutcome::kNoMemory;
  return ReadOutcome::kRead;
}

ReadOutcome read_entries(int dir_fd, const HostDirectoryRules& rules, HostDirectoryReader* reader,
                         HostDirectory* directory) {
  if (!reader->dirent_buffer.reserve(kDirentBufferSize)) return ReadOutcome::kNoMemory;
  for (;;) {
    const ssize_t got = getdents64(dir_fd, reader->dirent_buffer.data(), kDirentBufferSize);
    if (got < 0) return ReadOutcome::kUnreadable;
    if (got == 0) return ReadOutcome::kRead;
    for (ssize_t at = 0; at < got;) {
      const auto* found = reinterpret_cast<const dirent64*>(reader->dirent_buffer.data() + at);
      at += found->d_reclen;
      if (is_dot_or_dot_dot(found->d_name)) continue;
      const ReadOutcome outcome = take_entry(dir_fd, found->d_name, rules, reader, directory);
      if (outcome != ReadOutcome::kRead) return outcome;
    }
  }
}

// Gives every named entry its 8.3 name and keeps the host names of the
// subdirectories, which later searches open by.
bool name_entries(std::size_t first_named, HostDirectoryReader* reader, HostDirectory* directory) {
  const std::size_t count = reader->name_offsets.size();
  if (count > 0 &&
      !assign_short_names(reader->host_names.data(), reader->name_offsets.data(), count,
                          reinterpret_cast<char*>(directory->entries.data() + first_named) +
                              offsetof(ListedEntry, name),
                          sizeof(ListedEntry),
                          &reader->short_names))
    return false;
  for (std::size_t i = 0; i < directory->subdirectories.size(); ++i) {
    HostSubdirectory& subdirectory = directory->subdirectories[i];
    const std::string_view host_name(
        reader->host_names.data() + reader->name_offsets[subdirectory.index - first_named]);
    subdirectory.name_offset = static_cast<std::uint32_t>(directory->subdirectory_names.size());
    if (!directory->subdirectory_names.append(host_name.data(), host_name.size() + 1)) return false;
  }
  return true;
}

template <typename T>
void trim(HostArray<T>* buffer) {
  if (buffer->capacity_bytes() > kBufferBytesKept) *buffer = HostArray<T>{};
}

void trim_buffers(HostDirectoryReader* reader) {
  trim(&reader->host_names);
  trim(&reader->name_offsets);
  trim(&reader->short_names.taken);
  trim(&reader->short_names.next_number);
  trim(&reader->short_names.aliased);
}

// After memory was refused the reader gives back what it held, so that the
// directories after this one have the room it took.
ReadOutcome release_buffers(HostDirectoryReader* reader, HostDirectory* directory) {
  *directory = HostDirectory{};
  give_back_buffers(reader);
  return ReadOutcome::kNoMemory;
}

}  // namespace

void fill_dot_entries(std::uint16_t write_time, std::uint16_t write_date, ListedEntry* dots) {
  const char* const dos_names[kDotEntryCount] = {".", ".."};
  for (std::size_t i = 0; i < kDotEntryCount; ++i) {
    std::memset(&dots[i], 0, sizeof dots[i]);
    dots[i].attributes = ATTR_DIRECTORY;
    dots[i].write_time = write_time;
    dots[i].write_date = write_date;
    std::strcpy(dots[i].name, dos_names[i]);
  }
}

void give_back_buffers(HostDirectoryReader* reader) {
  reader->dirent_buffer = {};
  reader->host_names = {};
  reader->name_offsets = {};
  reader->short_names = ShortNameTables{};
}

int (*lstat_entry)(int dir_fd, const char* host_name, struct statx* st) = statx_no_follow;

ReadOutcome read_host_directory(int dir_fd, const HostDirectoryRules& rules,
                                HostDirectoryReader* reader, HostDirectory* directory) {
  directory->entries.clear();
  directory->subdirectories.clear();
  directory->subdirectory_names.clear();
  reader->host_names.clear();
  reader->name_offsets.clear();
  if (rules.with_dot_entries && !add_dot_entries(rules, &directory->entries))
    return release_buffers(reader, directory);
  const std::size_t first_named = directory->entries.size();
  const ReadOutcome outcome = read_entries(dir_fd, rules, reader, directory);
  if (outcome == ReadOutcome::kNoMemory) return release_buffers(reader, directory);
  if (outcome != ReadOutcome::kRead) return outcome;
  if (!name_entries(first_named, reader, directory)) return release_buffers(reader, directory);
  trim_buffers(reader);
  return ReadOutcome::kRead;
}
