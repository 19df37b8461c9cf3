// Tests of the reader of kept listings: DOS listings and kestu's, the tree
// rebuilt from the headers, odd lines, warnings and the lines it refuses.
#include "kept/listing_reader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/dos_text_file.h"
#include "kept/companion.h"
#include "kept/listed_time.h"
#include "temp_dir.h"

namespace {

using namespace std::string_literals;

// The rule under a header of the root or of a directory in the root. It is 54 characters wide, 2 +
// 52, and kDeep keeps that width with 4 + 50.
const std::string kTop = "<>" + std::string(52, '-');
// The rule under a header two or more levels below the root. Which rule is used matters: DOS, one
// level down, is refused when it stands over this one.
const std::string kDeep = "<><>" + std::string(50, '-');

// The text as a DOS text file holds it: every "\n" as CR LF.
std::string crlf(const std::string& text) {
  // Works byte by byte, so NUL bytes in the text survive. A "\n" that already has its CR would get
  // a second one, so text with its own CR LF is appended after the call, not passed through it.
  std::string file_text;
  for (char c : text) {
    if (c == '\n') file_text += '\r';
    file_text += c;
  }
  return file_text;
}

std::string header(const std::string& names_and_total, const std::string& rule) {
  return "\n\n" + names_and_total + "\n" + rule + "\n";
}

// What one parse gave. The listing is held by pointer, so a Read is returned without moving the
// Listing itself. The fault has meaning only when is_read is false; warnings may be there either
// way.
struct Read {
  std::unique_ptr<Listing> listing = std::make_unique<Listing>();
  bool is_read = false;
  ListingFault fault;
  std::vector<std::string> warnings;  // "line: what"
};

// Goes through a real file, so that line splitting and the end of the text are tested along with
// the parser. A failed open is recorded but does not stop the function.
Read parse(const std::string& contents) {
  TempDir dir;
  write_file(dir / "LISTING.TXT", contents);
  TextReader text;
  EXPECT_TRUE(text.open((dir / "LISTING.TXT").c_str()));
  Read read;
  // Holds read by reference, which is enough because the parser is handed the callback only for
  // the call below, while read is still in place.
  const ListingWarning warn = [&read](std::uint64_t line, const std::string& what) {
    read.warnings.push_back(std::to_string(line) + ": " + what);
  };
  read.is_read = parse_listing(&text, read.listing.get(), warn, &read.fault);
  return read;
}

// The path is appended to an empty string, so the result is the path alone.
std::string path_of(const Listing& listing, std::uint32_t directory) {
  std::string path;
  append_dos_path(listing, directory, &path);
  return path;
}

// A file as a test states it: its path, size and time as the listing shows them.
std::string describe(const Listing& listing, std::uint32_t directory, const ListedFile& file) {
  // Gives for example "C:\GAMES\README.TXT 1210 #1 12:30am Jan 01, 1980". The time is unpacked
  // from the two stored 16-bit fields and written out again, so a comparison covers the packing as
  // well as the reading.
  std::string text;
  append_file_path(listing, directory, file, &text);
  text += " " + std::to_string(file.size) + " #" + std::to_string(file.number) + " ";
  append_listing_time(unpack_listed_time(file.write_time, file.write_date), &text);
  return text;
}

// Reaches the files through first_file and file_count of each directory instead of walking the
// files array. A wrong range then shows up as a file under the wrong path, twice or not at all.
std::vector<std::string> files_of(const Listing& listing) {
  std::vector<std::string> files;
  for (std::uint32_t d = 0; d < listing.directories.size(); ++d) {
    const ListedDirectory& directory = listing.directories[d];
    for (std::uint32_t f = 0; f < directory.file_count; ++f)
      files.push_back(describe(listing, d, listing.files[directory.first_file + f]));
  }
  return files;
}

// What the DOS program wrote: CR LF, a Ctrl-Z after the grand total with
// whatever the file held beyond it, and 32-bit numbers printed signed. Two
// files of 1.5 GB add up past 2^31 and show a negative total; a file of
// 3 GB shows a negative size; the grand total adds the totals as 32-bit
// numbers, negative ones included.
TEST(ListingReaderTest, ReadsADosListingWithItsThirtyTwoBitNumbers) {
  // The totals wrap as 32-bit numbers do: 1500000000 + 1500000000 = 3000000000, less 4294967296 is
  // -1294967296. The grand total is 47868 + 53210 - 1294967296 - 1294967296 = -2589833514. The
  // dates 1980 and 2107 are the first and last years a DOS date can hold.
  const std::string listing =
      crlf(header("ROOT        \t 0047868", kTop) +
           "001\tAUTOEXEC.BAT \t000023\t 1:07pm   Nov 02, 1993\n"
           "002\tCOMMAND.COM  \t047845\t 5:00am   Apr 09, 1991\n" +
           header("GAMES       \t 0053210", kTop) +
           "001\tREADME.TXT   \t001210\t12:30am   Jan 01, 1980\n"
           "002\tTETRIS.EXE   \t052000\t12:05pm   Dec 31, 2107\n" +
           header("GAMES->BIG\t-1294967296", kDeep) +
           "001\tA.DAT        \t1500000000\t11:59pm   Feb 29, 1996\n"
           "002\tB.DAT        \t1500000000\t11:59pm   Feb 29, 1996\n" +
           header("VIDEO       \t-1294967296", kTop) +
           "001\tMOVIE.AVI    \t-1294967296\t 9:00am   Jul 04, 1997\n" + "\n\n\nTOTAL BYTES => -2589833514") +
      "\x1A" "garbage after the end\r\n";
  const Read read = parse(listing);
  ASSERT_TRUE(read.is_read) << read.fault.line << ": " << read.fault.what;
  // Negative totals are no disagreement: each must be matched with its files' sum as a 32-bit
  // number before the two are compared.
  EXPECT_EQ(read.warnings, std::vector<std::string>{});
  const Listing& l = *read.listing;
  EXPECT_EQ(files_of(l), (std::vector<std::string>{
                             "C:\\AUTOEXEC.BAT 23 #1 1:07pm Nov 02, 1993",
                             "C:\\COMMAND.COM 47845 #2 5:00am Apr 09, 1991",
                             "C:\\GAMES\\README.TXT 1210 #1 12:30am Jan 01, 1980",
                             "C:\\GAMES\\TETRIS.EXE 52000 #2 12:05pm Dec 31, 2107",
                             "C:\\GAMES\\BIG\\A.DAT 1500000000 #1 11:59pm Feb 29, 1996",
                             "C:\\GAMES\\BIG\\B.DAT 1500000000 #2 11:59pm Feb 29, 1996",
                             "C:\\VIDEO\\MOVIE.AVI 3000000000 #1 9:00am Jul 04, 1997",
                         }));
  // An ASSERT, because the lines below index the directories and would read past the end if some
  // were not there.
  ASSERT_EQ(l.directories.size(), 4u);
  // The files' own sum is not cut to 32 bits, and the header's -1294967296 is read back as
  // 4294967296 - 1294967296, so both come to 3000000000.
  EXPECT_EQ(l.directories[2].total, 3000000000u);
  EXPECT_EQ(l.directories[2].header_total, 3000000000u);
  EXPECT_EQ(l.directories[1].subtree_total, 3000053210u);
  EXPECT_EQ(l.directories[0].subtree_total, 6000101078u);
  EXPECT_EQ(l.directories[0].subtree_files, 7u);
  EXPECT_TRUE(l.has_grand_total);
  // Unlike the header totals, the grand total keeps the sign it was printed with. It is far below
  // 2^53, so a double holds it exactly and can be compared for equality.
  EXPECT_EQ(l.grand_total, -2589833514.0);
  // Three directories with two files take 6 lines each, VIDEO 5, then come 3 blank lines and the
  // grand total: 18 + 5 + 3 + 1. The text beyond the Ctrl-Z is not counted.
  EXPECT_EQ(l.line_count, 27u);
}

// Display paths cut back at their last '>' as the listing writes them,
// names ending in '-' (A-->B- is B- in A-), a directory named ROOT in the
// root, and a listing as kestu writes it on standard output: LF line ends
// and a blank line before it all.
TEST(ListingReaderTest, RebuildsTheTreeFromTheHeaders) {
  const std::string when = "\t12:30am   Apr 09, 1980\n";
  // The sizes are different powers of two, so each subtree total tells which files went into it:
  // DOS must be 1 + 2 + 4 + 8 = 15, UTIL 2 + 4 = 6. A file counted twice or under the wrong parent
  // changes a sum.
  const std::string listing =
      "\n" + header("ROOT        \t 0000000", kTop) + header("DOS         \t 0000001", kTop) +
      "001\tD.TXT        \t000001" + when + header("DOS->UTIL\t 0000002", kDeep) +
      "001\tU.TXT        \t000002" + when + header("DOS->UTIL->OLD\t 0000004", kDeep) +
      "001\tO.TXT        \t000004" + when + header("DOS->UTIL->NEW\t 0000000", kDeep) +
      header("DOS->GAMES\t 0000008", kDeep) + "001\tG.TXT        \t000008" + when +
      header("A-          \t 0000000", kTop) + header("A-->B-\t 0000016", kDeep) +
      "001\tX.Y          \t000016" + when + header("A-->B-->C\t 0000000", kDeep) +
      header("ROOT        \t 0000032", kTop) + "001\tR.TXT        \t000032" + when +
      "\n\n\nTOTAL BYTES => 63";
  const Read read = parse(listing);
  ASSERT_TRUE(read.is_read) << read.fault.line << ": " << read.fault.what;
  EXPECT_EQ(read.warnings, std::vector<std::string>{});
  const Listing& l = *read.listing;
  // The rows below are filled in by position, so the order of these fields must match theirs.
  struct Expected {
    const char* path;
    std::uint32_t depth;
    std::uint32_t parent;
    std::uint32_t subtree_end;
    std::uint64_t subtree_total;
    std::uint64_t subtree_files;
  };
  // A row's place is its directory's index, which parent and subtree_end refer to. UTIL is 2 and
  // ends at 5, since 3 and 4 lie below it; OLD has nothing below it and ends at its own index plus
  // one, 4; the root ends at 10, the number of directories.
  const Expected expected[] = {
      {"C:\\", 0, kNoDirectory, 10, 63, 6},
      {"C:\\DOS", 1, 0, 6, 15, 4},
      {"C:\\DOS\\UTIL", 2, 1, 5, 6, 2},
      {"C:\\DOS\\UTIL\\OLD", 3, 2, 4, 4, 1},
      {"C:\\DOS\\UTIL\\NEW", 3, 2, 5, 0, 0},
      {"C:\\DOS\\GAMES", 2, 1, 6, 8, 1},
      {"C:\\A-", 1, 0, 9, 16, 1},
      {"C:\\A-\\B-", 2, 6, 9, 16, 1},
      {"C:\\A-\\B-\\C", 3, 7, 9, 0, 0},
      {"C:\\ROOT", 1, 0, 10, 32, 1},
  };
  // Must hold before the loop, which indexes the directories by the expected rows.
  ASSERT_EQ(l.directories.size(), std::size(expected));
  for (std::uint32_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].path);
    const ListedDirectory& d = l.directories[i];
    EXPECT_EQ(path_of(l, i), expected[i].path);
    EXPECT_EQ(d.depth, expected[i].depth);
    EXPECT_EQ(d.parent, expected[i].parent);
    EXPECT_EQ(d.subtree_end, expected[i].subtree_end);
    EXPECT_EQ(d.subtree_total, expected[i].subtree_total);
    EXPECT_EQ(d.subtree_files, expected[i].subtree_files);
  }
  // The root keeps its listed name although its path shows only C:\. The directory at index 9 has
  // the same name, so the name does not tell which one is the root; the index or the parent does.
  EXPECT_EQ(listed_name(l, l.directories[0].name), "ROOT");
  EXPECT_EQ(l.directories[3].line, 18u);
}

