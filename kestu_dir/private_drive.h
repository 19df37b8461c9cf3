// DIR made a drive of its own, as SUBST made a directory a drive on DOS: the
// directory DIR names, resolved once, mounted on itself in a private mount
// namespace and entered by descriptor, never by its path again.
#pragma once

// The directory host_dir names at this moment, opened as a place: from here
// on DIR is never looked up again. A link in DIR is followed, once, here.
// Ends the process with status 1 and one line where there is none.
int open_drive_dir(const char* host_dir);

// Makes the directory dir_fd holds (which host_dir named) a mount of its own,
// seen only by this process and what it runs, and makes that mount's root
// the working directory: kestu, which surveys the mount that holds its
// working directory, then surveys exactly that directory, however it is
// renamed or replaced meanwhile. Root needs only a mount namespace; anyone
// else gets a user namespace as well, in which they keep their own user and
// group id. Ends the process with status 1 and one line where it cannot.
void enter_private_drive(int dir_fd, const char* host_dir);
