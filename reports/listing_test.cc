// Tests of the listing of a fake drive: headers, paths and file lines, the
// clock and calendar fields, exact totals, and a path that cannot be held.
#include "reports/listing.h"

#include "dos/std_output.h"
#include "survey_fixture.h"

namespace {

// Hour in the top five bits, minute in the next six, and the low five bits for seconds left zero:
// 12:05 gives 12 * 2048 + 5 * 32 = 24736. Nothing is range-checked, so hours 24 to 31, which no
// clock has, still fit and can be tested.
constexpr std::uint16_t dos_time(int hour, int minute) {
  return static_cast<std::uint16_t>(hour << 11 | minute << 5);
}
// Seven bits of years since 1980, so 2107 is the last, then four of month and five of day: Dec 31,
// 1991 gives 11 * 512 + 12 * 32 + 31 = 6047. Month 13 fits its four bits without spilling into the
// year.
constexpr std::uint16_t dos_date(int year, int month, int day) {
  return static_cast<std::uint16_t>((year - 1980) << 9 | month << 5 | day);
}

class ListingTest : public SurveyTest {
 protected:
  // The drive must be filled before this is called, since the survey runs here. A failed survey is
  // noted with EXPECT, as ASSERT cannot be used in a function that returns a value.
  std::string listing() {
    FileRecord* file_head = nullptr;
    EXPECT_TRUE(survey(&file_head));
    ::testing::internal::CaptureStdout();
    print_listing(file_head, &grand_total);
    print_grand_total(grand_total);
    // Flushed while the capture is still on, or text held in the output buffer would be missing
    // from the result.
    std_flush();
    return ::testing::internal::GetCapturedStdout();
  }
  std::string grand_total_text() const {
    char text[kTotalTextSize];
    return grand_total.text(text);
  }
  // print_listing adds to this and does not clear it, so a test that lists more than one drive
  // must reset it in between.
  ByteTotal grand_total;
};

TEST_F(ListingTest, HeadersPathsAndFileLines) {
  host.add_file("C:\\COMMAND.COM", 47845, ATTR_ARCHIVE, dos_time(0, 30), dos_date(1980, 4, 9));
  host.add_dir("C:\\DOS");
  host.add_file("C:\\DOS\\EDIT.COM", 512, ATTR_ARCHIVE, dos_time(12, 5), dos_date(1991, 12, 31));
  host.add_dir("C:\\DOS\\UTIL");
  host.add_dir("C:\\DOS\\UTIL\\OLD");
  host.add_file("C:\\DOS\\UTIL\\OLD\\A.EXE", 1, ATTR_ARCHIVE, dos_time(13, 7), dos_date(2024, 1, 2));
  host.add_file("C:\\DOS\\UTIL\\OLD\\B.EXE", 22, ATTR_ARCHIVE, dos_time(9, 0), dos_date(2024, 2, 3));
  // NEW is added after OLD and expected after it, so sorting by name would break this test. Both
  // come before GAMES, as a directory's whole subtree is listed ahead of its next sibling.
  host.add_dir("C:\\DOS\\UTIL\\NEW");
  host.add_dir("C:\\DOS\\GAMES");
  host.add_dir("C:\\EMPTY");
  // A header's total covers the directory's own files only: DOS shows 512 though OLD below it
  // holds 1 + 22 = 23. The grand total takes them all, 47845 + 512 + 23 = 48380. File numbers
  // start again at 001 under a new header.
  EXPECT_EQ(listing(),
            "\n\nROOT        \t 0047845\n<>----------------------------------------------------\n"
            "001\tCOMMAND.COM  \t047845\t12:30am   Apr 09, 1980\n"
            "\n\nDOS         \t 0000512\n<>----------------------------------------------------\n"
            "001\tEDIT.COM     \t000512\t12:05pm   Dec 31, 1991\n"
            "\n\nDOS->UTIL\t 0000000\n<><>--------------------------------------------------\n"
            "\n\nDOS->UTIL->OLD\t 0000023\n<><>--------------------------------------------------\n"
            "001\tA.EXE        \t000001\t 1:07pm   Jan 02, 2024\n"
            "002\tB.EXE        \t000022\t 9:00am   Feb 03, 2024\n"
            "\n\nDOS->UTIL->NEW\t 0000000\n<><>--------------------------------------------------\n"
            "\n\nDOS->GAMES\t 0000000\n<><>--------------------------------------------------\n"
            "\n\nEMPTY       \t 0000000\n<>----------------------------------------------------\n"
            "\n\n\nTOTAL BYTES => 48380");
  EXPECT_EQ(grand_total_text(), "48380");
}

TEST_F(ListingTest, ClockAndCalendarFields) {
  struct Case { std::uint16_t time; std::uint16_t date; const char* shown; };
  const Case cases[] = {
      {dos_time(0, 0), dos_date(1980, 1, 1), "12:00am   Jan 01, 1980"},
      {dos_time(11, 59), dos_date(2107, 12, 31), "11:59am   Dec 31, 2107"},
      {dos_time(12, 0), dos_date(2000, 6, 15), "12:00pm   Jun 15, 2000"},
      {dos_time(23, 45), dos_date(1999, 9, 9), "11:45pm   Sep 09, 1999"},
      {dos_time(24, 1), dos_date(1999, 9, 9), "12:01pm   Sep 09, 1999"},
      {dos_time(31, 2), dos_date(1999, 9, 9), "19:02pm   Sep 09, 1999"},
      {dos_time(8, 3), static_cast<std::uint16_t>(dos_date(1999, 1, 9) & ~0x1E0), " 8:03am   ??? 09, 1999"},
      {dos_time(8, 3), dos_date(1999, 13, 9), " 8:03am   ??? 09, 1999"},
  };
  std::string expected_lines;
  int number = 0;
  for (const Case& c : cases) {
    ++number;
    host.add_file("C:\\F" + std::to_string(number), 1, ATTR_ARCHIVE, c.time, c.date);
    char line[80];
    // F and a number padded to 12 make the 13 columns that a file name takes in the listing.
    std::snprintf(line, sizeof line, "%.3d\tF%-12d\t000001\t%s\n", number, number, c.shown);
    expected_lines += line;
  }
  const std::string text = listing();
  const std::size_t first = text.find("001\t");
  // Must stop the test here, since substr throws when given npos as its start.
  ASSERT_NE(first, std::string::npos) << text;
  EXPECT_EQ(text.substr(first, expected_lines.size()), expected_lines);
}

TEST_F(ListingTest, DriveWithoutFilesOrDirectories) {
  // The root gets its header even with nothing in it. Its total is padded to seven digits, while
  // the grand total is a bare 0.
  EXPECT_EQ(listing(),
            "\n\nROOT        \t 0000000\n<>----------------------------------------------------\n"
            "\n\n\nTOTAL BYTES => 0");
}

// The grand total is exact to the byte up to 2^64 - 1, past what a double
// holds; past 2^64 - 1 it is the double sum (see the next test). Each size
// lies in a directory of its own, the first in the root.
TEST_F(ListingTest, GrandTotalsAreExact) {
  // The third case adds up to 2^54 + 3, where doubles are 4 apart, so a sum kept in a double could
  // not give its last digits.
  const struct {
    std::vector<std::int64_t> sizes;
    const char* total;
  } cases[] = {
      {{INT64_MAX, INT64_MAX}, "18446744073709551614"},
      {{INT64_MAX, INT64_MAX, 1}, "18446744073709551615"},
      {{(1LL << 53) + 1, (1LL << 53) + 2}, "18014398509481987"},
      {{(1LL << 53) - 2, 1}, "9007199254740991"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.total);
    FakeHost drive;
    // A new drive per case, so that files of the case before are not counted again.
    install_dos_host(&drive);
    grand_total = ByteTotal{};
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      // The first size goes to C:\FILE, the second to C:\D1\FILE; the root exists already and
      // needs no add_dir.
      const std::string dir = i == 0 ? "C:" : "C:\\D" + std::to_string(i);
      if (i > 0) drive.add_dir(dir);
      drive.add_file(dir + "\\FILE", c.sizes[i]);
    }
    const std::string text = listing();
    EXPECT_TRUE(text.ends_with(std::string("\n\n\nTOTAL BYTES => ") + c.total)) << text;
  }
}

