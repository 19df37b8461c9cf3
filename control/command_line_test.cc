// Tests of the command line's forms: what each list of arguments asks for,
// read once, as the run then follows it.
#include "control/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A field of the form as text: "-" for none.
std::string text_of(const char* field) { return field == nullptr ? "-" : field; }

TEST(CommandLineTest, EachFormAsksForItsListingAndSubListing) {
  struct Case {
    std::vector<std::string> arguments;
    bool is_usage_shown;
    bool is_listing_in_file;
    const char* listing_name;
    const char* kept_name;
    const char* kept_mask;
    const char* mask;
  };
  const Case cases[] = {
      {{}, false, false, nullptr, nullptr, nullptr, nullptr},
      {{"OUT"}, false, true, "OUT", nullptr, nullptr, nullptr},
      {{""}, false, true, "", nullptr, nullptr, nullptr},  // refused later, as never writable
      {{"OUT", "X"}, false, true, "OUT", nullptr, nullptr, nullptr},  // as OUT alone
      {{"OUT", "X", "Y"}, false, true, "OUT", nullptr, nullptr, nullptr},
      {{"-n", ".EXE"}, false, true, nullptr, nullptr, nullptr, ".EXE"},
      {{"-N", ".exe", "more"}, false, true, nullptr, nullptr, nullptr, ".exe"},
      {{"OUT", "-n", ".EXE"}, false, true, "OUT", "OUT", ".EXE", ".EXE"},
      {{"OUT", "-N", ".EXE", "more"}, false, true, "OUT", "OUT", ".EXE", ".EXE"},
      // -n first wins: its mask is the argument after it.
      {{"-n", "-n", ".EXE"}, false, true, nullptr, "-n", ".EXE", "-n"},
      {{"-nx", ".EXE"}, false, true, "-nx", nullptr, nullptr, nullptr},
      {{"-n"}, true, true, nullptr, nullptr, nullptr, nullptr},
      {{"OUT", "-n"}, true, true, "OUT", nullptr, nullptr, nullptr},
      {{"C:OUT"}, true, true, "C:OUT", nullptr, nullptr, nullptr},
      {{"SUB\\OUT", "-n", ".EXE"}, true, true, "SUB\\OUT", "SUB\\OUT", ".EXE", ".EXE"},
      {{"a*b"}, true, true, "a*b", nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    std::vector<std::string> arguments = c.arguments;
    std::vector<char*> argv = {const_cast<char*>("kestu")};
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const CommandLine line = read_command_line(static_cast<int>(argv.size() - 1), argv.data());
    EXPECT_EQ(line.is_usage_shown, c.is_usage_shown);
    EXPECT_EQ(line.is_listing_in_file, c.is_listing_in_file);
    EXPECT_EQ(text_of(line.listing_name), text_of(c.listing_name));
    EXPECT_EQ(text_of(line.kept_name), text_of(c.kept_name));
    EXPECT_EQ(text_of(line.kept_mask), text_of(c.kept_mask));
    EXPECT_EQ(text_of(line.mask), text_of(c.mask));
  }
}

}  // namespace
