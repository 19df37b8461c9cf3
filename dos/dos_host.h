// The one seam between the directory search and the host: whatever lists a
// directory by its DOS path. The real host reads Linux directories; tests
// install a fake that holds a tree in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dos/dos_rules.h"  // kDosNameSize
#include "dos/host_facts.h"

// One directory entry as the host gives it to the search. Packed, with no
// padding: a directory's listing is held from the survey's first search of
// it until its second has gone past it, and a large one is most of what the
// survey holds then.
struct [[gnu::packed]] ListedEntry {
  std::int64_t size;
  std::uint16_t write_time;
  std::uint16_t write_date;
  std::uint8_t attributes;
  char name[kDosNameSize];
};
static_assert(sizeof(ListedEntry) == 26);

// The entries of one directory, in directory order; "." and ".." first
// below the root. The host owns them.
struct DirListing {
  const ListedEntry* entries = nullptr;
  std::uint32_t entry_count = 0;  // a host keeps a directory's places in 32 bits
};

class DosHost {
 public:
  virtual ~DosHost() = default;

  // The entries of the directory that dos_dir names ("C:" for the root,
  // "C:\DOS\UTIL" below it; names compared case-blind). Null when the path
  // names no readable directory. The listing stays valid until close_listing.
  virtual const DirListing* open_listing(std::string_view dos_dir) = 0;

  // A search of the listing has ended; the host may release it.
  virtual void close_listing(const DirListing* listing) = 0;

  // A search of the listing has gone past its first passed_count entries
  // and never reads them again; where no other search will, the host may
  // give back their memory while the search goes on. By default it keeps it.
  virtual void pass_entries(const DirListing* /*listing*/, std::size_t /*passed_count*/) {}

  // From now on the host keeps, for every directory it reads, what its
  // entries are on the host, for the two questions below. Asked before the
  // survey, and only where a names file is written: what is kept costs
  // memory while a listing is held. By default it keeps nothing.
  virtual void keep_host_facts() {}

  // What the entry at index of listing, which a search holds open, is on
  // the host, and its host name, which stays valid until the next call of
  // the host. False where the host kept none.
  virtual bool entry_facts(const DirListing* /*listing*/, std::size_t /*index*/,
                           HostFacts* /*facts*/, std::string_view* /*host_name*/) {
    return false;
  }

  // What the directory dos_dir names is on the host, and its host path
  // relative to the drive's root: its host names joined by "/", empty for
  // the root. False where the host kept none.
  virtual bool directory_facts(std::string_view /*dos_dir*/, HostFacts* /*facts*/,
                               std::string* /*host_path*/) {
    return false;
  }

  // Memory was refused to the program's own thread, between the calls
  // above: the host gives back what it holds and can do without (what it
  // read ahead, and the threads reading it), and says whether it had any.
  // By default it has none.
  virtual bool give_back_memory() { return false; }
};

// Makes host the one the directory search uses; main installs the real host.
void install_dos_host(DosHost* host);
// The host installed last; null before any.
DosHost* installed_dos_host();
