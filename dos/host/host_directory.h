// One read of a host directory for the directory search, as a unit of its
// own: a descriptor in, a finished listing out (entries in the host's order,
// each looked up with lstat and given its DOS attributes, time, size and 8.3
// name, and the host names of its subdirectories), built in buffers of its
// own, so that a read shares nothing with any other but, in a large
// directory, the lstats it offers to threads that help with them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/growing_array.h"
#include "dos/dos_host.h"
#include "dos/host_facts.h"
#include "dos/host/local_clock.h"
#include "dos/host/open_directory.h"
#include "dos/host/short_names.h"

struct HostDirectoryRules {
  DriveIdentity drive;  // directories on another device or mount belong to another drive
  bool with_dot_entries;  // "." and ".." first, as every directory but the root has
  std::uint16_t dot_write_time;  // the directory's own time, which its "." and ".." show
  std::uint16_t dot_write_date;
  bool are_dot_names_hidden = true;  // a host name beginning with "." is hidden
  bool with_host_facts = false;  // what the entries are on the host is kept, for a names file
};

// A subdirectory the read found.
struct HostSubdirectory {
  std::uint32_t index;        // in the entries
  std::uint32_t name_offset;  // of its host name in subdirectory_names
};

// A finished read; it owns its memory.
struct HostDirectory {
  HostArray<ListedEntry> entries;
  HostArray<HostSubdirectory> subdirectories;  // in entry order, "." and ".." not included
  HostArray<char> subdirectory_names;          // NUL-terminated host names
  // With host facts: those of each subdirectory, in their order, and a
  // stream of the files' facts and host names (host_facts_stream.h).
  HostArray<HostFacts> subdirectory_facts;
  HostArray<char> file_facts;
  // Why an entry the directory holds could not be looked up (0: none such):
  // one that vanished is gone, but one the host refused (a directory that
  // may be read but not searched) is left out of a read that is not whole.
  int refused_error = 0;
};

// What a read found, as the survey adopts it, whichever thread read it:
// its entries and, among them, its subdirectories with their host names.
struct ReadView {
  const ListedEntry* entries;
  std::size_t entry_count;
  const HostSubdirectory* subdirectories;
  std::size_t subdirectory_count;
  const char* subdirectory_names;
  const HostFacts* subdirectory_facts;  // of each subdirectory, where kept; else null

  const ListedEntry& entry_of(std::size_t subdirectory) const {
    return entries[subdirectories[subdirectory].index];
  }
  const char* host_name_of(std::size_t subdirectory) const {
    return subdirectory_names + subdirectories[subdirectory].name_offset;
  }
};

inline ReadView view_of(const HostDirectory& directory) {
  return {directory.entries.data(),          directory.entries.size(),
          directory.subdirectories.data(),    directory.subdirectories.size(),
          directory.subdirectory_names.data(),
          directory.subdirectory_facts.empty() ? nullptr : directory.subdirectory_facts.data()};
}

// The lstats of one batch of a read, which other threads may share: each
// takes the next few names in turn and writes what it found in their places.
struct SharedLookups {
  int dir_fd;
  const HostDirectoryRules* rules;
  const char* host_names;
  const std::uint32_t* name_offsets;  // of each name in host_names
  ListedEntry* entries;               // one for each name
  HostFacts* facts;                   // one for each name, or null when none are kept
  std::size_t count;                  // of names
  std::atomic<std::size_t> next{0};   // the first name no thread has taken yet
  std::atomic<std::size_t> helpers{0};  // threads other than the reader's at work on them
};

// A batch of this many names offers its lookups to be shared.
inline constexpr std::size_t kLeastSharedLookups = 2048;

// Takes the names of lookups in turns until none is left.
void take_shared_lookups(SharedLookups* lookups, LocalClock* clock);

// Who may share the lookups of a large read. The reader offers them before
// it starts on them, and withdraws them once it has none left to take;
// withdraw returns when every thread that helped is done with them.
class LookupHelpers {
 public:
  virtual void offer(SharedLookups* lookups) = 0;
  virtual void withdraw(SharedLookups* lookups) = 0;

 protected:
  ~LookupHelpers() = default;
};

// The working buffers of a reader, reused from one read to the next, and the
// clock it converts times with. One reader serves one thread.
struct HostDirectoryReader {
  explicit HostDirectoryReader(LocalClock* reader_clock, LookupHelpers* reader_helpers = nullptr)
      : clock(reader_clock), helpers(reader_helpers) {}
  LocalClock* clock;
  LookupHelpers* helpers;  // null: the reader takes every lookup itself
  HostArray<char> dirent_buffer;
  HostArray<std::uint32_t> name_offsets;  // of each name of a batch, in the dirent buffer
  HostArray<HostFacts> facts;             // of each name of a batch, where they are kept
  ShortNameTables short_names;
};

enum class ReadOutcome { kRead, kUnreadable, kNoMemory };

// "." and "..", which every directory but the root begins with: plain
// directories, both with the directory's own time.
inline constexpr std::size_t kDotEntryCount = 2;
void fill_dot_entries(std::uint16_t write_time, std::uint16_t write_date, ListedEntry* dots);

// Reads the directory open as dir_fd from where the descriptor stands (a
// fresh one: its start), leaving it open, into *directory. Entries that
// vanish or cannot be lstat'ed are left out, and so are directories of other
// drives; a refused lstat leaves its reason in directory->refused_error.
// kUnreadable when the directory cannot be read at all, kNoMemory when the
// memory to hold it was refused.
ReadOutcome read_host_directory(int dir_fd, const HostDirectoryRules& rules,
                                HostDirectoryReader* reader, HostDirectory* directory);

// Frees the working buffers of a reader, which its next read grows again.
void give_back_buffers(HostDirectoryReader* reader);
