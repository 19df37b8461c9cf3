// The text of kestu-map's page, built into the program: everything before
// the listing's data and everything after it.
#pragma once

extern const char kMapPageHead[];
extern const char kMapPageTail[];
