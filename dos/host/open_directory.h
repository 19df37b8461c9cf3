// Opening one directory of the drive from its parent's descriptor, so that a
// tree changing under the survey can never lead it off the drive.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>

#ifndef STATX_MNT_ID_UNIQUE
#define STATX_MNT_ID_UNIQUE 0x00004000U  // kernels since 6.8; older headers lack it
#endif

// What a statx asks for to tell a directory's mount: the mount id that is
// never reused where the kernel has one, else the older one.
inline constexpr unsigned kMountIdFacts = STATX_MNT_ID | STATX_MNT_ID_UNIQUE;

// What the lstat of an entry asks for: its kind and mode, size, time, and
// the device and mount that tell whether a directory belongs to the drive.
inline constexpr unsigned kEntryFacts =
    STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | kMountIdFacts;

// The mount id a statx asked for kMountIdFacts gave; 0 where it gave none.
inline std::uint64_t mount_id_of(const struct statx& st) {
  return (st.stx_mask & kMountIdFacts) != 0 ? st.stx_mnt_id : 0;
}

// Where the drive is: what a directory must be on to belong to it.
struct DriveIdentity {
  dev_t device;
  std::uint64_t mount_id;  // 0 where the host gives no mount ids
};

// Opens host_name, one component, in the directory open as parent_fd, for
// reading: never through a symbolic link, never into another mount or device.
// -1 with errno set when it cannot; a directory replaced meanwhile by a link
// or a mount is one that cannot be opened.
int open_subdirectory(int parent_fd, const char* host_name, const DriveIdentity& drive);

// The same step as open_subdirectory makes where the kernel has no openat2:
// a no-follow open, then the device and mount of what it opened checked.
int open_subdirectory_checked(int parent_fd, const char* host_name, const DriveIdentity& drive);

// The drive's identity from the descriptor of its root (asked with the
// lstat of an entry, as every entry is); false when the host cannot tell it.
bool identify_drive(int root_fd, DriveIdentity* drive);
