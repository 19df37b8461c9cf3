// The run's temporary files, kept by name so that every way the run ends,
// Ctrl-C and the other signals included, removes those still there.
#pragma once

// Counts host_path among the run's temporary files from now on.
void remember_temp_file(const char* host_path);

// host_path is no temporary file of the run any more: deleted, or moved to
// where it stays.
void forget_temp_file(const char* host_path);

// Removes every temporary file of the run still counted; safe in a signal
// handler.
void remove_temp_files();
