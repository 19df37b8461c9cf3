// An in-memory drive for tests of the survey: DOS paths mapped to their
// entries in directory order, with every listing request logged.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "dos/dos_host.h"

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

  const DirListing* open_listing(std::string_view dos_dir) override;
  void close_listing(const DirListing* listing) override;

  std::vector<std::string> listings_opened;  // dos_dir of every open_listing, in order
  int listings_closed = 0;

 private:
  struct FakeDir : DirListing {
    std::vector<ListedEntry> stored;
  };

  FakeDir* dir_of(const std::string& dos_dir);
  void add_entry(const std::string& dos_path, const ListedEntry& entry);

  std::map<std::string, FakeDir> dirs_;
};
