// The temporary listing of a run whose listing is not the user's.
#pragma once

#include <string>

// A fresh temporary file for the listing; ends the run when none can be made.
std::string new_temp_listing();
