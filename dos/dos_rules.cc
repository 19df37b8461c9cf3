// The DOS rules: the attribute-mask match and the case rules.
#include "dos/dos_rules.h"

namespace {

// The bits a search excludes unless its mask names them.
constexpr std::uint8_t kExcludingBits =
    ATTR_HIDDEN | ATTR_SYSTEM | ATTR_VOLUME_LABEL | ATTR_DIRECTORY;

}  // namespace

bool attributes_match(std::uint8_t attributes, std::uint8_t mask) {
  return (attributes & kExcludingBits & ~mask) == 0;
}

void dos_upper(char* text) {
  for (; *text != '\0'; ++text) *text = static_cast<char>(dos_upper_key(*text));
}

int dos_upper_key(int key) { return key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key; }
