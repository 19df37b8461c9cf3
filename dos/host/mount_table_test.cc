#include "dos/host/mount_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::ElementsAre;

TEST(MountTableTest, MountPointsAreUnescaped) {
  const char table[] =
      "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
      "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
      "67 28 254:0 /srv/a /home/my\\040docs rw - ext4 /dev/vda rw\n"
      "68 28 0:40 / /mnt/tab\\011new\\012line\\134x rw - tmpfs tmpfs rw\n"
      "69 28 0:41 / /mnt/not\\04escape rw - tmpfs tmpfs rw\n"
      "short line\n"
      "\n"
      "70 28 0:42 / /last rw - tmpfs tmpfs rw";
  EXPECT_THAT(parse_mount_points(table),
              ElementsAre("/proc", "/", "/home/my docs", "/mnt/tab\tnew\nline\\x",
                          "/mnt/not\\04escape", "/last"));
}

}  // namespace
