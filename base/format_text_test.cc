// Tests of message formatting: the format's own text and numbers as printf
// gives them, each text given to it shown so that it cannot drive the
// terminal.
#include "base/format_text.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <string>

namespace {

std::string message(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string message(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const MessageText text(format, args);
  va_end(args);
  return text.data() == nullptr ? "(refused)" : std::string(text.data(), text.size());
}

TEST(MessageTextTest, TheFormatsOwnTextAndNumbersAreAsPrintfGivesThem) {
  const struct {
    std::string formatted;
    std::string expected;
  } cases[] = {
      {message("cannot write %s: %s", "OUT", "No space left on device"),
       "cannot write OUT: No space left on device"},
      {message("%s\nUsage: %s", "unknown option -x", "kestu-diff OLD NEW"),
       "unknown option -x\nUsage: kestu-diff OLD NEW"},
      {message("line %llu: %d%% %5u|%-4d|%x", 18446744073709551615ULL, -7, 42u, 3, 255u),
       "line 18446744073709551615: -7%    42|3   |ff"},
      {message("%zu %ld %.2f %c", std::size_t{9}, -2L, 1.5, 'A'), "9 -2 1.50 A"},
      {message("[%-6s] [%.3s] [%*d] [%.*s]", "ab", "abcdef", 4, 7, 2, "xyz"), "[ab    ] [abc] [   7] [xy]"},
      {message("%u user and group %u", 65534u, 0u), "65534 user and group 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.formatted, c.expected);
}

// What is given to a message, but never its own words, is shown as a
// terminal cannot act on it: control characters as their DOS glyphs, a
// byte that is no UTF-8 and a C1 control as "?".
TEST(MessageTextTest, TheTextsGivenToItCannotDriveTheTerminal) {
  const struct {
    const char* given;
    std::string shown;
  } cases[] = {
      {"plain name.txt", "plain name.txt"},
      {"caf\xc3\xa9 \xe2\x86\x90", "caf\xc3\xa9 \xe2\x86\x90"},
      {"\x1b[2J\x1b]0;t\x07", "\u2190[2J\u2190]0;t\u2022"},
      {"a\nb\rc\td\be\x7f", "a\u25D9b\u266Ac\u25CBd\u25D8e\u2302"},
      {"\xc2\x9b" "31m \x9b" "31m \xff\xc3", "?31m ?31m ??"},
      {"100%s", "100%s"},  // a given text is never a format
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    EXPECT_EQ(message("cannot read %s: %s", c.given, "Permission denied"),
              "cannot read " + c.shown + ": Permission denied");
    EXPECT_EQ(message("%c", c.given[0]), c.shown.substr(0, c.given[0] == '\x1b' ? 3 : 1));
  }
}

TEST(MessageTextTest, ALongMessageIsWhole) {
  const std::string long_name(5000, 'x');
  EXPECT_EQ(message("cannot read %s: %s", (long_name + "\x1b").c_str(), "Is a directory"),
            "cannot read " + long_name + "\u2190: Is a directory");
}

}  // namespace