// Totals past 2^64 - 1 are exact and whole: a directory of three files of
// 2^63 - 1 bytes, one deeper of two (whose record holds its total), and the
// grand total of them all with 5 GiB more.
TEST_F(ListingTest, SixtyFourBitSizesPrintInFull) {
  host.add_file("C:\\DISK.IMG", 5LL << 30, ATTR_ARCHIVE, 0, dos_date(2020, 5, 5));
  host.add_dir("C:\\HUGE");
  host.add_file("C:\\HUGE\\SPARSE1", INT64_MAX, ATTR_ARCHIVE, 0, dos_date(2020, 5, 5));
  host.add_file("C:\\HUGE\\SPARSE2", INT64_MAX, ATTR_ARCHIVE, 0, dos_date(2020, 5, 5));
  host.add_file("C:\\HUGE\\SPARSE3", INT64_MAX, ATTR_ARCHIVE, 0, dos_date(2020, 5, 5));
  host.add_dir("C:\\HUGE\\TWO");
  host.add_file("C:\\HUGE\\TWO\\SPARSE1", INT64_MAX, ATTR_ARCHIVE, 0, dos_date(2020, 5, 5));
  host.add_file("C:\\HUGE\\TWO\\SPARSE2", INT64_MAX, ATTR_ARCHIVE, 0, dos_date(2020, 5, 5));
  const std::string text = listing();
  // HUGE holds 3 * (2^63 - 1); a sum wrapped at 64 bits would show 9223372036854775805 instead.
  // The tab or line end after a number makes sure that no digits follow it.
  for (const char* shown : {"ROOT        \t 5368709120\n", "001\tDISK.IMG     \t5368709120\t",
                            "HUGE        \t 27670116110564327421\n",
                            "003\tSPARSE3      \t9223372036854775807\t",
                            "HUGE->TWO\t 18446744073709551614\n",
                            "TOTAL BYTES => 46116860189642588155"}) {
    SCOPED_TRACE(shown);
    EXPECT_NE(text.find(shown), std::string::npos) << text;
  }
}

