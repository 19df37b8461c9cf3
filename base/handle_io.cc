// Reading and writing host handles, with interrupted calls retried.
#include "base/handle_io.h"

#include <unistd.h>

#include <cerrno>

bool write_all(int handle, const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t written = write(handle, data, length);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return false;
    // A write that makes no progress would loop for ever.
    if (written == 0) {
      errno = EIO;
      return false;
    }
    data += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
}

ssize_t read_retrying(int handle, char* buffer, std::size_t size) {
  ssize_t got;
  do {
    got = read(handle, buffer, size);
  } while (got < 0 && errno == EINTR);
  return got;
}
