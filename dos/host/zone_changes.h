// When the host's zone changes what local time is, read from its rules as
// the C library reads them: the zone file TZ names (or /etc/localtime), its
// transitions and leap seconds, and the POSIX TZ rule it ends with or that
// TZ is.
#pragma once

#include <cstdint>

#include "base/growing_array.h"

// The moments, in seconds since the epoch as the host counts them and in
// order, at which the zone in effect may change its offset from UTC: every
// transition and leap second of its file, then the changes of its rule from
// the year of its last transition on (from 1970 for a zone that is a rule
// alone) for 402 years, after which the rule's changes repeat every 400
// years. False where the zone cannot be read so for certain (it may then
// change at any moment), and where memory for the moments is refused.
bool read_zone_changes(HostArray<std::int64_t>* changes);
