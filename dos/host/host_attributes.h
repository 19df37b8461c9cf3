// How host facts read as DOS ones: the attribute bits of an entry's kind and
// mode, and a local time packed as DOS packs it. Nothing here calls the host.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>

// DOS attribute bits of an entry of this kind and mode (hidden for a dot name).
std::uint8_t host_attributes(mode_t mode, bool is_dot_name);

// Packs a broken-down local time as DOS does (seconds / 2), clamped to the
// range DOS can hold: 1980-01-01 00:00:00 to 2107-12-31 23:59:58.
void pack_dos_time(const std::tm& local, std::uint16_t* write_time, std::uint16_t* write_date);