// A directory whose display path cannot be had is left out with all below
// it and their files; the listing goes on with the next one.
TEST_F(ListingTest, DirectoryWhosePathCannotBeHeldIsLeftOut) {
  host.add_dir("C:\\A");
  host.add_dir("C:\\A\\BBBBBBBB");
  host.add_dir("C:\\A\\BBBBBBBB\\CCCCCCCC");  // A->BBBBBBBB->CCCCCCCC outgrows a first block
  host.add_file("C:\\A\\BBBBBBBB\\CCCCCCCC\\IN_C.TXT", 1);
  host.add_dir("C:\\A\\BBBBBBBB\\CCCCCCCC\\D");
  host.add_file("C:\\A\\BBBBBBBB\\CCCCCCCC\\D\\IN_D.TXT", 2);
  host.add_dir("C:\\A\\E");
  host.add_file("C:\\A\\E\\IN_E.TXT", 4);
  FileRecord* file_head = nullptr;
  ASSERT_TRUE(survey(&file_head));
  // Only after the survey, so that the shortage strikes the listing alone. This is why listing()
  // is not used here: it would run the survey under the same shortage.
  give_arrays(ArrayMemory::kFirstBlockOnly);
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  print_listing(file_head, &grand_total);
  std_flush();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "\n\nROOT        \t 0000000\n<>----------------------------------------------------\n"
            "\n\nA           \t 0000000\n<>----------------------------------------------------\n"
            "\n\nA->BBBBBBBB\t 0000000\n<><>--------------------------------------------------\n"
            "\n\nA->E\t 0000004\n<><>--------------------------------------------------\n"
            "001\tIN_E.TXT     \t000004\t12:00am   Jan 01, 1980\n");
  // The message comes once, for CCCCCCCC; D below it is dropped without another.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "KESTU: Error allocating memory\n");
  // The 1 and 2 bytes of the files left out are not in the grand total either, only the 4 of
  // IN_E.TXT.
  EXPECT_EQ(grand_total_text(), "4");
}

}  // namespace
