// Tests of DOS text files: lines read back as DOS text mode gives them,
// whole or in pieces, and CR LF written through a handle.
#include "base/dos_text_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dos_text_model.h"
#include "temp_dir.h"

namespace {

using namespace std::string_literals;

constexpr std::size_t kListingReadCount = 132;  // lines of at most 131 characters

// Every line read_line gives for contents, reading count at a time; also
// checks that the end of the file leaves the caller's buffer as it was.
std::vector<std::string> read_lines(const std::string& contents, std::size_t count) {
  TempDir dir;
  write_file(dir / "LISTING", contents);
  auto reader = std::make_unique<TextReader>();
  EXPECT_TRUE(reader->open((dir / "LISTING").c_str()));
  std::vector<char> buffer(count, '\0');
  std::vector<std::string> lines;
  while (reader->read_line(buffer.data(), count)) lines.emplace_back(buffer.data());
  EXPECT_EQ(std::string(buffer.data()), lines.empty() ? "" : lines.back());
  EXPECT_FALSE(reader->failed());
  return lines;
}

TEST(TextReaderTest, SplitsDosTextIntoLines) {
  const std::string x131(131, 'x');
  const std::string x130(130, 'x');
  const std::string block(65535, 'b');  // puts a CR last in the first read
  struct Case {
    const char* name;
    std::string contents;
    std::size_t count;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"CR LF", "A\r\nB\r\n", kListingReadCount, {"A\n", "B\n"}},
      {"lone LF", "A\nB\n", kListingReadCount, {"A\n", "B\n"}},
      {"lone CR stays", "A\rB\r\n\r", kListingReadCount, {"A\rB\n", "\r"}},
      {"CR CR LF", "A\r\r\n", kListingReadCount, {"A\r\n"}},
      {"last line without end", "A\r\nB", kListingReadCount, {"A\n", "B"}},
      {"Ctrl-Z ends the file", "A\r\nB\x1A\r\nC\r\n", kListingReadCount, {"A\n", "B"}},
      {"Ctrl-Z after CR", "A\r\x1A\n", kListingReadCount, {"A\r"}},
      {"empty file", "", kListingReadCount, {}},
      {"only Ctrl-Z", "\x1A", kListingReadCount, {}},
      {"empty lines", "\r\n\n", kListingReadCount, {"\n", "\n"}},
      {"131 characters fit", x131 + "\r\n", kListingReadCount, {x131, "\n"}},
      {"CR LF counts as one", x130 + "\r\n", kListingReadCount, {x130 + "\n"}},
      {"long lines in pieces", x131 + "yz\r\n", kListingReadCount, {x131, "yz\n"}},
      {"three pieces", x131 + x131 + "z\r\n", kListingReadCount, {x131, x131, "z\n"}},
      {"a lone CR in the last place", x130 + "\ry\r\n", kListingReadCount, {x130 + "\r", "y\n"}},
      {"a lone LF after a full piece", x131 + "\n", kListingReadCount, {x131, "\n"}},
      {"Ctrl-Z inside a piece", x131 + "ab\x1A" "cd\r\n", kListingReadCount, {x131, "ab"}},
      {"CR LF across reads", block + "\r\nC", 70000, {block + "\n", "C"}},
      {"lone CR across reads", block + "\rC", 70000, {block + "\rC"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_lines(c.contents, c.count), c.lines);
  }
}

// Text of many lines, long and short, with CRs, LFs and CR LFs in every
// position; long enough to cross many reads.
std::string mixed_text(unsigned seed, std::size_t size, const std::string& alphabet) {
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < size) {
    const std::size_t line_length = random() % 8 == 0 ? random() % 400 : random() % 60;
    for (std::size_t i = 0; i < line_length; ++i) text += alphabet[random() % alphabet.size()];
    const char* ends[] = {"\r\n", "\n", "\r", "\r\r\n"};
    text += ends[random() % 4];
  }
  return text;
}

