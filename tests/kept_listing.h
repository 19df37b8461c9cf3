// Listings made for the tests of the commands that read them: written out
// as kestu writes them from a few lines of a test, and read back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kept/listing_names.h"
#include "kept/listing_reader.h"

inline constexpr std::int64_t kTimeAsListed = INT64_MIN;

struct TestFile {
  std::string name;                               // 8.3, code page 437
  std::uint64_t size = 0;
  std::string when = " 1:00am   Jan 01, 2000";   // as a file line shows it
  // What its names file says of it. An empty host name is the 8.3 name in
  // lower case, a modification time of kTimeAsListed is when's, in UTC,
  // and inode 0 one of its own.
  std::string host_name{};
  std::int64_t mtime_seconds = kTimeAsListed;
  std::uint32_t mtime_nanos = 0;
  std::uint64_t inode = 0;
  std::uint64_t disk_usage = 4096;
  std::uint64_t links = 1;
};

struct TestDirectory {
  std::string display_path;  // ROOT first, then DOS, DOS->UTIL, ...
  std::vector<TestFile> files;
  std::string host_path{};  // in its names file; empty: the display path in lower case, / for ->
};

// The listing of the directories, in their order, with their totals and the
// grand total added up, CR LF line ends.
std::string listing_text(const std::vector<TestDirectory>& directories);

// Reads text into *listing; a test failure when it cannot be read.
void read_listing_text(const std::string& text, Listing* listing);

// The names file of the listing text made of the directories, as kestu
// writes one: a D record for each directory, an F record for each file,
// and the END record with the digest and length of text.
std::string names_text(const std::string& text, const std::vector<TestDirectory>& directories);

// Writes the listing of the directories into host_path and its names file
// beside it.
void write_listing_with_names(const std::string& host_path, const std::vector<TestDirectory>& directories);

// Reads the listing of the directories into *listing and, with_names, its
// names file into *names, as a command that reads kept listings does.
void read_test_listing(const std::vector<TestDirectory>& directories, bool with_names, Listing* listing,
                       ListingNames* names);
