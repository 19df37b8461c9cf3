// DIR made a drive of its own, as SUBST made a directory a drive on DOS: the
// directory DIR names, resolved once, mounted on itself in a private mount
// namespace and entered by descriptor, never by its path again.
#pragma once

// Makes the directory host_dir names at this moment a mount of its own,
// seen only by this process and what it runs, and makes that mount's root
// the working directory: kestu, which surveys the mount that holds its
// working directory, then surveys exactly that directory, however it is
// renamed or replaced meanwhile. Root needs only a mount namespace; anyone
// else gets a user namespace as well, in which they keep their own user and
// group id. Ends the process with status 1 and one line where it cannot.
void enter_private_drive(const char* host_dir);
