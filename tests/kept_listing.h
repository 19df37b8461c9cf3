// Listings made for the tests of the commands that read them: written out
// as kestu writes them from a few lines of a test, and read back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kept/listing_reader.h"

struct TestFile {
  std::string name;                               // 8.3, code page 437
  std::uint64_t size = 0;
  std::string when = " 1:00am   Jan 01, 2000";   // as a file line shows it
};

struct TestDirectory {
  std::string display_path;  // ROOT first, then DOS, DOS->UTIL, ...
  std::vector<TestFile> files;
};

// The listing of the directories, in their order, with their totals and the
// grand total added up, CR LF line ends.
std::string listing_text(const std::vector<TestDirectory>& directories);

// Reads text into *listing; a test failure when it cannot be read.
void read_listing_text(const std::string& text, Listing* listing);