// Lines the DOS program could write and kestu never does, and a directory
// numbered past 999.
TEST(ListingReaderTest, ReadsOddFileLines) {
  // The hours follow from pm adding 12: 13 gives 25 and 19 gives 31, the most that the five hour
  // bits hold, as 63 is for the six minute bits. The first name overruns its 12-character column,
  // and the last holds a tab, so that line has four tabs where the others have three.
  std::string listing = header("ROOT        \t 0000000", kTop) +
                        "001\tLONGER.THAN13CH\t000000\t13:07pm   Jul 04, 2024\n"  // hour 25
                        "002\tCAF\x82.TXT     \t000000\t12:00pm   ??? 00, 1999\n"  // month ???
                        "003\tM.TXT        \t000000\t19:63pm   Dec 31, 2107\n"  // hour 31, minute 63
                        "004\tA TAB\tB.TXT \t000000\t12:59am   Jan 01, 1980\n";
  // Converted before the loop, whose lines bring their own CR LF.
  listing = crlf(listing + header("MANY        \t 0000000", kTop));
  for (int number = 1; number <= 1000; ++number) {
    char line[80];
    // The precision sets a least number of digits, not a most: 7 becomes 007, and 1000 stays 1000,
    // one character wider than the lines before it.
    std::snprintf(line, sizeof line, "%.3d\tF%d.TXT\t000000\t 1:00am   Jan 01, 2000\r\n", number,
                  number);
    listing += line;
  }
  listing += "\r\n\r\n\r\nTOTAL BYTES => 0";
  const Read read = parse(listing);
  ASSERT_TRUE(read.is_read) << read.fault.line << ": " << read.fault.what;
  EXPECT_EQ(read.warnings, std::vector<std::string>{});
  const std::vector<std::string> files = files_of(*read.listing);
  // Four files of the root and 1000 of MANY; the last is therefore at index 1003.
  ASSERT_EQ(files.size(), 1004u);
  EXPECT_EQ(files[0], "C:\\LONGER.THAN13CH 0 #1 13:07pm Jul 04, 2024");
  EXPECT_EQ(files[1], "C:\\CAF\x82.TXT 0 #2 12:00pm ??? 00, 1999");
  EXPECT_EQ(files[2], "C:\\M.TXT 0 #3 19:63pm Dec 31, 2107");
  EXPECT_EQ(files[3], "C:\\A TAB\tB.TXT 0 #4 12:59am Jan 01, 1980");
  EXPECT_EQ(files[1003], "C:\\MANY\\F1000.TXT 0 #1000 1:00am Jan 01, 2000");
  const ListedFile& first = read.listing->files[0];
  const ListedTime time = unpack_listed_time(first.write_time, first.write_date);
  // An hour past 23 is kept as stored, so that it can be shown again as 13:07pm, and is left to
  // is_real_time to tell apart from a time of day.
  EXPECT_EQ(time.hour, 25);
  EXPECT_FALSE(is_real_time(time));
}

