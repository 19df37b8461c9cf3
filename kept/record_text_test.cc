// Tests of how kept records are written for scripts: numbers, names in CSV
// and JSON, host names, and listed times.
#include "kept/record_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "kept/listed_time.h"

namespace {

using namespace std::string_literals;

// Checks the record formats from tables of cases, each row traced so that a failure names it.
// Numbers are grouped and compared up to the 64-bit limits, names go from code page 437 to UTF-8
// and on into CSV and JSON, and times are packed into two 16-bit words and unpacked again before
// they are formatted.
TEST(RecordTextTest, NumbersWithThousandsSeparatorsAndDifferences) {
  const struct {
    std::uint64_t old_number, new_number;
    const char* grouped;  // new_number
    const char* difference;
  } cases[] = {
      {0, 0, "0", "0"},
      {1, 999, "999", "+998"},
      {1000, 0, "0", "-1,000"},
      {0, 1234567, "1,234,567", "+1,234,567"},
      {UINT64_MAX, 0, "0", "-18,446,744,073,709,551,615"},
      {0, UINT64_MAX, "18,446,744,073,709,551,615", "+18,446,744,073,709,551,615"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.grouped);
    std::string grouped;
    append_grouped(c.new_number, &grouped);
    EXPECT_EQ(grouped, c.grouped);
    std::string difference;
    // The rows with UINT64_MAX change by the whole unsigned range, which a signed 64-bit
    // difference could not hold.
    append_difference(c.old_number, c.new_number, &difference);
    EXPECT_EQ(difference, c.difference);
  }
}

// Whatever bytes a name of a listing holds, the formats keep them apart
// from what surrounds them, and a person's terminal gets no order from them.
TEST(RecordTextTest, NamesAsUtf8InCsvFieldsAndJsonStrings) {
  // A literal is split, as in "\xAA" "B", where the next letter is also a hex digit and would
  // otherwise be read as part of the escape.
  const struct {
    std::string cp437;
    std::string utf8;    // control bytes kept
    std::string shown;   // control bytes as glyphs
    std::string csv;
    std::string json;
  } cases[] = {
      {"README.TXT", "README.TXT", "README.TXT", "README.TXT", "\"README.TXT\""},
      {"CAF\x82.TXT", "CAF\xC3\xA9.TXT", "CAF\xC3\xA9.TXT", "CAF\xC3\xA9.TXT", "\"CAF\xC3\xA9.TXT\""},
      {"A,B", "A,B", "A,B", "\"A,B\"", "\"A,B\""},
      {"SAY\"HI\"", "SAY\"HI\"", "SAY\"HI\"", "\"SAY\"\"HI\"\"\"", "\"SAY\\\"HI\\\"\""},
      {"C:\\DOS", "C:\\DOS", "C:\\DOS", "C:\\DOS", "\"C:\\\\DOS\""},
      {"A\rB", "A\rB", "A\xE2\x99\xAA" "B", "\"A\rB\"", "\"A\\u000dB\""},
      {"\x1B[2J", "\x1B[2J", "\xE2\x86\x90[2J", "\x1B[2J", "\"\\u001b[2J\""},
      {"\x7F\xE4", "\x7F\xCE\xA3", "\xE2\x8C\x82\xCE\xA3", "\x7F\xCE\xA3", "\"\\u007f\xCE\xA3\""},
      {"A\tB", "A\tB", "A\xE2\x97\x8B" "B", "A\tB", "\"A\\u0009B\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    std::string utf8;
    append_cp437_as_utf8(c.cp437, false, &utf8);
    EXPECT_EQ(utf8, c.utf8);
    std::string shown;
    append_cp437_as_utf8(c.cp437, true, &shown);
    EXPECT_EQ(shown, c.shown);
    std::string csv;
    append_csv_field(utf8, &csv);
    EXPECT_EQ(csv, c.csv);
    std::string json;
    append_json_string(utf8, &json);
    EXPECT_EQ(json, c.json);
  }
}

// Host names are bytes: a person sees those that could move a terminal as
// \xHH, and JSON keeps every byte, those of no UTF-8 as lone surrogates.
TEST(RecordTextTest, HostNamesShownAndAsJsonStrings) {
  const struct {
    std::string host_name;
    std::string shown;
    std::string json;
  } cases[] = {
      {"letter to council.txt", "letter to council.txt", "\"letter to council.txt\""},
      {"caf\xC3\xA9 \"quoted\" \\.txt", "caf\xC3\xA9 \"quoted\" \\.txt", "\"caf\xC3\xA9 \\\"quoted\\\" \\\\.txt\""},
      {"\x1B[2J\x7F", "\\x1b[2J\\x7f", "\"\\u001b[2J\\u007f\""},
      {"nel\xC2\x85", "nel\\xc2\\x85", "\"nel\xC2\x85\""},  // a C1 control, well-formed UTF-8
      {"latin1 \xE9\xFF", "latin1 \\xe9\\xff", "\"latin1 \\udce9\\udcff\""},
      {"\xE2\x82", "\\xe2\\x82", "\"\\udce2\\udc82\""},  // a sequence cut short
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    std::string shown;
    append_host_text_shown(c.host_name, &shown);
    EXPECT_EQ(shown, c.shown);
    std::string json;
    append_host_json_string(c.host_name, &json);
    EXPECT_EQ(json, c.json);
  }
}

// Every control byte, both ends of the range and DEL, as an escape: a raw
// one is no valid JSON. The bytes beside them pass as they are.
TEST(RecordTextTest, EveryControlByteIsEscapedInJson) {
  std::string controls;
  for (int byte = 0x00; byte <= 0x20; ++byte) controls.push_back(static_cast<char>(byte));
  controls += "~\x7F";
  std::string json;
  append_json_string(controls, &json);
  EXPECT_EQ(json,
            "\"\\u0000\\u0001\\u0002\\u0003\\u0004\\u0005\\u0006\\u0007"
            "\\u0008\\u0009\\u000a\\u000b\\u000c\\u000d\\u000e\\u000f"
            "\\u0010\\u0011\\u0012\\u0013\\u0014\\u0015\\u0016\\u0017"
            "\\u0018\\u0019\\u001a\\u001b\\u001c\\u001d\\u001e\\u001f"
            " ~\\u007f\"");
}

// Rows without an ISO form hold values that fit the packed fields but name no real moment, such as
// Apr 31 or minute 60; they must still print, hour 25 as 13:07pm. Century years are leap years
// only when 400 divides them, so Feb 29 is real in 2000 and not in 2100. The years 1980 and 2107
// are the two ends of DOS's seven-bit year.
TEST(ListedTimeTest, RealTimesInIsoFormAndTheRestAsTheListingShowsThem) {
  const struct {
    ListedTime time;
    const char* iso;  // empty: no real time
    const char* listed;
  } cases[] = {
      {{2026, 12, 25, 11, 49}, "2026-12-25T11:49", "11:49am Dec 25, 2026"},
      {{1980, 1, 1, 0, 0}, "1980-01-01T00:00", "12:00am Jan 01, 1980"},
      {{1996, 2, 29, 12, 5}, "1996-02-29T12:05", "12:05pm Feb 29, 1996"},
      {{2100, 2, 29, 13, 0}, "", "1:00pm Feb 29, 2100"},  // no leap year
      {{2000, 2, 29, 23, 59}, "2000-02-29T23:59", "11:59pm Feb 29, 2000"},
      {{2024, 4, 31, 1, 0}, "", "1:00am Apr 31, 2024"},
      {{2024, 7, 4, 25, 7}, "", "13:07pm Jul 04, 2024"},  // an hour DOS never writes
      {{2024, 7, 4, 9, 60}, "", "9:60am Jul 04, 2024"},
      {{2024, 0, 4, 9, 0}, "", "9:00am ??? 04, 2024"},
      {{2024, 7, 0, 9, 0}, "", "9:00am Jul 00, 2024"},
      {{2107, 12, 31, 23, 58}, "2107-12-31T23:58", "11:58pm Dec 31, 2107"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.listed);
    std::uint16_t write_time = 0;
    std::uint16_t write_date = 0;
    pack_listed_time(c.time, &write_time, &write_date);
    // The checks below use the unpacked copy, so a field damaged in packing shows up as wrong
    // text.
    const ListedTime unpacked = unpack_listed_time(write_time, write_date);
    EXPECT_EQ(is_real_time(unpacked), *c.iso != '\0');
    std::string iso;
    // The ISO form is asked for only when the time is real.
    if (is_real_time(unpacked)) append_iso_time(unpacked, 'T', &iso);
    EXPECT_EQ(iso, c.iso);
    std::string listed;
    append_listing_time(unpacked, &listed);
    EXPECT_EQ(listed, c.listed);
  }
}

}  // namespace
