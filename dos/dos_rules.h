// The DOS rules the directory search and the dialogs share: the
// attribute-mask match and the case rules. Nothing here calls the host.
#pragma once

#include <cstdint>

// True when an entry with these attributes is found by a search with mask.
bool attributes_match(std::uint8_t attributes, std::uint8_t mask);

// Upper-cases a to z only, in place.
void dos_upper(char* text);

// The upper-case form of a key read from the console: a to z only; any
// other code, end of input included, comes back unchanged.
int dos_upper_key(int key);
