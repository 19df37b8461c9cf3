// The question whether to create a listing file that does not exist yet.
#pragma once

#include <string>

// Asks until Y, N or Q: Y makes name the listing and keeps it, N leaves
// *list_name empty for a temporary listing instead, Q (and end of input)
// ends the process.
void hold_create_dialog(const char* name, std::string* list_name);
