// Tests of the DOS rules: which attributes a search mask finds.
#include "dos/dos_rules.h"

#include <gtest/gtest.h>

#include "dos/find_entry.h"

namespace {

// A mask only lifts exclusions and never demands a bit: hidden, system, label and directory
// entries need their bit in the mask, while read-only and archive never matter.
TEST(AttributesMatchTest, HiddenSystemAndDirectoryBitsNeedTheMask) {
  struct Case {
    std::uint8_t attributes;
    std::uint8_t mask;
    bool expected;
  };
  // Plain files match kTreeSearchMask too, so a match there does not prove a directory. For 0x16
  // against 0x12 the system bit 0x04 is left uncovered, which is enough to refuse the entry.
  const Case cases[] = {
      {0x00, kTreeSearchMask, true},
      {0x20, kTreeSearchMask, true},
      {0x21, kTreeSearchMask, true},
      {0x10, kTreeSearchMask, true},
      {0x31, kTreeSearchMask, true},
      {0x12, kTreeSearchMask, false},
      {0x14, kTreeSearchMask, false},
      {0x22, kTreeSearchMask, false},
      {0x24, kTreeSearchMask, false},
      {0x08, kTreeSearchMask, false},
      {0x20, kFileSearchMask, true},
      {0x21, kFileSearchMask, true},
      {0x22, kFileSearchMask, true},
      {0x27, kFileSearchMask, true},
      {0x10, kFileSearchMask, false},
      {0x12, kFileSearchMask, false},
      {0x08, kFileSearchMask, false},
      {0x00, 0x00, true},
      {0x01, 0x00, true},
      {0x20, 0x00, true},
      {0x02, 0x00, false},
      {0x16, 0x16, true},
      {0x16, 0x12, false},
      {0x08, 0x08, true},
  };
  for (const Case& c : cases) {
    // Without the widening to int, a std::uint8_t would be streamed as a character, not as a hex
    // number.
    SCOPED_TRACE(testing::Message()
                 << std::hex << "attributes " << int{c.attributes} << " mask " << int{c.mask});
    EXPECT_EQ(attributes_match(c.attributes, c.mask), c.expected);
  }
}

}  // namespace
