// The handover from kestu-dir to kestu: "PID WORK_DIR LISTING_DIR HIDDEN",
// each directory as FD:DEVICE:INODE (FD -1 for none), HIDDEN 0 or 1.
#include "base/dir_handover.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

constexpr int kNoDescriptor = -1;

bool append_directory(int fd, std::string* text) {
  std::uint64_t device = 0, inode = 0;
  if (fd != kNoDescriptor) {
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    device = info.st_dev;
    inode = info.st_ino;
  }
  *text += " " + std::to_string(fd) + ":" + std::to_string(device) + ":" + std::to_string(inode);
  return true;
}

// Reads one decimal number from text, and the separator after it when
// there is one; false when there is no number there.
template <typename Number>
bool take_number(std::string_view* text, Number* number, char separator) {
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), *number);
  if (error != std::errc()) return false;
  text->remove_prefix(static_cast<std::size_t>(end - text->data()));
  if (text->empty()) return true;
  if (text->front() != separator) return false;
  text->remove_prefix(1);
  return true;
}

// One directory, FD:DEVICE:INODE: the descriptor must be open here as that
// very directory, and is then no longer inherited. FD -1 is none.
bool take_directory(std::string_view* text, int* fd) {
  std::uint64_t device = 0, inode = 0;
  if (!take_number(text, fd, ':') || !take_number(text, &device, ':') ||
      !take_number(text, &inode, ' '))
    return false;
  if (*fd == kNoDescriptor) return true;
  // Standard streams are never what kestu-dir hands over.
  if (*fd <= STDERR_FILENO) return false;
  struct stat info;
  if (fstat(*fd, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_dev != device ||
      info.st_ino != inode)
    return false;
  return fcntl(*fd, F_SETFD, FD_CLOEXEC) == 0;
}

}  // namespace

std::string handover_text(const DirHandover& handover) {
  std::string text = std::to_string(getpid());
  if (!append_directory(handover.work_dir, &text) || !append_directory(handover.listing_dir, &text))
    return {};
  return text + (handover.is_hidden_surveyed ? " 1" : " 0");
}

DirHandover take_dir_handover(bool* is_ignored) {
  *is_ignored = false;
  const char* value = std::getenv(kHandoverVariable);
  if (value == nullptr) return {};
  std::string_view text = value;
  DirHandover handover;
  long pid = 0;
  int hidden = 0;
  const bool is_taken = take_number(&text, &pid, ' ') && pid == getpid() &&
                        take_directory(&text, &handover.work_dir) &&
                        handover.work_dir != kNoDescriptor &&
                        take_directory(&text, &handover.listing_dir) &&
                        take_number(&text, &hidden, ' ') && text.empty() && hidden >= 0 &&
                        hidden <= 1;
  unsetenv(kHandoverVariable);
  if (!is_taken) {
    *is_ignored = true;
    return {};
  }
  handover.is_hidden_surveyed = hidden == 1;
  return handover;
}
