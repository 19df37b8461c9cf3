// Listings written for tests and read back through the listing reader.
#include "kept_listing.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <ctime>

#include "base/dos_text_file.h"
#include "base/sha256.h"
#include "kept/listed_time.h"
#include "kept/listing_names.h"
#include "temp_dir.h"

// Builds the listing with the CR LF line ends of the real one. Each directory's sizes are summed
// before its files are written, because the total stands in the header above them.
std::string listing_text(const std::vector<TestDirectory>& directories) {
  std::string text;
  std::uint64_t grand_total = 0;
  for (const TestDirectory& directory : directories) {
    std::uint64_t total = 0;
    for (const TestFile& file : directory.files) total += file.size;
    grand_total += total;
    // A path without '>' is a top directory: its name is padded to 12 columns and its rule starts
    // with one "<>" instead of two. Both rules come to 54 characters.
    const bool is_top = directory.display_path.find('>') == std::string::npos;
    char header[256];
    std::snprintf(header, sizeof header, is_top ? "%-12s\t %.7" PRIu64 : "%s\t %.7" PRIu64,
                  directory.display_path.c_str(), total);
    text += "\r\n\r\n" + std::string(header) + "\r\n" +
            (is_top ? "<>" + std::string(52, '-') : "<><>" + std::string(50, '-')) + "\r\n";
    // Numbering starts again at 001 in each directory.
    int number = 0;
    for (const TestFile& file : directory.files) {
      char line[256];
      // The precisions are minimum digits: a size of 6 becomes 000006, while a larger number than
      // fits is written in full.
      std::snprintf(line, sizeof line, "%.3d\t%-13s\t%.6" PRIu64 "\t%s\r\n", ++number, file.name.c_str(),
                    file.size, file.when.c_str());
      text += line;
    }
  }
  return text + "\r\n\r\n\r\nTOTAL BYTES => " + std::to_string(grand_total);
}

// A failed ASSERT leaves only this function, so the caller carries on with whatever the listing
// holds by then. A warning from the parser fails the test as well.
void read_listing_text(const std::string& text, Listing* listing) {
  TempDir dir;
  write_file(dir / "LISTING.TXT", text);
  TextReader reader;
  ASSERT_TRUE(reader.open((dir / "LISTING.TXT").c_str()));
  ListingFault fault;
  const ListingWarning no_warnings = [](std::uint64_t line, const std::string& what) {
    ADD_FAILURE() << "line " << line << ": " << what;
  };
  ASSERT_TRUE(parse_listing(&reader, listing, no_warnings, &fault)) << fault.line << ": " << fault.what;
}

namespace {

// A file line's time and date, " 9:00pm   Jan 02, 2025", as seconds since
// the epoch in UTC.
std::int64_t seconds_of(const std::string& when) {
  int hour = 0, minute = 0, day = 0, year = 0;
  char half[3] = {}, month[4] = {};
  EXPECT_EQ(std::sscanf(when.c_str(), "%d:%d%2s %3s %d, %d", &hour, &minute, half, month, &day, &year), 6) << when;
  std::tm date{};
  date.tm_year = year - 1900;
  date.tm_mon = month_of_name(month) - 1;
  date.tm_mday = day;
  // The remainder turns 12 into 0 before the afternoon's 12 hours are added: 12:30am is 0:30,
  // 12:30pm is 12:30 and 9:00pm is 21:00.
  date.tm_hour = hour % 12 + (half[0] == 'p' ? 12 : 0);
  date.tm_min = minute;
  // timegm reads the fields as UTC, so the result does not depend on the time zone the tests run
  // in.
  return timegm(&date);
}

// A host path given by the test wins. Otherwise it is derived from the display path: "ROOT"
// becomes ".", and "DOS->UTIL" becomes "dos/util".
std::string host_path_of(const TestDirectory& directory) {
  if (!directory.host_path.empty()) return directory.host_path;
  if (directory.display_path == "ROOT") return ".";
  std::string path;
  for (std::size_t at = 0; at < directory.display_path.size(); ++at) {
    const char c = directory.display_path[at];
    // A '-' without '>' after it is part of a name and is kept. Looking one past the last
    // character is allowed, as a std::string yields a zero there.
    if (c == '-' && directory.display_path[at + 1] == '>') {
      path += '/';
      ++at;
    } else {
      path += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
  }
  return path;
}

// One tab-separated line: kind, escaped name, disk usage, links, device and inode, time. The
// device is 1 throughout, so records with equal inodes describe the same file.
std::string record(char kind, const std::string& host_name, std::uint64_t disk_usage, std::uint64_t links,
                   std::uint64_t inode, std::int64_t seconds, std::uint32_t nanos) {
  std::string line(1, kind);
  line += '\t';
  append_escaped_host_name(host_name, &line);
  char facts[160];
  // One second before the epoch and a half is -2.500000000: seconds round down.
  std::snprintf(facts, sizeof facts, "\t%" PRIu64 "\t%" PRIu64 "\t1:%" PRIu64 "\t%" PRId64 ".%09" PRIu32 "\n",
                disk_usage, links, inode, seconds, nanos);
  return line + facts;
}

}  // namespace

// The text must be the exact bytes of the listing, since the END line carries their SHA-256 and
// count, followed by the number of D and F records.
std::string names_text(const std::string& text, const std::vector<TestDirectory>& directories) {
  std::string names = "KESTU-NAMES\t1\n";
  std::uint64_t records = 0;
  std::uint64_t next_inode = 1000;
  for (std::size_t d = 0; d < directories.size(); ++d) {
    names += record('D', host_path_of(directories[d]), 4096, 2, d + 1, 0, 0);
    ++records;
    for (const TestFile& file : directories[d].files) {
      std::string host_name = file.host_name;
      if (host_name.empty())
        for (const char c : file.name) host_name += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      // Without a time of its own a file gets the one its listing line shows, which has whole
      // minutes only. The nanoseconds are added in either case.
      const std::int64_t seconds = file.mtime_seconds == kTimeAsListed ? seconds_of(file.when) : file.mtime_seconds;
      // Directories are numbered from 1 and files without an inode from 1000, which keeps the two
      // apart. A test gives two files the same inode to make them links to one file.
      names += record('F', host_name, file.disk_usage, file.links, file.inode != 0 ? file.inode : next_inode++,
                      seconds, file.mtime_nanos);
      ++records;
    }
  }
  Sha256 sha;
  sha.add(text.data(), text.size());
  return names + "END\t" + sha256_hex(sha.finish()) + "\t" + std::to_string(text.size()) + "\t" +
         std::to_string(records) + "\n";
}

void write_listing_with_names(const std::string& host_path, const std::vector<TestDirectory>& directories) {
  // The same string goes to the listing and into the names file's checksum, so the two match.
  const std::string text = listing_text(directories);
  write_file(host_path, text);
  write_file(host_path + ".names", names_text(text, directories));
}

void read_test_listing(const std::vector<TestDirectory>& directories, bool with_names, Listing* listing,
                       ListingNames* names) {
  TempDir dir;
  const std::string path = dir / "LISTING.TXT";
  write_listing_with_names(path, directories);
  // Both files are written first and the names then removed, so the listing is the same with and
  // without them.
  if (!with_names) std::remove((path + ".names").c_str());
  ::testing::internal::CaptureStderr();
  // Standard error is captured around the read, so a complaint about either file fails the test.
  read_listing_and_names(path.c_str(), listing, names);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(names->is_present, with_names);
}
