// The DOS rules the directory search and the dialogs share: the size of an
// 8.3 name, the attribute bits and their mask match; the case rules are the
// code page's (base/cp437.h). Nothing here calls the host.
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
