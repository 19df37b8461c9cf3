// Holds up the opening of one directory for a while, as a slow disk would, so
// that a test can make a survey take long without changing what it reads: a
// fanotify permission mark on the directory makes whoever opens it wait
// until the hold lets the open go on. Marks need root.
#pragma once

#include <atomic>
#include <string>
#include <thread>

class HeldOpen {
 public:
  // Holds the first open of host_dir for hold_ms; later opens go on at once.
  HeldOpen(const std::string& host_dir, int hold_ms);
  ~HeldOpen();  // lets any open that waits go on
  HeldOpen(const HeldOpen&) = delete;
  HeldOpen& operator=(const HeldOpen&) = delete;

  // Empty when the mark is in place; otherwise why it is not.
  const std::string& error() const { return error_; }

  // Whether an open came and was held.
  bool was_held() const { return was_held_; }

 private:
  void answer_opens(int hold_ms);

  int fd_ = -1;
  std::string error_;
  std::atomic<bool> is_stopping_{false};
  std::atomic<bool> was_held_{false};
  std::thread thread_;
};
