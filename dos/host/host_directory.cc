// One read of a host directory: getdents64 on the descriptor given, one
// lstat (statx) per entry, shared with helping threads where a batch of
// dirents holds many, the exact 8.3 names a batch of dirents at a time, the
// aliases once the directory has been read to its end.
#include "dos/host/host_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <climits>
#include <ctime>
#include <limits>

#include "dos/host/host_attributes.h"
#include "dos/host/host_facts_stream.h"
#include "dos/host_calls.h"

namespace {

constexpr std::size_t kDirentBufferSize = 64 * 1024;
// Where threads help with the lookups, a directory that fills the buffer is
// read on in batches this large, so that a batch holds names enough to
// share; the buffer is given back after the read.
constexpr std::size_t kLargeDirentBufferSize = 1024 * 1024;
// Names taken in one turn by a thread sharing the lookups of a large batch:
// enough that turns cost little next to the lookups, few enough that the
// threads finish close together.
constexpr std::size_t kLookupsPerTurn = 128;
// A working buffer larger than this is given back after the read that grew
// it: the memory is the survey's to use, and few directories need as much.
constexpr std::size_t kBufferBytesKept = 1024 * 1024;
constexpr std::size_t kMostNameBytes = std::numeric_limits<std::uint32_t>::max() - 2 * NAME_MAX;

bool is_dot_or_dot_dot(const char* host_name) {
  return host_name[0] == '.' &&
         (host_name[1] == '\0' || (host_name[1] == '.' && host_name[2] == '\0'));
}

void set_write_time(std::time_t mtime, LocalClock* clock, ListedEntry* entry) {
  std::tm local{};
  // Beyond what the host calendar holds is beyond what DOS holds as well.
  if (!clock->to_local(mtime, &local)) local.tm_year = mtime < 0 ? 0 : 1000;
  std::uint16_t write_time = 0, write_date = 0;  // the entry's own are packed, unaligned
  pack_dos_time(local, &write_time, &write_date);
  entry->write_time = write_time;
  entry->write_date = write_date;
}

ListedEntry listed_entry(const struct statx& st, bool is_hidden, LocalClock* clock) {
  ListedEntry entry{};
  const mode_t mode = st.stx_mode;
  entry.attributes = host_attributes(mode, is_hidden);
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

// Directories that are mount points, or on another device, are other drives.
// A drive without a mount id is one whose device is mounted nowhere else, so
// its device tells them all; one with a mount id leaves out a directory
// whose mount cannot be told.
bool is_other_drive(const struct statx& st, const HostDirectoryRules& rules) {
  if (!S_ISDIR(st.stx_mode)) return false;
  if (makedev(st.stx_dev_major, st.stx_dev_minor) != rules.drive.device) return true;
  return rules.drive.mount_id != 0 && mount_id_of(st) != rules.drive.mount_id;
}

// The attributes of the place of a name that was left out: no entry has
// every one of them. One the host refused to look up is left out too, with
// the reason in its size, so that threads sharing the lookups write only
// the places they took.
constexpr std::uint8_t kLeftOut = 0xFF;
constexpr std::uint8_t kRefused = 0xFE;

void look_up(const SharedLookups& lookups, std::size_t i, LocalClock* clock) {
  const char* host_name = lookups.host_names + lookups.name_offsets[i];
  struct statx st;  // the host fills it whole, for every entry: not cleared first
  const unsigned asked = lookups.facts != nullptr ? kEntryFacts | kNamesFacts : kEntryFacts;
  // One that vanished since, or that belongs to another drive, is left out.
  if (host_calls.lstat_entry(lookups.dir_fd, host_name, asked, &st) != 0) {
    lookups.entries[i].attributes = errno == ENOENT ? kLeftOut : kRefused;
    lookups.entries[i].size = errno;
    return;
  }
  if (is_other_drive(st, *lookups.rules)) {
    lookups.entries[i].attributes = kLeftOut;
    return;
  }
  const bool is_hidden = host_name[0] == '.' && lookups.rules->are_dot_names_hidden;
  lookups.entries[i] = listed_entry(st, is_hidden, clock);
  if (lookups.facts != nullptr) lookups.facts[i] = facts_of(st);
}

// Keeps what the entry of host_name, just kept at index, is on the host: a
// subdirectory's facts beside it, a file's in the stream. False when the
// memory is refused.
bool keep_facts(const HostDirectoryRules& rules, std::size_t index, const HostFacts& facts,
                const char* host_name, bool is_directory, FactsStreamPlace* place,
                HostDirectory* directory) {
  if (is_directory) return directory->subdirectory_facts.push_back(facts);
  return append_file_facts(index, facts, host_name, rules.drive.device, place,
                           &directory->file_facts);
}

// Looks up the entries of one batch of dirents: the lstat of every name,
// shared with whoever helps when there are many, then the entries of those
// found, in order, and the host names of the subdirectories, which later
// searches open by. A name left out is emptied in the batch.
ReadOutcome look_up_batch(int dir_fd, const HostDirectoryRules& rules, char* dirents, ssize_t size,
                          HostDirectoryReader* reader, FactsStreamPlace* place,
                          HostDirectory* directory) {
  reader->name_offsets.clear();
  for (ssize_t at = 0; at < size;) {
    auto* found = reinterpret_cast<dirent64*>(dirents + at);
    at += found->d_reclen;
    if (is_dot_or_dot_dot(found->d_name)) {
      found->d_name[0] = '\0';
      continue;
    }
    if (!reader->name_offsets.push_back(static_cast<std::uint32_t>(found->d_name - dirents)))
      return ReadOutcome::kNoMemory;
  }
  const std::size_t first = directory->entries.size();
  const std::size_t count = reader->name_offsets.size();
  if (!directory->entries.resize_zeroed(first + count)) return ReadOutcome::kNoMemory;
  if (rules.with_host_facts && !reader->facts.resize_zeroed(count)) return ReadOutcome::kNoMemory;
  HostFacts* facts = rules.with_host_facts ? reader->facts.data() : nullptr;
  SharedLookups lookups{dir_fd, &rules, dirents, reader->name_offsets.data(),
                        directory->entries.data() + first, facts, count};
  const bool is_shared = reader->helpers != nullptr && count >= kLeastSharedLookups;
  if (is_shared) reader->helpers->offer(&lookups);
  take_shared_lookups(&lookups, reader->clock);
  if (is_shared) reader->helpers->withdraw(&lookups);

  std::size_t kept = 0;
  for (std::size_t i = 0; i < count; ++i) {
    char* host_name = dirents + reader->name_offsets[i];
    const std::uint8_t attributes = directory->entries[first + i].attributes;
    if (attributes == kRefused && directory->refused_error == 0)
      directory->refused_error = static_cast<int>(directory->entries[first + i].size);
    if (attributes == kLeftOut || attributes == kRefused) {
      host_name[0] = '\0';
      continue;
    }
    const std::size_t index = first + kept++;
    // Places are kept in 32 bits: a directory beyond that is one the host
    // cannot hold.
    if (directory->subdirectory_names.size() > kMostNameBytes || index > kMostNameBytes)
      return ReadOutcome::kNoMemory;
    const auto name_offset = static_cast<std::uint32_t>(directory->subdirectory_names.size());
    const bool is_directory = (attributes & ATTR_DIRECTORY) != 0;
    if (is_directory &&
        (!directory->subdirectories.push_back({static_cast<std::uint32_t>(index), name_offset}) ||
         !directory->subdirectory_names.append(host_name, std::strlen(host_name) + 1)))
      return ReadOutcome::kNoMemory;
    if (facts != nullptr &&
        !keep_facts(rules, index, facts[i], host_name, is_directory, place, directory))
      return ReadOutcome::kNoMemory;
    directory->entries[index] = directory->entries[first + i];
  }
  directory->entries.truncate(first + kept);
  return ReadOutcome::kRead;
}

// Names the entries looked up from one batch of dirents, from first on, by the
// host names still in the batch: those of entries left out were emptied.
// Named a batch at a time, not between the lstat calls, the names keep to
// the cache; no host name outlives its batch.
bool name_batch(const char* dirents, ssize_t size, std::size_t first, HostDirectoryReader* reader,
                HostDirectory* directory) {
  if (!expect_names(directory->entries.size() - first, &reader->short_names)) return false;
  for (ssize_t at = 0; at < size;) {
    const auto* found = reinterpret_cast<const dirent64*>(dirents + at);
    at += found->d_reclen;
    if (found->d_name[0] == '\0') continue;
    if (!name_entry(found->d_name, directory->entries[first++].name, &reader->short_names))
      return false;
  }
  return true;
}

ReadOutcome read_entries(int dir_fd, const HostDirectoryRules& rules, HostDirectoryReader* reader,
                         HostDirectory* directory) {
  std::size_t buffer_size = kDirentBufferSize;
  if (!reader->dirent_buffer.reserve(buffer_size)) return ReadOutcome::kNoMemory;
  FactsStreamPlace place;
  for (;;) {
    const ssize_t got = getdents64(dir_fd, reader->dirent_buffer.data(), buffer_size);
    if (got < 0) return ReadOutcome::kUnreadable;
    if (got == 0 && !directory->file_facts.empty() && !end_file_facts(&directory->file_facts))
      return ReadOutcome::kNoMemory;
    if (got == 0) return ReadOutcome::kRead;
    const std::size_t first = directory->entries.size();
    const ReadOutcome outcome =
        look_up_batch(dir_fd, rules, reader->dirent_buffer.data(), got, reader, &place, directory);
    if (outcome != ReadOutcome::kRead) return outcome;
    if (!name_batch(reader->dirent_buffer.data(), got, first, reader, directory))
      return ReadOutcome::kNoMemory;
    // Half full, the buffer may not have held the directory: the rest in
    // larger batches, when there are threads to share their lookups.
    if (reader->helpers != nullptr && buffer_size < kLargeDirentBufferSize &&
        static_cast<std::size_t>(got) > buffer_size / 2 &&
        reader->dirent_buffer.reserve(kLargeDirentBufferSize))
      buffer_size = kLargeDirentBufferSize;
  }
}

// Gives the entries left waiting their aliases.
bool finish_names(std::size_t first_named, HostDirectoryReader* reader, HostDirectory* directory) {
  if (directory->entries.size() == first_named) return true;
  return finish_short_names(
      reinterpret_cast<char*>(directory->entries.data() + first_named) +
          offsetof(ListedEntry, name),
      directory->entries.size() - first_named, sizeof(ListedEntry), &reader->short_names);
}

template <typename T>
void trim(HostArray<T>* buffer) {
  if (buffer->capacity_bytes() > kBufferBytesKept) *buffer = HostArray<T>{};
}

void trim_buffers(HostDirectoryReader* reader) {
  if (reader->dirent_buffer.capacity_bytes() > kDirentBufferSize) reader->dirent_buffer = {};
  trim(&reader->name_offsets);
  trim(&reader->facts);
  trim(&reader->short_names.given.slots);
  trim(&reader->short_names.next_number.slots);
}

// After memory was refused the reader gives back what it held, so that the
// directories after this one have the room it took.
ReadOutcome release_buffers(HostDirectoryReader* reader, HostDirectory* directory) {
  *directory = HostDirectory{};
  give_back_buffers(reader);
  return ReadOutcome::kNoMemory;
}

}  // namespace

void take_shared_lookups(SharedLookups* lookups, LocalClock* clock) {
  for (;;) {
    const std::size_t first = lookups->next.fetch_add(kLookupsPerTurn, std::memory_order_relaxed);
    if (first >= lookups->count) return;
    const std::size_t end = std::min(first + kLookupsPerTurn, lookups->count);
    for (std::size_t i = first; i < end; ++i) look_up(*lookups, i, clock);
  }
}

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
  reader->name_offsets = {};
  reader->facts = {};
  reader->short_names = ShortNameTables{};
}

ReadOutcome read_host_directory(int dir_fd, const HostDirectoryRules& rules,
                                HostDirectoryReader* reader, HostDirectory* directory) {
  directory->entries.clear();
  directory->subdirectories.clear();
  directory->subdirectory_names.clear();
  directory->subdirectory_facts.clear();
  directory->file_facts.clear();
  directory->refused_error = 0;
  start_short_names(&reader->short_names);
  if (rules.with_dot_entries && !add_dot_entries(rules, &directory->entries))
    return release_buffers(reader, directory);
  const std::size_t first_named = directory->entries.size();
  const ReadOutcome outcome = read_entries(dir_fd, rules, reader, directory);
  if (outcome == ReadOutcome::kNoMemory) return release_buffers(reader, directory);
  if (outcome != ReadOutcome::kRead) return outcome;
  if (!finish_names(first_named, reader, directory)) return release_buffers(reader, directory);
  trim_buffers(reader);
  return ReadOutcome::kRead;
}
