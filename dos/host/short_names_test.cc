// Tests of the 8.3 names of a directory: exact names, aliases and their
// numbers, as a VFAT volume would show them to DOS.
#include "dos/host/short_names.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "short_names_input.h"

namespace {

std::vector<std::string> short_names_of(const std::vector<std::string>& host_names) {
  std::vector<DosName> dos_names;
  EXPECT_TRUE(assign_short_names_of(host_names, &dos_names));
  std::vector<std::string> names;
  for (const DosName& dos_name : dos_names) names.emplace_back(dos_name.data());
  return names;
}

TEST(ShortNamesTest, DirectoriesGetTheirDosNames) {
  struct Case {
    std::vector<std::string> host_names;  // one directory, in its order
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {{"readme.txt"}, {"README.TXT"}},
      {{"COMMAND.COM"}, {"COMMAND.COM"}},
      {{"x1", "ABCDEFGH.IJK"}, {"X1", "ABCDEFGH.IJK"}},
      {{".bashrc"}, {"BASHRC~1"}},
      {{"libstdc++.so.6"}, {"LIBSTD~1.6"}},
      {{"My Documents"}, {"MYDOCU~1"}},
      {{"A.TXT", "a.txt"}, {"A.TXT", "A~1.TXT"}},
      {{"a.txt", "A.TXT"}, {"A.TXT", "A~1.TXT"}},
      // Exact names are given out before any alias, wherever they stand.
      {{"A.TXT", "a.txt", "A~1.TXT"}, {"A.TXT", "A~2.TXT", "A~1.TXT"}},
      {{"my file.txt", "MYFILE~1.TXT"}, {"MYFILE~2.TXT", "MYFILE~1.TXT"}},
      {{"long name.txt", "LONGNA~2.TXT", "long name2.txt"},
       {"LONGNA~1.TXT", "LONGNA~2.TXT", "LONGNA~3.TXT"}},
      // Each extension counts on its own.
      {{"long name.txt", "long name.doc"}, {"LONGNA~1.TXT", "LONGNA~1.DOC"}},
      {{"abcdefghi"}, {"ABCDEF~1"}},
      {{"verylongfilename.html"}, {"VERYLO~1.HTM"}},
      {{"index.html", "index.htm"}, {"INDEX~1.HTM", "INDEX.HTM"}},
      {{"archive.tar.gz"}, {"ARCHIV~1.GZ"}},
      {{"a.b.c"}, {"AB~1.C"}},
      {{"abc."}, {"ABC~1"}},
      {{"..hidden"}, {"HIDDEN~1"}},
      {{"...", "...."}, {"_~1", "_~2"}},
      {{".x.y"}, {"X~1.Y"}},
      {{"a b.txt", " x", "x . y"}, {"AB~1.TXT", "X~1", "X~1.Y"}},
      {{"a+b.txt", "[x]", "semi;colon=x,y"}, {"A_B~1.TXT", "_X_~1", "SEMI_C~1"}},
      {{"{A}(B)!.#&^", "$%'-_@~`.x"}, {"{A}(B)!.#&^", "$%'-_@~`.X"}},
      // Upper-casing touches a to z only.
      {{"caf\xC3\xA9.txt"}, {"CAF\x82.TXT"}},
      {{"\xC3\xBC"
        "ber",
        "\xC3\x89"
        "cole"},
       {"\x81"
        "BER",
        "\x90"
        "COLE"}},
      {{"\xC2\xA0"}, {"\xFF"}},
      // Characters CP437 lacks, controls and bytes that are no UTF-8.
      {{"\xE6\x97\xA5\xE6\x9C\xAC.txt"}, {"__~1.TXT"}},
      {{"\xE2\x82\xAC"}, {"_~1"}},
      {{"a\tb", "c\x7F"}, {"A_B~1", "C_~1"}},
      {{"bad\xFF.txt"}, {"BAD_~1.TXT"}},
      {{"x\xE2\x82"}, {"X__~1"}},
      {{"\xC0\xAF.a"}, {"__~1.A"}},           // an overlong "/"
      {{"\xED\xA0\x80"}, {"___~1"}},          // a surrogate
      {{"ok_", "ok\xFF"}, {"OK_", "OK_~1"}},  // a lossy name is never given an exact one
      // Eight bytes of a name at a time where all are printable ASCII:
      // each byte about the edges of a-z, A-Z and of what is printable.
      {{"`bcdefgh.txt", "abcdefg{.txt", "@bc[efgz.txt", "abcdefg~.txt"},
       {"`BCDEFGH.TXT", "ABCDEFG{.TXT", "@BC_EF~1.TXT", "ABCDEFG~.TXT"}},
      {{"abc\x1F" "efgh.txt", "abc\x7F" "efgh.txt", "a bcdefgh.txt", "abcd\xC3\xA9" "fgh.txt"},
       {"ABC_EF~1.TXT", "ABC_EF~2.TXT", "ABCDEF~1.TXT", "ABCD\x82" "FGH.TXT"}},
      {{"Twenty Four Characters!!"}, {"TWENTY~1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.host_names));
    EXPECT_EQ(short_names_of(c.host_names), c.expected);
  }
}

TEST(ShortNamesTest, ManyAliasesOfOneBaseShortenItAsNGrows) {
  std::vector<std::string> host_names;
  for (int i = 0; i < 1200; ++i) host_names.push_back("long name " + std::to_string(i) + ".txt");
  host_names.push_back("LONGN~10.TXT");  // given out exactly, so the 10th alias moves on
  const std::vector<std::string> names = short_names_of(host_names);

  EXPECT_EQ(names[0], "LONGNA~1.TXT");
  EXPECT_EQ(names[8], "LONGNA~9.TXT");
  EXPECT_EQ(names[9], "LONGN~11.TXT");
  EXPECT_EQ(names[98], "LONG~100.TXT");
  EXPECT_EQ(names[999], "LON~1001.TXT");
  EXPECT_EQ(names.back(), "LONGN~10.TXT");
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
  for (const std::string& name : names) EXPECT_LE(name.size(), 12u) << name;
}

}  // namespace
