// The mount table read for the devices its lines name.
#include "dos/host/mount_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/sysmacros.h>

namespace {

using ::testing::ElementsAre;

TEST(MountTableTest, EachLineGivesItsDevice) {
  // Four lines yield nothing: "0:" has no minor digits, "0:4x" stops before the field's end, and
  // "short line" and the empty line have no third field. The last line lacks a newline, so the
  // parser must take the rest whole.
  const char table[] =
      "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
      "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
      "67 28 254:0 /srv/a /home/my\\040docs rw - ext4 /dev/vda rw\n"
      "68 28 259:1048575 / /mnt/big rw - ext4 /dev/nvme rw\n"
      "69 28 0: / /mnt/no-minor rw - tmpfs tmpfs rw\n"
      "70 28 0:4x / /mnt/not-a-number rw - tmpfs tmpfs rw\n"
      "short line\n"
      "\n"
      "71 28 0:42 / /last rw - tmpfs tmpfs rw";
  // 254:0 appears twice because repeated devices are not merged.
  EXPECT_THAT(parse_mount_devices(table),
              ElementsAre(makedev(0, 21), makedev(254, 0), makedev(254, 0),
                          makedev(259, 1048575), makedev(0, 42)));
}

}  // namespace
