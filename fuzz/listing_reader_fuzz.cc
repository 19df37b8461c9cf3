// Fuzz target: a listing read back as the sub-listing reads it. The input is
// a mask, a NUL, then the listing's bytes. Checks that the block reader gives
// exactly the lines of DOS text mode, never a piece past a line end or longer
// than a listing line, that passing over lines without the mask keeps every
// line that holds it and the last line, and that every number picked up is
// a non-negative number.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/dos_text_file.h"
#include "dos_text_model.h"
#include "format/byte_total.h"
#include "memory_file.h"

namespace {

constexpr std::size_t kLineSize = 133;
constexpr std::size_t kLineReadCount = 132;

void check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "listing_reader_fuzz: %s\n", what);
  std::abort();
}

// Every line read_line gives, checking each as it comes.
std::vector<std::string> read_all(const MemoryFile& file) {
  TextReader reader;
  check(reader.open(file.path()), "the listing did not open");
  std::vector<std::string> lines;
  char line[kLineSize];
  std::memset(line, 'G', sizeof line);  // guard bytes past the count
  while (reader.read_line(line, kLineReadCount)) {
    const std::size_t length = std::strlen(line);
    check(length <= kLineReadCount - 1, "a line longer than the count");
    check(line[kLineSize - 1] == 'G', "a write past the count");
    const char* lf = std::strchr(line, '\n');
    check(lf == nullptr || lf == line + length - 1, "a piece holding more than one line");
    lines.emplace_back(line);
  }
  check(!reader.failed(), "a read error on a memory file");
  return lines;
}

// The matching lines and the last line, as the sub-listing finds them.
std::vector<std::string> select_all(const MemoryFile& file, const std::string& mask) {
  TextReader reader;
  check(reader.open(file.path()), "the listing did not open");
  std::vector<std::string> lines;
  char line[kLineSize] = {};
  double total = 0;
  for (;;) {
    reader.pass_lines_without(mask.c_str());
    if (!reader.read_line(line, kLineReadCount)) break;
    const char* match = std::strstr(line, mask.c_str());
    if (match == nullptr) continue;
    const double number = number_after_match(match).value;
    check(number >= 0 && !std::isnan(number), "a number picked up that is negative or NaN");
    total += number;
    lines.emplace_back(line);
  }
  check(total >= 0 && !std::isnan(total), "a total that is negative or NaN");
  lines.emplace_back(line);
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  if (nul == std::string::npos) return 0;
  const std::string mask = input.substr(0, nul);
  const std::string contents = input.substr(nul + 1);
  const MemoryFile file(contents);

  const std::vector<std::string> expected = dos_text_lines(contents, kLineReadCount);
  check(read_all(file) == expected, "the lines differ from DOS text mode");

  std::vector<std::string> selected;
  for (const std::string& line : expected)
    if (line.find(mask) != std::string::npos) selected.push_back(line);
  selected.push_back(expected.empty() ? "" : expected.back());
  check(select_all(file, mask) == selected, "passing over lines lost or added one");
  return 0;
}
