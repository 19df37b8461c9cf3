// A held-up directory open through a fanotify permission mark.
#include "e2e/held_open.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

// The constructor marks the directory and starts a thread; the kernel then blocks whoever opens it
// until that thread writes FAN_ALLOW. One thread answers events in turn, so opens arriving during
// the hold wait for its end too. If setup fails, error_ says why, no thread runs and fd_ is -1.
HeldOpen::HeldOpen(const std::string& host_dir, int hold_ms) {
  // Permission events need a class above the default notification one; FAN_NONBLOCK keeps read
  // from blocking the thread when nothing is queued.
  fd_ = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK, O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) {
    error_ = std::string("fanotify_init: ") + std::strerror(errno);
    return;
  }
  if (fanotify_mark(fd_, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_ONDIR, AT_FDCWD, host_dir.c_str()) != 0) {
    error_ = "fanotify_mark " + host_dir + ": " + std::strerror(errno);
    close(fd_);
    fd_ = -1;
    return;
  }
  thread_ = std::thread([this, hold_ms] { answer_opens(hold_ms); });
}

HeldOpen::~HeldOpen() {
  // The flag cuts a running hold short, and the join comes before close because the thread still
  // uses fd_.
  is_stopping_ = true;
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) close(fd_);  // closing the group lets every waiting open go on
}

void HeldOpen::answer_opens(int hold_ms) {
  while (!is_stopping_) {
    pollfd ready = {fd_, POLLIN, 0};
    // The timeout lets the loop see is_stopping_ within about 20 ms when no open comes.
    if (poll(&ready, 1, 20) <= 0) continue;
    alignas(fanotify_event_metadata) char buffer[4096];
    const ssize_t got = read(fd_, buffer, sizeof buffer);
    if (got <= 0) continue;
    auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
    for (ssize_t left = got; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
      // exchange returns the old value, so just the first open gets in here.
      if ((event->mask & FAN_OPEN_PERM) != 0 && !was_held_.exchange(true)) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(hold_ms);
        while (!is_stopping_ && std::chrono::steady_clock::now() < until) usleep(5000);
      }
      const fanotify_response allow = {event->fd, FAN_ALLOW};
      if (write(fd_, &allow, sizeof allow) < 0) {
        // The group is going away; that lets the open go on as well.
      }
      // Each event brings its own descriptor, which also identifies the open in the answer, so it
      // is closed only afterwards.
      if (event->fd >= 0) close(event->fd);
    }
  }
}
