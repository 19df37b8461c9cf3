// An in-memory drive for tests of the survey: DOS paths mapped to their
// entries in directory order, with every listing request logged.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "dos/dos_host.h"
#include "dos/host_facts.h"

class FakeHost : public DosHost {
 public:
  FakeHost();   // an empty root, "C:"
  ~FakeHost() override;  // uninstalls itself if installed

  // Adds a directory ("C:\DOS\UTIL"); its parent must exist. It gets "."
  // and ".." first, as the real host gives them.
  void add_dir(const std::string& dos_path, std::uint8_t attributes = ATTR_DIRECTORY);
  // Adds a file ("C:\DOS\EDIT.COM") to an existing directory.
  void add_file(const std::string& dos_path, std::int64_t size,
                std::uint8_t attributes = ATTR_ARCHIVE,
                std::uint16_t write_time = 0, std::uint16_t write_date = 0x21);

  // Sets what an entry added before is on the host, as entry_facts and
  // directory_facts tell it. By default its host name is its DOS name in
  // lower case, and its facts are a file's of one link and one block, whose
  // inode and time in seconds are its number in the order added.
  void set_host_entry(const std::string& dos_path, const std::string& host_name,
                      const HostFacts& facts);

  const DirListing* open_listing(std::string_view dos_dir) override;
  void close_listing(const DirListing* listing) override;
  void keep_host_facts() override { is_keeping_facts = true; }
  bool entry_facts(const DirListing* listing, std::size_t index, HostFacts* facts,
                   std::string_view* host_name) override;
  bool directory_facts(std::string_view dos_dir, HostFacts* facts, std::string* host_path) override;

  std::vector<std::string> listings_opened;  // dos_dir of every open_listing, in order
  int listings_closed = 0;
  bool is_keeping_facts = false;  // asked to; only then are there facts to tell

 private:
  struct HostEntry {
    std::string host_name;
    HostFacts facts;
  };
  struct FakeDir : DirListing {
    std::vector<ListedEntry> stored;
    std::vector<HostEntry> hosts;  // one for each of stored
    HostEntry own;                 // the directory's own, the root's name empty
  };

  FakeDir* dir_of(const std::string& dos_dir);
  void add_entry(const std::string& dos_path, const ListedEntry& entry);
  HostEntry* host_entry_of(const std::string& dos_path);

  std::map<std::string, FakeDir> dirs_;
  std::uint64_t entries_added_ = 0;
};
