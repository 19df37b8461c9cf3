// Listings written for tests and read back through the listing reader.
#include "kept_listing.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>

#include "base/dos_text_file.h"
#include "temp_dir.h"

std::string listing_text(const std::vector<TestDirectory>& directories) {
  std::string text;
  std::uint64_t grand_total = 0;
  for (const TestDirectory& directory : directories) {
    std::uint64_t total = 0;
    for (const TestFile& file : directory.files) total += file.size;
    grand_total += total;
    const bool is_top = directory.display_path.find('>') == std::string::npos;
    char header[256];
    std::snprintf(header, sizeof header, is_top ? "%-12s\t %.7" PRIu64 : "%s\t %.7" PRIu64,
                  directory.display_path.c_str(), total);
    text += "\r\n\r\n" + std::string(header) + "\r\n" +
            (is_top ? "<>" + std::string(52, '-') : "<><>" + std::string(50, '-')) + "\r\n";
    int number = 0;
    for (const TestFile& file : directory.files) {
      char line[256];
      std::snprintf(line, sizeof line, "%.3d\t%-13s\t%.6" PRIu64 "\t%s\r\n", ++number, file.name.c_str(),
                    file.size, file.when.c_str());
      text += line;
    }
  }
  return text + "\r\n\r\n\r\nTOTAL BYTES => " + std::to_string(grand_total);
}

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
