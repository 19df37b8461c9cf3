// The question whether to create a listing file that does not exist yet.
#pragma once

// Asks until Y, N or Q: true for Y, which makes the name given the listing
// and keeps it; false for N, which takes a temporary listing instead; Q (and
// end of input) ends the process.
bool hold_create_dialog();
