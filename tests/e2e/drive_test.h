// The fixture every end-to-end test starts from: an empty drive, the
// program's own temporary directory, and runs of the real binary on them.
// Where no private mount namespace can be had the tests skip, and under CI
// they fail instead. After every test the temporary directory must be empty:
// no run may leave a temporary file behind.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "e2e/drive_runner.h"
#include "e2e/fixture_tree.h"
#include "temp_dir.h"

class DriveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string reason;
    if (private_drive_available(&reason)) return;
    if (running_under_ci()) {
      FAIL() << reason << " (CI=true, so this is a failure, not a skip)";
    } else {
      GTEST_SKIP() << reason;
    }
  }

  void TearDown() override {
    if (IsSkipped()) return;
    EXPECT_EQ(readdir_order(temp.path()), std::vector<std::string>{}) << "left in TMPDIR";
  }

  DriveRun plan(std::vector<std::string> arguments, const std::string& work_subdir = "") const {
    return DriveRun{drive.path(), work_subdir, temp.path(), std::move(arguments), {}, {}, 0};
  }

  // Runs with pipes from the drive's root or work_subdir; input is what
  // standard input holds (none at all when absent).
  RunResult run(std::vector<std::string> arguments, std::optional<std::string> input = std::nullopt,
                const std::string& work_subdir = "") const {
    RunResult result = run_piped(plan(std::move(arguments), work_subdir), input);
    EXPECT_EQ(result.setup_error, "");
    EXPECT_FALSE(result.timed_out) << "killed: it did not end in time";
    return result;
  }

  TempDir drive;
  TempDir temp;
  FixtureTree tree{drive.path()};
};

// The names in a host directory, sorted: for checks where order does not matter.
inline std::vector<std::string> names_in(const std::string& host_dir) {
  std::vector<std::string> names = readdir_order(host_dir);
  std::sort(names.begin(), names.end());
  return names;
}

using Names = std::vector<std::string>;

// What a terminal gets to clear the screen.
inline const std::string kClearScreen = "\x1b[H\x1b[2J";

// The rules under a depth-1 (or root) header and under a deeper one.
inline const std::string kTopRule = "<>" + std::string(52, '-');
inline const std::string kDeepRule = "<><>" + std::string(50, '-');

// The text as a DOS text file holds it: every "\n" as CR LF.
inline std::string crlf(const std::string& text) {
  std::string file_text;
  for (char c : text) {
    if (c == '\n') file_text += '\r';
    file_text += c;
  }
  return file_text;
}

// The blocks of the entries of host_dir, joined in the order the program
// finds those entries; entries without a block are passed over.
inline std::string in_readdir_order(const std::string& host_dir,
                                    const std::map<std::string, std::string>& blocks) {
  std::string joined;
  std::size_t used = 0;
  for (const std::string& name : readdir_order(host_dir)) {
    const auto block = blocks.find(name);
    if (block == blocks.end()) continue;
    joined += block->second;
    ++used;
  }
  EXPECT_EQ(used, blocks.size()) << "an expected entry is missing from " << host_dir;
  return joined;
}

// The file lines of host_dir in the order the program finds the files, each
// given without its running number; the numbers are put in front.
inline std::string numbered_in_readdir_order(const std::string& host_dir,
                                             const std::map<std::string, std::string>& lines) {
  std::string joined;
  int number = 0;
  for (const std::string& name : readdir_order(host_dir)) {
    const auto line = lines.find(name);
    if (line == lines.end()) continue;
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%03d\t", ++number);
    joined += prefix + line->second;
  }
  EXPECT_EQ(static_cast<std::size_t>(number), lines.size())
      << "an expected file is missing from " << host_dir;
  return joined;
}
