// The DOS rules: the attribute-mask match.
#include "dos/dos_rules.h"

namespace {

// The bits a search excludes unless its mask names them.
constexpr std::uint8_t kExcludingBits =
    ATTR_HIDDEN | ATTR_SYSTEM | ATTR_VOLUME_LABEL | ATTR_DIRECTORY;

}  // namespace

bool attributes_match(std::uint8_t attributes, std::uint8_t mask) {
  return (attributes & kExcludingBits & ~mask) == 0;
}
