// Tests of the names file over a fake drive: a record for every directory
// and file in listing order, as the host tells what each is, names escaped,
// the listing's digest last; and no file where the host cannot tell.
#include "reports/names_file.h"

#include <unistd.h>

#include <string>

#include "base/sha256.h"
#include "survey/collect_tree.h"
#include "survey_fixture.h"
#include "temp_dir.h"

namespace {

class NamesFileTest : public SurveyTest {
 protected:
  // Surveys the fake drive into the names file NAMES, which is then put in
  // place, with listing as the listing's bytes; false where it is not whole.
  bool write_names(const std::string& listing, std::string* error) {
    NamesFile names;
    if (chdir(dir_.path().c_str()) != 0 || !names.open("NAMES", error)) return false;
    collect_tree("C:", "C:\\*.*");
    FileRecord* file_head = nullptr;
    collect_files("C:", &file_head, &names);
    // In two pieces, as the listing goes out a buffer at a time.
    const std::size_t half = listing.size() / 2;
    names.written(listing.data(), half);
    names.written(listing.data() + half, listing.size() - half);
    return names.finish(error) && put_user_file_in_place(names.user_file(), error);
  }

  TempDir dir_;
};

TEST_F(NamesFileTest, ARecordForEachDirectoryAndFileInListingOrder) {
  host.add_file("C:\\COMMAND.COM", 512);
  host.add_dir("C:\\DOCS");
  host.add_file("C:\\DOCS\\LETTER~1.TXT", 12);
  host.add_file("C:\\DOCS\\LETTER~2.TXT", 34);
  host.add_dir("C:\\DOCS\\EMPTY");
  host.add_dir("C:\\HIDDEN", ATTR_DIRECTORY | ATTR_HIDDEN);  // not surveyed: no record
  host.add_file("C:\\HIDDEN\\SECRET.TXT", 1);
  host.set_host_entry("C:\\DOCS", "My Docs", {4096, 3, 2049, 7, 1700000000, 5});
  host.set_host_entry("C:\\DOCS\\LETTER~1.TXT", "letter to council.txt",
                      {8192, 2, 2049, 12345678901234ULL, -1, 500000000});
  // A tab, a line end, a backslash, DEL, a byte of no character and one that
  // begins one but is cut short: escaped. A whole character stays as it is.
  host.set_host_entry("C:\\DOCS\\LETTER~2.TXT", "a\tb\nc\\d\x7f" "e\xff" "f\xc3" "caf\xc3\xa9",
                      {0, 1, 1ULL << 40, 18446744073709551615ULL, -9223372036854775807LL - 1,
                       999999999});
  host.keep_host_facts();
  const std::string listing = "\r\n\r\nROOT        \t 0000512\r\n";
  std::string error;
  ASSERT_TRUE(write_names(listing, &error)) << error;
  Sha256 sha;
  sha.add(listing.data(), listing.size());
  EXPECT_EQ(read_file(dir_ / "NAMES"),
            "KESTU-NAMES\t1\n"
            "D\t.\t0\t0\t0:0\t0.000000000\n"
            "F\tcommand.com\t512\t1\t1:1\t1.000000000\n"
            "D\tMy Docs\t4096\t3\t2049:7\t1700000000.000000005\n"
            "F\tletter to council.txt\t8192\t2\t2049:12345678901234\t-1.500000000\n"
            "F\ta\\x09b\\x0ac\\\\d\\x7fe\\xfff\\xc3caf\xc3\xa9\t0\t1\t1099511627776:18446744073709551615\t"
            "-9223372036854775808.999999999\n"
            "D\tMy Docs/empty\t512\t1\t1:5\t5.000000000\n"
            "END\t" + sha256_hex(sha.finish()) + "\t" + std::to_string(listing.size()) + "\t6\n");
}

// Without what the host keeps of each entry there is no names file to write.
TEST_F(NamesFileTest, NoneWhereTheHostCannotTellWhatAnEntryIs) {
  host.add_file("C:\\COMMAND.COM", 512);
  std::string error;
  EXPECT_FALSE(write_names("", &error));
  EXPECT_EQ(error, "what a directory is on the host is not known");
}

}  // namespace
