// The usage screen shown for arguments the program cannot take.
#pragma once

// Clears the screen, shows the usage text and ends the process with status 0.
[[noreturn]] void show_usage();
