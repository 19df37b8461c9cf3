// Tests of the handover from kestu-dir to the kestu it becomes: taken where
// the very process set it with the directories it named, and by no other,
// and gone from the environment either way.
#include "base/dir_handover.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "temp_dir.h"

namespace {

class DirHandoverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    work_ = open(work_dir_.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    listing_ = open(listing_dir_.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(work_, 3);
    ASSERT_GE(listing_, 3);
  }
  void TearDown() override {
    close(work_);
    close(listing_);
    unsetenv(kHandoverVariable);
  }

  static DirHandover take(const std::string& text, bool* is_ignored) {
    setenv(kHandoverVariable, text.c_str(), 1);
    const DirHandover handover = take_dir_handover(is_ignored);
    EXPECT_EQ(std::getenv(kHandoverVariable), nullptr);
    return handover;
  }

  TempDir work_dir_, listing_dir_;
  int work_ = -1, listing_ = -1;
};

TEST_F(DirHandoverTest, TakenFromTheProcessThatSetIt) {
  const std::string text = handover_text({work_, listing_, true});
  ASSERT_FALSE(text.empty());
  bool is_ignored = true;
  const DirHandover handover = take(text, &is_ignored);
  EXPECT_FALSE(is_ignored);
  EXPECT_EQ(handover.work_dir, work_);
  EXPECT_EQ(handover.listing_dir, listing_);
  EXPECT_TRUE(handover.is_hidden_surveyed);
  EXPECT_EQ(fcntl(work_, F_GETFD), FD_CLOEXEC);  // kestu hands it no further

  const DirHandover without_path = take(handover_text({work_, -1, false}), &is_ignored);
  EXPECT_FALSE(is_ignored);
  EXPECT_EQ(without_path.listing_dir, -1);
  EXPECT_FALSE(without_path.is_hidden_surveyed);
}

// A copy of the variable from elsewhere, or one whose descriptors are not
// the directories it names, changes nothing: no handover.
TEST_F(DirHandoverTest, AStrayOneIsIgnored) {
  const std::string pid = std::to_string(getpid());
  const std::string good = handover_text({work_, listing_, true});
  const std::string after_pid = good.substr(good.find(' '));
  std::string swapped = good;  // the listing's directory named with the work directory's identity
  const std::string work_part = good.substr(pid.size() + 1, good.find(' ', pid.size() + 1) - pid.size() - 1);
  const std::string listing_fd = std::to_string(listing_) + ":";
  swapped.replace(swapped.find(work_part), std::to_string(work_).size() + 1, listing_fd);
  for (const std::string& text :
       {std::to_string(getpid() + 1) + after_pid, swapped, pid + " 1:0:0 -1:0:0 0",
        pid + " -1:0:0 -1:0:0 0", good + " more", good.substr(0, good.size() - 1) + "2",
        std::string("1 3:1:1 -1:0:0 1"), std::string("")}) {
    SCOPED_TRACE(text);
    bool is_ignored = false;
    const DirHandover handover = take(text, &is_ignored);
    EXPECT_TRUE(is_ignored);
    EXPECT_EQ(handover.work_dir, -1);
    EXPECT_FALSE(handover.is_hidden_surveyed);
  }
}

}  // namespace