// Lines whose CR ends where a read of a power-of-two size would end, and
// whose LF comes with the next read: once in the middle of a line, once in
// the last place a line of 131 characters has.
std::string crlf_across_reads() {
  std::string text;
  for (std::size_t block = std::size_t{1} << 12; block <= std::size_t{1} << 20; block *= 2) {
    for (const std::size_t line_length : {std::size_t{2}, std::size_t{130}}) {
      const std::size_t end = (text.size() + line_length + 2) / block * block + block;
      text += std::string(end - line_length - 2 - text.size(), 'x') + "\n";
      text += std::string(line_length, 'y') + "\r\n";  // the CR at end - 1
    }
  }
  return text;
}

TEST(TextReaderTest, BlockReadsGiveWhatCharacterReadsGive) {
  const std::string letters = "ab.\r";
  std::string with_ctrl_z = mixed_text(3, 400000, letters);
  with_ctrl_z[300001] = '\x1A';
  struct Case {
    std::string contents;
    std::size_t count;
  };
  const Case cases[] = {
      {mixed_text(1, 600000, letters), kListingReadCount},
      {mixed_text(1, 600000, letters), 1000},
      {mixed_text(2, 300000, letters + "\0"s), kListingReadCount},
      {mixed_text(2, 300000, letters), 3},
      {std::string(300000, 'x') + "\r\n" + std::string(131, 'y') + "\r", kListingReadCount},
      {with_ctrl_z, kListingReadCount},
      {crlf_across_reads(), kListingReadCount},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.contents.size() << " bytes, count " << c.count);
    EXPECT_EQ(read_lines(c.contents, c.count), dos_text_lines(c.contents, c.count));
  }
}

// The lines the sub-listing sees when it passes over lines without mask,
// with the caller's buffer as it is at the end of the file, last.
std::vector<std::string> lines_holding(const std::string& contents, const std::string& mask) {
  TempDir dir;
  write_file(dir / "LISTING", contents);
  auto reader = std::make_unique<TextReader>();
  EXPECT_TRUE(reader->open((dir / "LISTING").c_str()));
  char line[kListingReadCount + 1] = {};
  std::vector<std::string> lines;
  for (;;) {
    reader->pass_lines_without(mask.c_str());
    if (!reader->read_line(line, kListingReadCount)) break;
    if (std::strstr(line, mask.c_str()) != nullptr) lines.emplace_back(line);
  }
  lines.emplace_back(line);
  return lines;
}

std::vector<std::string> lines_holding_by_character(const std::string& contents,
                                                    const std::string& mask) {
  std::vector<std::string> lines;
  const std::vector<std::string> all = dos_text_lines(contents, kListingReadCount);
  for (const std::string& line : all)
    if (line.find(mask) != std::string::npos) lines.push_back(line);
  lines.push_back(all.empty() ? "" : all.back());
  return lines;
}

