// The pure mapping of host facts onto DOS ones: attribute bits, packed times,
// the attribute-mask match, and the DOS case rules. Nothing here calls the host.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>

// DOS attribute bits of an entry of this kind and mode (hidden for a dot name).
std::uint8_t host_attributes(mode_t mode, bool is_dot_name);

// True when an entry with these attributes is found by a search with mask.
bool attributes_match(std::uint8_t attributes, std::uint8_t mask);

// Packs a broken-down local time as DOS does (seconds / 2), clamped to the
// range DOS can hold: 1980-01-01 00:00:00 to 2107-12-31 23:59:58.
void pack_dos_time(const std::tm& local, std::uint16_t* write_time, std::uint16_t* write_date);

// Upper-cases a to z only, in place.
void dos_upper(char* text);

// The upper-case form of a key read from the console: a to z only; any
// other code, end of input included, comes back unchanged.
int dos_upper_key(int key);