// A directory whose files pass 2^64 - 1 bytes has its exact total in
// kestu's listing, and so has the grand total: read back as they are, they
// agree with the files.
TEST(ListingReaderTest, TotalsPastSixtyFourBitsAreReadWhole) {
  // Each file has 2^63 - 1 bytes. Two of them make 2^64 - 2 and still fit in 64 bits, so it takes
  // the third to pass the limit.
  std::string listing = header("ROOT        \t 0000000", kTop) +
                        header("HUGE        \t 27670116110564327421", kTop);
  for (const char* line : {"001\tA            \t9223372036854775807\t 1:00am   Jan 01, 2000\n",
                           "002\tB            \t9223372036854775807\t 1:00am   Jan 01, 2000\n",
                           "003\tC            \t9223372036854775807\t 1:00am   Jan 01, 2000\n"})
    listing += line;
  // The one-byte file sits in a directory below HUGE. It must show in the subtree totals and in
  // the grand total, which ends in 422, but not in HUGE's own total, which ends in 421.
  listing += header("HUGE->MORE\t 0000001", kDeep) +
             "001\tD            \t000001\t 1:00am   Jan 01, 2000\n" +
             "\n\n\nTOTAL BYTES => 27670116110564327422";
  const Read read = parse(listing);
  ASSERT_TRUE(read.is_read) << read.fault.line << ": " << read.fault.what;
  EXPECT_EQ(read.warnings, std::vector<std::string>{});
  ASSERT_EQ(read.listing->directories.size(), 3u);
  // Made wide before it is multiplied; in 64 bits the product would overflow.
  const WideTotal three_files = WideTotal{INT64_MAX} * 3;
  EXPECT_TRUE(read.listing->directories[1].total == three_files);
  EXPECT_TRUE(read.listing->directories[1].header_total == three_files);
  EXPECT_TRUE(read.listing->directories[1].subtree_total == three_files + 1);
  EXPECT_TRUE(read.listing->directories[0].subtree_total == three_files + 1);
}

