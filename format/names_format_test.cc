// Tests of how the names file holds a host name: well-formed characters as
// they are, every other byte as \xHH, the backslash doubled; and back again,
// byte for byte, whatever the name holds.
#include "format/names_format.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string escaped(const std::string& name) {
  std::string out(name.size() * kEscapedBytesPerByte, '\0');
  out.resize(escape_host_name(name, out.data()));
  return out;
}

// What a reader of the names file makes of a field: \\ and \xHH, nothing else.
std::string unescaped(const std::string& field) {
  std::string name;
  for (std::size_t at = 0; at < field.size(); ++at) {
    if (field[at] != '\\') {
      name += field[at];
    } else if (field[at + 1] == '\\') {
      name += '\\';
      ++at;
    } else {
      name += static_cast<char>(std::stoi(field.substr(at + 2, 2), nullptr, 16));
      at += 3;
    }
  }
  return name;
}

TEST(EscapeHostNameTest, WellFormedCharactersStayEveryOtherByteIsEscaped) {
  const struct {
    std::string name;
    std::string field;
  } cases[] = {
      {"letter to council.txt", "letter to council.txt"},
      {"back\\slash", "back\\\\slash"},
      {"tab\there", "tab\\x09here"},
      {"line\nend\r", "line\\x0aend\\x0d"},
      {"del\x7f", "del\\x7f"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},                   // U+00E9
      {"\xc2\x85", "\xc2\x85"},                         // U+0085, a character at or above U+0020
      {"\xe2\x82\xac \xf0\x9f\x98\x80", "\xe2\x82\xac \xf0\x9f\x98\x80"},  // U+20AC, U+1F600
      {"\xc0\xaf", "\\xc0\\xaf"},                       // an overlong "/"
      {"\xe0\x80\xaf", "\\xe0\\x80\\xaf"},              // overlong in three bytes
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},              // a surrogate
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},     // past U+10FFFF
      {"\xf5\x80", "\\xf5\\x80"},
      {"cut\xe2\x82", "cut\\xe2\\x82"},                 // cut short at the end
      {"cut\xe2x", "cut\\xe2x"},                        // cut short by ASCII
      {"\x80lone", "\\x80lone"},
      {"\xff\xfe", "\\xff\\xfe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(escaped(c.name), c.field);
    EXPECT_EQ(unescaped(c.field), c.name);
  }
}

// Every byte a host name can hold, alone and around others: nothing that
// would end a field or a line is left, and the bytes come back whole.
TEST(EscapeHostNameTest, EveryByteComesBackWhole) {
  for (int byte = 1; byte < 256; ++byte) {
    const std::string name = std::string("a") + static_cast<char>(byte) + "\xc3\xa9" +
                             static_cast<char>(byte);
    SCOPED_TRACE(byte);
    const std::string field = escaped(name);
    EXPECT_EQ(field.find_first_of("\t\n\r"), std::string::npos);
    EXPECT_EQ(unescaped(field), name);
  }
}

TEST(NamesFileStartTest, TheMagicWordAndATab) {
  EXPECT_TRUE(is_names_file_start("KESTU-NAMES\t1\n"));
  EXPECT_TRUE(is_names_file_start("KESTU-NAMES\t2\n"));
  EXPECT_FALSE(is_names_file_start("KESTU-NAMES 1\n"));
  EXPECT_FALSE(is_names_file_start("KESTU-NAMESX\t1\n"));
  EXPECT_FALSE(is_names_file_start("\r\n\r\nROOT"));
  EXPECT_FALSE(is_names_file_start(""));
}

}  // namespace
