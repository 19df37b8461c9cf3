// One step down the tree, with openat2 and without: a directory opens; a link,
// a file and a mount never do.
#include "dos/host/open_directory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "temp_dir.h"

namespace {

using OpenStep = int (*)(int, const char*, const DriveIdentity&);

struct Form {
  const char* name;
  OpenStep open_step;
};
// The first form falls back to the second once openat2 is refused; listing the second by itself
// tests the check on every kernel.
const Form kForms[] = {{"openat2 where the kernel has it", open_subdirectory},
                       {"no-follow open, checked", open_subdirectory_checked}};

class OpenDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_fd_ = open(drive_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(root_fd_, 0);
    // Both forms compare against this identity, so it is taken from the same descriptor the tests
    // open from.
    ASSERT_TRUE(identify_drive(root_fd_, &identity_));
  }
  void TearDown() override { close(root_fd_); }

  TempDir drive_;
  int root_fd_ = -1;
  DriveIdentity identity_{};
};

TEST_F(OpenDirectoryTest, OnlyARealSubdirectoryOfTheDriveOpens) {
  mkdir((drive_ / "dir").c_str(), 0755);
  // This link leads to a directory on the same drive, so only the ban on links can refuse it; the
  // device would match.
  symlink("dir", (drive_ / "link").c_str());
  symlink("/", (drive_ / "far").c_str());
  write_file(drive_ / "file", "");
  const struct {
    const char* host_name;
    bool opens;
  } cases[] = {{"dir", true}, {"link", false}, {"far", false}, {"file", false}, {"gone", false}};
  for (const Form& form : kForms) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(form.name) + ": " + c.host_name);
      const int fd = form.open_step(root_fd_, c.host_name, identity_);
      EXPECT_EQ(fd >= 0, c.opens);
      if (fd >= 0) close(fd);
    }
  }
}

// Where "/" holds a mount (/proc, as a rule), neither form enters it.
TEST(OpenDirectoryMountTest, AMountBelowIsAnotherDrive) {
  const int slash_fd = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(slash_fd, 0);
  DriveIdentity slash{};
  ASSERT_TRUE(identify_drive(slash_fd, &slash));
  struct stat proc_st {}, slash_st {};
  // The mount is told by its device number: if /proc shares that of "/", or either stat fails,
  // there is no boundary to test. The skip returns at once, so the descriptor is closed first.
  if (stat("/proc", &proc_st) != 0 || fstat(slash_fd, &slash_st) != 0 ||
      proc_st.st_dev == slash_st.st_dev) {
    close(slash_fd);
    GTEST_SKIP() << "/proc is no mount of its own here";
  }
  for (const Form& form : kForms) {
    SCOPED_TRACE(form.name);
    // openat2 refuses the crossing itself; the checked form does open /proc, then finds another
    // device, closes it and returns -1.
    EXPECT_LT(form.open_step(slash_fd, "proc", slash), 0);
  }
  close(slash_fd);
}

}  // namespace