TEST(TextReaderTest, PassingOverLinesKeepsEveryMatchAndTheLastLine) {
  const std::string x129(129, 'x');
  struct Case {
    const char* name;
    std::string contents;
    std::string mask;
  };
  const Case cases[] = {
      {"a match in the middle", "A\r\nB.EXE 1\r\nC\r\n", ".EXE"},
      {"no match keeps the last line", "A\r\nB\r\n\r\n\r\n\r\nTOTAL 9", ".EXE"},
      {"no match, last line ends", "A\r\nB\r\nTOTAL 9\r\n", ".EXE"},
      {"empty file", "", ".EXE"},
      {"only a match", "X.EXE", ".EXE"},
      {"across a piece end", x129 + ".EXE 1\r\n" + x129 + "Z.EXE\r\n", ".EXE"},
      {"after a NUL", "A\0.EXE\r\nB\r\n"s, ".EXE"},
      {"a line after a NUL", "A\0B\r\nC.EXE 1\r\nD\r\nE\r\n"s, ".EXE"},
      {"the mask holds a LF", "A.EXE\r\nB\r\n", "EXE\n"},
      {"the mask holds a CR", "A\rB\r\nC\r\n", "\rB"},
      {"a CR LF not on disk", "A\r\nB.EXE\r\n", "\n"},
      {"after a Ctrl-Z", "A.EXE\r\nB\x1A.EXE\r\n", ".EXE"},
      {"many lines and many reads", mixed_text(4, 900000, "ab.EXE\r"), ".EXE"},
      {"a rare mask", mixed_text(5, 900000, "abcdefgh.\r"), "ahead"},
      {"NULs here and there", mixed_text(6, 600000, "ab.EXE\r\0"s), ".EXE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lines_holding(c.contents, c.mask), lines_holding_by_character(c.contents, c.mask));
  }
}

// Whole lines, as a reader of any line length takes them: the same lines
// as pieces of unlimited length would be, NUL bytes and all.
TEST(TextReaderTest, WholeLinesOfAnyLength) {
  struct Case {
    const char* name;
    std::string contents;
  };
  const Case cases[] = {
      {"short lines and ends of every kind", "A\r\nB\nC\rD\r\r\n\r\nE"},
      {"Ctrl-Z", "A\r\nB\x1A" "C\r\n"},
      {"a line longer than a read", std::string(700000, 'x') + "\r\ny"},
      {"CR LF across reads", crlf_across_reads()},
      {"many lines", mixed_text(7, 900000, "ab.\r")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir / "LISTING", c.contents);
    auto reader = std::make_unique<TextReader>();
    ASSERT_TRUE(reader->open((dir / "LISTING").c_str()));
    std::vector<std::string> lines;
    for (std::string line; reader->read_line(&line);) lines.push_back(line);
    EXPECT_FALSE(reader->failed());
    EXPECT_EQ(lines, dos_text_lines(c.contents, std::string::npos));
  }
  TempDir dir;
  write_file(dir / "LISTING", "A\0B\r\n\0"s);
  auto reader = std::make_unique<TextReader>();
  ASSERT_TRUE(reader->open((dir / "LISTING").c_str()));
  std::string line = "before";
  ASSERT_TRUE(reader->read_line(&line));
  EXPECT_EQ(line, "A\0B\n"s);
  ASSERT_TRUE(reader->read_line(&line));
  EXPECT_EQ(line, "\0"s);
  EXPECT_FALSE(reader->read_line(&line));
  EXPECT_EQ(line, "");
}

// A line no longer than the longest the caller takes comes whole; a longer
// one comes cut, one or two bytes past the longest, without a line end, and
// its rest follows; a file without line ends never fills the memory.
TEST(TextReaderTest, LinesPastTheLongestComeCut) {
  struct Case {
    const char* name;
    std::string contents;
    std::size_t longest;
  };
  const Case cases[] = {
      {"the longest, CR LF and LF", "abcd\r\nabcd\nabcdefgh\r\nabcd", 4},
      {"one more", "abcde\r\nabcd\r\n", 4},
      {"one more without an end", "abcd\r\nabcde", 4},
      {"two more, with a CR", "abcd\r\r\nabcd\r\n", 4},
      {"CR LF across reads", crlf_across_reads(), 130},
      {"many lines", mixed_text(7, 900000, "ab.\r"), 200},
      {"a line longer than a read", std::string(700000, 'x') + "\r\ny", 300000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir / "LISTING", c.contents);
    auto reader = std::make_unique<TextReader>();
    ASSERT_TRUE(reader->open((dir / "LISTING").c_str()));
    std::size_t cut_count = 0;
    for (const std::string& whole : dos_text_lines(c.contents, std::string::npos)) {
      std::string line;
      ASSERT_TRUE(reader->read_line(&line, c.longest));
      if (whole.size() - (whole.ends_with('\n') ? 1 : 0) <= c.longest) {
        ASSERT_EQ(line, whole);
        continue;
      }
      ++cut_count;
      ASSERT_GT(line.size(), c.longest);
      ASSERT_LE(line.size(), c.longest + 2);
      ASSERT_FALSE(line.ends_with('\n'));
      ASSERT_EQ(line.substr(0, c.longest + 1), whole.substr(0, c.longest + 1));
      while (!line.ends_with('\n') && reader->read_line(&line, c.longest)) {}
    }
    std::string line;
    EXPECT_FALSE(reader->read_line(&line, c.longest));
    EXPECT_FALSE(reader->failed());
    EXPECT_GT(cut_count, 0u);
  }
  auto zeros = std::make_unique<TextReader>();
  ASSERT_TRUE(zeros->open("/dev/zero"));
  std::string line;
  ASSERT_TRUE(zeros->read_line(&line, 1000));
  EXPECT_EQ(line.size(), 1002u);
}

TEST(TextReaderTest, WhatCannotBeReadIsAFailureWithItsReason) {
  TempDir dir;
  struct Case {
    std::string host_path;
    const char* reason;
  };
  const Case cases[] = {
      {dir.path(), "Is a directory"},
      {dir / "MISSING", "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host_path);
    auto reader = std::make_unique<TextReader>();
    EXPECT_FALSE(reader->open(c.host_path.c_str()));
    EXPECT_TRUE(reader->failed());
    EXPECT_EQ(reader->error(), c.reason);
    char line[8] = "before";
    EXPECT_FALSE(reader->read_line(line, sizeof line));
    EXPECT_STREQ(line, "before");
  }
}

// A file opened for a writer, as a run opens its listing and sub-listing.
int create_file(const std::string& host_path) {
  return open(host_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

TEST(TextWriterTest, WritesCrLfAndReadsBack) {
  TempDir dir;
  const std::string host_path = dir / "LISTING";
  const int handle = create_file(host_path);
  auto writer = std::make_unique<TextWriter>();
  ASSERT_TRUE(writer->open_handle(handle));
  writer->write("A\nB", 3);
  writer->write("C 00042\n", 8);
  // Enough lines to pass through the buffer several times.
  for (int i = 0; i < 50000; ++i) writer->write("line\n", 5);
  ASSERT_TRUE(writer->close()) << writer->error();

  std::string expected = "A\r\nBC 00042\r\n";
  for (int i = 0; i < 50000; ++i) expected += "line\r\n";
  EXPECT_EQ(read_file(host_path), expected);

  const std::vector<std::string> lines = read_lines(expected, kListingReadCount);
  ASSERT_EQ(lines.size(), 50002u);
  EXPECT_EQ(lines[1], "BC 00042\n");
  EXPECT_EQ(lines.back(), "line\n");
  close(handle);
}

// Once created, a file is used through its handle alone: a name swapped for
// a link meanwhile leads neither the writer nor the reader anywhere else.
TEST(TextWriterTest, WritesAndReadsThroughTheHandleNotTheName) {
  TempDir dir;
  const std::string host_path = dir / "LISTING";
  const int handle = create_file(host_path);
  ASSERT_GE(handle, 0);
  write_file(dir / "VICTIM", "the user's file\n");
  ASSERT_EQ(unlink(host_path.c_str()), 0);
  ASSERT_EQ(symlink((dir / "VICTIM").c_str(), host_path.c_str()), 0);

  auto writer = std::make_unique<TextWriter>();
  ASSERT_TRUE(writer->open_handle(handle));
  writer->write("KEY 42\n", 7);
  ASSERT_TRUE(writer->close());
  auto reader = std::make_unique<TextReader>();
  ASSERT_TRUE(reader->open_handle(handle));  // from the start, wherever the writer left off
  char line[32] = {};
  ASSERT_TRUE(reader->read_line(line, sizeof line));
  EXPECT_STREQ(line, "KEY 42\n");
  EXPECT_EQ(read_file(dir / "VICTIM"), "the user's file\n");
  close(handle);
}

TEST(TextWriterTest, AFullDiskIsReportedAtClose) {
  const std::size_t sizes[] = {10, 200000};  // held in the buffer; past it
  for (const std::size_t size : sizes) {
    SCOPED_TRACE(size);
    const int handle = open("/dev/full", O_WRONLY | O_CLOEXEC);
    auto writer = std::make_unique<TextWriter>();
    ASSERT_TRUE(writer->open_handle(handle));
    const std::string text(size, '\n');
    writer->write(text.data(), text.size());
    EXPECT_FALSE(writer->close());
    EXPECT_EQ(writer->error(), "No space left on device");
    close(handle);
  }
}

TEST(TextWriterTest, ABadHandleIsAFailureWithItsReason) {
  auto writer = std::make_unique<TextWriter>();
  EXPECT_FALSE(writer->open_handle(-1));
  EXPECT_EQ(writer->error(), "Bad file descriptor");
  auto reader = std::make_unique<TextReader>();
  EXPECT_FALSE(reader->open_handle(-1));
  EXPECT_EQ(reader->error(), "Bad file descriptor");
}

}  // namespace