// A disagreement is reported and reading goes on, so each case also states how many files must
// have been read.
TEST(ListingReaderTest, WarnsWhereTheNumbersDisagree) {
  // Header, file and grand total all say 5 here, so a case that changes one of them gets a warning
  // for that change alone.
  const std::string root = header("ROOT        \t 0000005", kTop);
  const std::string file = "001\tA.TXT        \t000005\t 1:00am   Jan 01, 2000\n";
  const std::string end = "\n\n\nTOTAL BYTES => 5";
  struct Case {
    const char* name;
    std::string listing;
    std::vector<std::string> warnings;
    std::size_t files;
  };
  std::string many_misnumbered = header("ROOT        \t 0000000", kTop);
  for (int d = 0; d < 25; ++d)
    many_misnumbered += header("D" + std::to_string(d) + "\t 0000000", kTop) +
                        "002\tA.TXT        \t000000\t 1:00am   Jan 01, 2000\n";
  many_misnumbered += "\n\n\nTOTAL BYTES => 0";
  std::vector<std::string> misnumbered_warnings;
  for (int d = 0; d < 20; ++d)
    misnumbered_warnings.push_back(std::to_string(9 + 5 * d) + ": file number 2 where 1 was due");
  misnumbered_warnings.push_back("0: 5 more disagreements not shown");
  const Case cases[] = {
      {"a header's total", header("ROOT        \t 0000006", kTop) + file + "\n\n\nTOTAL BYTES => 6",
       {"3: C:\\: its files add up to 5 bytes, its header says 6"}, 1},
      {"the grand total", root + file + "\n\n\nTOTAL BYTES => 7",
       {"9: the grand total 7 is not what the directories' totals add up to, 5"}, 1},
      {"file numbers", root + "001\tA.TXT        \t000002\t 1:00am   Jan 01, 2000\n" +
                           "003\tB.TXT        \t000003\t 1:00am   Jan 01, 2000\n" +
                           "004\tC.TXT        \t000000\t 1:00am   Jan 01, 2000\n" + end,
       {"6: file number 3 where 2 was due"}, 3},
      {"no grand total", root + file, {"0: cut short after line 5: the listing has no grand-total line"}, 1},
      {"cut in a file line", root + file + "002\tB.TXT        \t0000",
       {"6: cut short here: the listing has no grand-total line"}, 1},
      {"cut in a rule", root + file + "\n\nDOS         \t 0000000\n<>---",
       {"8: cut short here: the listing has no grand-total line"}, 1},
      {"cut in the grand total", root + file + "\n\n\nTOTAL BY",
       {"9: cut short here: the listing has no grand-total line"}, 1},
      {"many", many_misnumbered, misnumbered_warnings, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Read read = parse(c.listing);
    // Ends the whole test at the first case that cannot be read; the cases after it are not run.
    ASSERT_TRUE(read.is_read) << read.fault.line << ": " << read.fault.what;
    EXPECT_EQ(read.warnings, c.warnings);
    EXPECT_EQ(read.listing->files.size(), c.files);
  }
}

TEST(ListingReaderTest, NamesTheLineOfWhatCannotBeRead) {
  const std::string root = header("ROOT        \t 0000000", kTop);
  const std::string file = "001\tA.TXT        \t000000\t 1:00am   Jan 01, 2000\n";
  const std::string end = "\n\n\nTOTAL BYTES => 0";
  struct Case {
    std::string listing;
    std::uint64_t line;
    std::string what;
  };
  const Case cases[] = {
      {"", 0, "holds no listing: there is no header of ROOT"},
      {"\n\n", 0, "holds no listing: there is no header of ROOT"},
      {file + end, 1, "a file line before the first directory header"},
      {header("DOS         \t 0000000", kTop) + end, 3, "the listing begins with 'DOS', not ROOT"},
      {header("DOS->UTIL\t 0000000", kDeep) + end, 3, "a header of 'DOS->UTIL' before ROOT's"},
      {root + "Volume in drive C has no label\n" + file + end, 5,
       "neither a directory header, a file line nor the grand total: 'Volume in drive C has no label'"},
      {root + "001\tA.TXT        \t00x000\t 1:00am   Jan 01, 2000\n" + end, 5,
       "the size '00x000' is not a number"},
      {root + "001\tA.TXT        \t000000\t 1:00am   Jan 01, 1979\n" + end, 5,
       "the time and date ' 1:00am   Jan 01, 1979' are not a listing's (such as 1:07pm   Jul 04, 2024)"},
      {root + "001\tA.TXT        \t000000\t13:00am   Jan 01, 2000\n" + end, 5,
       "the time and date '13:00am   Jan 01, 2000' are not a listing's (such as 1:07pm   Jul 04, 2024)"},
      {root + "001\t000000\t 1:00am   Jan 01, 2000\n" + end, 5, "a file line without a name, a size or a time"},
      {root + "001\t   \t000000\t 1:00am   Jan 01, 2000\n" + end, 5, "a file line without a name"},
      {root + "001\tA.TXT\t0\x1B[2J\t 1:00am   Jan 01, 2000\n" + end, 5,
       "the size '0\xE2\x86\x90[2J' is not a number"},
      {root + "A\0B\n"s + end, 5, "a NUL byte, which no listing holds"},
      {root + kDeep + "\n" + end, 5, "a rule without a directory header above it"},
      {root + header("DOS->UTIL\t 0000000", kDeep) + end, 7,
       "'DOS->UTIL' follows no header of the directory it is in"},
      {root + header("DOS         \t 0000000", kTop) + header("DOS->UTIL->OLD\t 0000000", kDeep) + end, 11,
       "'DOS->UTIL->OLD' follows no header of the directory it is in"},
      {root + header("DOS         \t 0000000", kTop) + header("DOS>UTIL\t 0000000", kDeep) + end, 11,
       "the path 'DOS>UTIL' is not names joined by ->"},
      {root + header("DOS         \t 0000000", kTop) + header("DOS->\t 0000000", kDeep) + end, 11,
       "the path 'DOS->' holds an empty name"},
      {root + header("DOS         \t 0000000", kDeep) + end, 7,
       "the header of 'DOS' has the rule of a deeper directory"},
      {root + header("DOS         \t 00000x0", kTop) + end, 7, "the directory total ' 00000x0' is not a number"},
      {root + header("DOS         \t 0000000", kTop) + header("GAMES       \t 0000000", kTop) +
           header("DOS         \t 0000000", kTop) + end,
       15, "C:\\DOS is headed twice, first at line 7"},
      {root + end + "\n001\tA.TXT        \t000000\t 1:00am   Jan 01, 2000\n", 9,
       "text after the grand-total line"},
      {root + "\n\n\nTOTAL BYTES => lots\n\n", 8, "the grand total 'lots' is not a number"},
      // A\B beside A and its B would be one path twice: C:\A\B.
      {root + header("A           \t 0000000", kTop) + header("A->B\t 0000000", kDeep) +
           header("A\\B         \t 0000000", kTop) + end,
       15, "the name 'A\\B' holds a \\, which no 8.3 name holds"},
      {root + header("A           \t 0000000", kTop) + header("A->B\\C\t 0000000", kDeep) + end, 11,
       "the name 'B\\C' holds a \\, which no 8.3 name holds"},
      {root + "001\tA\\B.TXT      \t000000\t 1:00am   Jan 01, 2000\n" + end, 5,
       "the name 'A\\B.TXT' holds a \\, which no 8.3 name holds"},
  };
  for (const Case& c : cases) {
    // The expected message serves as the case's name.
    SCOPED_TRACE(c.what);
    const Read read = parse(crlf(c.listing));
    EXPECT_FALSE(read.is_read);
    // The CR added to each line must not move the count or appear in the quoted text.
    EXPECT_EQ(read.fault.line, c.line);
    EXPECT_EQ(read.fault.what, c.what);
  }
}

// No line of a listing is longer than a header one level below the
// deepest so far, whose display path holds every name above it: a file
// without line ends (a device that never ends) is refused at its first line
// with little memory taken, never read whole.
TEST(ListingReaderTest, ALineLongerThanAnyListingHoldsIsRefused) {
  const std::string root = header("ROOT        \t 0000000", kTop);
  const std::string end = "\n\n\nTOTAL BYTES => 0";
  struct Case {
    const char* name;
    std::string listing;
    std::uint64_t line;
  };
  // The padded file line and header are otherwise well formed, so only their length can be the
  // reason. The NUL bytes without a line end are refused for length too, not with the message
  // about a NUL byte.
  const Case cases[] = {
      {"no line end at all", std::string(300000, 'x'), 1},
      {"NUL bytes without a line end", std::string(300000, '\0'), 1},
      {"a file line of 70,000 bytes", root + "001\tA.TXT" + std::string(70000, ' ') + "\t000000\t 1:00am   Jan 01, 2000\n" + end, 5},
      {"a header of 70,000 bytes", root + header(std::string(70000, 'D') + "\t 0000000", kTop) + end, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Read read = parse(crlf(c.listing));
    EXPECT_FALSE(read.is_read);
    EXPECT_EQ(read.fault.line, c.line);
    // Only the start is compared, as the limit that follows in the message is not fixed here.
    EXPECT_TRUE(read.fault.what.starts_with("longer than any line of a listing: more than ")) << read.fault.what;
  }
}

// The end a command makes of a listing it cannot read: one line naming the
// listing and its line, and status 2.
TEST(ListingReaderDeathTest, ABrokenListingEndsTheCommandWithItsLine) {
  TempDir dir;
  const std::string host_path = dir / "BROKEN.TXT";
  write_file(host_path, crlf(header("ROOT        \t 0000000", kTop) + "oops\n\n\n\nTOTAL BYTES => 0"));
  // The name given to start_companion is what the message begins with, so it is set before the
  // listing is read.
  const auto read_it = [&] {
    start_companion("kestu-test");
    Listing listing;
    read_listing(host_path.c_str(), &listing);
  };
  // The statement runs in a child process, so the exit ends only that one and its status and
  // standard error can be checked. The anchors at both ends require this line to be the entire
  // output.
  EXPECT_EXIT(read_it(), testing::ExitedWithCode(kExitTrouble),
              "^kestu-test: " + host_path +
                  ": line 5: neither a directory header, a file line nor the grand total: 'oops'\n$");
  // A file that cannot be opened has no line to blame, so the message goes straight from the path
  // to the reason.
  const auto read_missing = [&] {
    start_companion("kestu-test");
    Listing listing;
    read_listing((dir / "MISSING.TXT").c_str(), &listing);
  };
  EXPECT_EXIT(read_missing(), testing::ExitedWithCode(kExitTrouble),
              "^kestu-test: " + dir / "MISSING.TXT" + ": No such file or directory\n$");
}

}  // namespace
