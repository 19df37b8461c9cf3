// How kestu-dir ends by itself, before it becomes kestu: its own exit
// statuses, and a failure told in one line "kestu-dir: ..." on standard error.
#pragma once

#include <string_view>

inline constexpr int kDirExitOk = 0;
inline constexpr int kDirExitFailure = 1;  // DIR cannot be made a drive, or kestu cannot be run
inline constexpr int kDirExitUsage = 2;    // no DIR given

// Writes text to handle and ends the process with status.
[[noreturn]] void end_dir_run(int handle, std::string_view text, int status);

// Writes "kestu-dir: ", the message and "\n" to standard error in one line,
// each name in it shown as every program's messages show it (MessageText),
// then ends the process with status.
[[noreturn]] void fail_dir(int status, const char* format, ...) __attribute__((format(printf, 2, 3)));
