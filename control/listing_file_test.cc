// Tests of putting a listing and its names file in place together: after
// an interrupt between the two renames both are new, after a failed rename
// of the listing no new names file is left beside the old listing, and a
// names file of an earlier run goes when a listing comes without one.
#include "control/listing_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/handle_io.h"
#include "base/process.h"
#include "base/sha256.h"
#include "host_tree.h"
#include "scoped_host_calls.h"
#include "temp_dir.h"

namespace {

constexpr char kNewListing[] = "new listing\r\n";
constexpr char kOldNames[] = "KESTU-NAMES\t1\nEND\told\t3\t0\n";

// The names file of a listing of no entries: its first and last lines.
std::string names_file_of(const std::string& listing) {
  Sha256 sha;
  sha.add(listing.data(), listing.size());
  return "KESTU-NAMES\t1\nEND\t" + sha256_hex(sha.finish()) + "\t" + std::to_string(listing.size()) +
         "\t0\n";
}

std::vector<std::string> names_in(const std::string& host_dir) {
  std::vector<std::string> names = readdir_order(host_dir);
  std::sort(names.begin(), names.end());
  return names;
}

class SettleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    write_file(dir_ / "LIST.TXT", "old");
    write_file(dir_ / "LIST.TXT.names", kOldNames);
  }

  // Writes the new listing, with a names file when is_named, and puts it
  // in place; ends the process as the run would.
  static void settle(bool is_named) {
    install_interrupt_handler();
    ListingFile listing = open_listing_file("LIST.TXT", "LIST.TXT");
    if (!write_all(listing.handle, kNewListing, sizeof kNewListing - 1)) std::abort();
    NamesFile names;
    std::string error;
    if (is_named && !names.open("LIST.TXT.names", &error)) std::abort();
    names.written(kNewListing, sizeof kNewListing - 1);
    settle_listing_file(&listing, is_named ? &names : nullptr);
    end_process(kExitOk);
  }

  TempDir dir_;
  ScopedHostCalls calls_;
};

// The interrupt comes as the names file is renamed: it waits until the
// listing is renamed too.
TEST_F(SettleTest, AnInterruptBetweenTheRenamesFindsBothNew) {
  base_calls.rename = [](const char* from, const char* to) {
    if (std::string(to).ends_with(".names")) kill(getpid(), SIGINT);
    return ::rename(from, to);
  };
  EXPECT_EXIT(settle(true), ::testing::ExitedWithCode(kExitSignalBase + SIGINT), "");
  EXPECT_EQ(read_file(dir_ / "LIST.TXT"), kNewListing);
  EXPECT_EQ(read_file(dir_ / "LIST.TXT.names"), names_file_of(kNewListing));
  EXPECT_EQ(names_in(dir_.path()), (std::vector<std::string>{"LIST.TXT", "LIST.TXT.names"}));
}

// A names file renamed before a listing that could not follow belongs to
// no listing: it is removed, and the old listing stays.
TEST_F(SettleTest, ANewNamesFileIsRemovedWhereTheListingCannotFollowIt) {
  base_calls.rename = [](const char* from, const char* to) {
    if (std::string(to).ends_with(".names")) return ::rename(from, to);
    errno = EIO;
    return -1;
  };
  EXPECT_EXIT(settle(true), ::testing::ExitedWithCode(kExitFailure),
              "^KESTU: cannot write listing file LIST.TXT: Input/output error\n$");
  EXPECT_EQ(read_file(dir_ / "LIST.TXT"), "old");
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"LIST.TXT"});
}

// Without a names file the old one no longer belongs to the listing; a
// file of that name that is no names file is the user's, and stays.
TEST_F(SettleTest, AListingWithoutNamesTakesTheOldNamesFileAway) {
  EXPECT_EXIT(settle(false), ::testing::ExitedWithCode(kExitOk), "");
  EXPECT_EQ(read_file(dir_ / "LIST.TXT"), kNewListing);
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"LIST.TXT"});

  write_file(dir_ / "LIST.TXT.names", "my notes");
  EXPECT_EXIT(settle(false), ::testing::ExitedWithCode(kExitOk), "");
  EXPECT_EQ(read_file(dir_ / "LIST.TXT.names"), "my notes");
}

}  // namespace
