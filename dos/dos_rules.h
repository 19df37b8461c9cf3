// The DOS rules the directory search and the dialogs share: the size of an
// 8.3 name, the attribute bits and their mask match, and the case rules.
// Nothing here calls the host.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t kDosNameSize = 13;  // 8.3 name, NUL included

// Attribute bits of a directory entry.
inline constexpr std::uint8_t ATTR_READ_ONLY = 0x01;
inline constexpr std::uint8_t ATTR_HIDDEN = 0x02;
inline constexpr std::uint8_t ATTR_SYSTEM = 0x04;
inline constexpr std::uint8_t ATTR_VOLUME_LABEL = 0x08;
inline constexpr std::uint8_t ATTR_DIRECTORY = 0x10;
inline constexpr std::uint8_t ATTR_ARCHIVE = 0x20;

// The masks the survey searches with.
inline constexpr std::uint8_t kTreeSearchMask = ATTR_DIRECTORY;
inline constexpr std::uint8_t kFileSearchMask =
    ATTR_READ_ONLY | ATTR_HIDDEN | ATTR_SYSTEM | ATTR_ARCHIVE;

// True when an entry with these attributes is found by a search with mask.
bool attributes_match(std::uint8_t attributes, std::uint8_t mask);

// Upper-cases a to z only, in place.
void dos_upper(char* text);

// The upper-case form of a key read from the console: a to z only; any
// other code, end of input included, comes back unchanged.
int dos_upper_key(int key);
