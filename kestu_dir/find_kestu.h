// The kestu that kestu-dir becomes: the one installed beside it (in the
// build tree as where both are installed), else the first on PATH.
#pragma once

#include <string>

// The host path of that kestu, made absolute while the working directory is
// still the one kestu-dir started in, since a PATH entry may be relative.
// Ends the process with status 1 when there is none.
std::string find_kestu();
