// The directories queued for the read-ahead and what their reads found, as
// records that pass between threads whole: each is written by one thread
// before any other can reach it, and a read is published by its state.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "dos/dos_host.h"
#include "dos/host/host_directory.h"
#include "dos/host/listing_slabs.h"

struct AheadFamily;

// Where a queued directory stands. Exactly one thread takes it out of
// kAheadWaiting: a reader, which reads it and publishes the outcome, or
// the survey's thread, which reads it itself.
inline constexpr std::uint8_t kAheadWaiting = 0;
inline constexpr std::uint8_t kAheadReading = 1;
inline constexpr std::uint8_t kAheadRead = 2;     // its read is there for the survey
inline constexpr std::uint8_t kAheadFailed = 3;   // the survey reads it itself, and says why
inline constexpr std::uint8_t kAheadClaimed = 4;  // by the survey's thread, before any reader

// One directory queued. The fields below the state are written by the one
// thread that took it, before the release of kAheadRead.
struct AheadDir {
  std::atomic<std::uint8_t> state{kAheadWaiting};
  bool is_in_slab = false;      // its read's entries lie in a slab, else in a block of their own
  std::uint16_t write_time = 0;  // its own, which its "." and ".." show
  std::uint16_t write_date = 0;
  std::uint32_t name_at = 0;     // of its host name among its family's names
  std::uint32_t entry_count = 0;
  AheadFamily* family = nullptr;
  const ListedEntry* entries = nullptr;
  // The files' facts of its read, where kept: right after the entries in a
  // slab, else a block of their own.
  const char* file_facts = nullptr;
  AheadFamily* children = nullptr;  // of its read's subdirectories; null where it found none
};

// The subdirectories of one read: those queued, opened from the read's own
// descriptor, and, where the survey has yet to adopt the read, all of them
// with their host names. One block, freed by whichever thread lets go of
// its last hold: one for the read it belongs to until the survey adopted
// or dropped that, and two for each directory queued, one while it lies in
// a reader's work and one until the survey has let go of it.
struct AheadFamily {
  int fd = -1;  // the parent's, while a directory queued may still be opened from it
  bool is_fd_owned = false;  // the root's is not
  bool is_in_slab = false;
  std::atomic<std::uint32_t> unread{0};  // queued, neither read nor claimed: the last one closes fd
  std::atomic<std::uint32_t> holds{0};
  std::uint32_t dir_count = 0;
  std::uint32_t subdirectory_count = 0;  // 0 where the read is not kept with it
  std::uint32_t looked_at = 0;  // the survey's thread's: the first directory it may help with
  std::size_t bytes = 0;  // of its block
  AheadDir* dirs = nullptr;  // queued, in the order read
  HostSubdirectory* subdirectories = nullptr;
  HostFacts* subdirectory_facts = nullptr;  // of each of them, where kept
  char* names = nullptr;  // the read's subdirectory names
  AheadFamily* next_dropped = nullptr;  // the survey's thread's, while it gives them back
};

inline const char* host_name_of(const AheadDir& dir) { return dir.family->names + dir.name_at; }

// Whether a subdirectory of this host name is one the survey never
// searches: dot-directories are hidden, unless the drive is read otherwise.
inline bool is_hidden_from_survey(const char* host_name, bool are_dot_names_hidden) {
  return host_name[0] == '.' && are_dot_names_hidden;
}

// What the survey adopts of a read ahead: its entries, its subdirectories.
inline ReadView view_of(const AheadDir& read) {
  const AheadFamily* children = read.children;
  return {read.entries, read.entry_count, children != nullptr ? children->subdirectories : nullptr,
          children != nullptr ? children->subdirectory_count : 0u,
          children != nullptr ? children->names : nullptr,
          children != nullptr ? children->subdirectory_facts : nullptr};
}

// The family of read's subdirectories, with a directory queued for each of
// the chosen_count subdirectories chosen lists (places among them, in
// order), the subdirectories themselves kept where keeps_read; in a slab
// of slabs, or a block of its own where large. Null when the memory is
// refused. Its holds are counted, its descriptor left to the caller.
AheadFamily* make_family(const ReadView& read, const std::uint32_t* chosen,
                         std::size_t chosen_count, bool keeps_read, ListingSlabs* slabs);

// Frees the family's block; its descriptor is closed already.
void free_family(AheadFamily* family);

// Frees the entries of a read ahead that no listing took.
void free_entries(const AheadDir& read);
