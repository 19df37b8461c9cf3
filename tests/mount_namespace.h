// A private mount namespace for tests that mount: their mounts vanish with
// the process and never show anywhere else.
#pragma once

// Puts the calling process into a mount namespace of its own, with every
// mount private: as root directly, otherwise inside a new user namespace for
// which uid_map and gid_map ("INSIDE OUTSIDE 1") are written. Only calls
// that are safe between fork and exec. Returns nullptr, or the step that
// failed, with errno telling why.
const char* enter_private_mount_namespace(const char* uid_map, const char* gid_map);
