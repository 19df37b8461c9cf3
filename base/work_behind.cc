// The thread behind the program: a piece at a time, taken in order under
// one lock, digested with the lock let go, then free to be filled again;
// a sync once there is no piece left.
#include "base/work_behind.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "base/base_calls.h"
#include "base/memory.h"
#include "base/process.h"

WorkBehind::~WorkBehind() {
  if (is_started_) {
    {
      const std::lock_guard<std::mutex> hold(mutex_);
      // Set under the lock so that the thread cannot miss it between testing its condition and
      // going to sleep. The thread returns only with no piece and no sync left, so the join waits
      // for both.
      is_ending_ = true;
    }
    changed_.notify_all();
    pthread_join(thread_, nullptr);
  }
  std::free(pieces_);
}

void WorkBehind::start() {
  pieces_ = static_cast<char*>(heap_reallocate(nullptr, kPieceCount * kPieceBytes));
  if (pieces_ == nullptr) return;
  for (std::size_t i = 0; i < kPieceCount; ++i) free_[i] = pieces_ + i * kPieceBytes;
  free_count_ = kPieceCount;
  // The signals the program handles are its own thread's to take.
  sigset_t previous_mask;
  // A new thread inherits its creator's mask, so the signals are blocked before pthread_create and
  // given back after it.
  block_handled_signals(&previous_mask);
  is_started_ = pthread_create(&thread_, nullptr, run, this) == 0;
  restore_signal_mask(previous_mask);
}

void WorkBehind::add(const char* data, std::size_t length) {
  if (!is_started_) {
    sha_.add(data, length);
    return;
  }
  while (length > 0) {
    // The lock is taken only when a new piece is needed; filling_ and filled_ are touched by the
    // program's side alone.
    if (filling_ == nullptr) {
      std::unique_lock<std::mutex> hold(mutex_);
      changed_.wait(hold, [this] { return free_count_ > 0; });
      filling_ = free_[--free_count_];
      filled_ = 0;
    }
    // With an empty piece, 300000 bytes split into 262144, handed over at once, and 37856 that
    // start the next piece.
    const std::size_t taken = std::min(length, kPieceBytes - filled_);
    std::memcpy(filling_ + filled_, data, taken);
    filled_ += taken;
    data += taken;
    length -= taken;
    if (filled_ == kPieceBytes) hand_over();
  }
}

void WorkBehind::hand_over() {
  {
    const std::lock_guard<std::mutex> hold(mutex_);
    // A ring: with first_handed_ 3 and two handed over, the slot is 5 % 4 = 1. It cannot overrun,
    // as there are only kPieceCount pieces.
    const std::size_t at = (first_handed_ + handed_count_++) % kPieceCount;
    handed_[at] = filling_;
    handed_lengths_[at] = filled_;
  }
  changed_.notify_all();
  filling_ = nullptr;
}

Sha256Digest WorkBehind::finish() {
  if (is_started_) {
    if (filling_ != nullptr) hand_over();
    std::unique_lock<std::mutex> hold(mutex_);
    // An empty queue is not enough: work() takes a piece off it before digesting, and is_busy_
    // covers that gap.
    changed_.wait(hold, [this] { return handed_count_ == 0 && !is_busy_; });
  }
  return sha_.finish();
}

void WorkBehind::sync(int handle) {
  if (!is_started_) return;
  {
    const std::lock_guard<std::mutex> hold(mutex_);
    sync_handle_ = handle;
  }
  changed_.notify_all();
}

void* WorkBehind::run(void* self) {
  static_cast<WorkBehind*>(self)->work();
  return nullptr;
}

void WorkBehind::work() {
  std::unique_lock<std::mutex> hold(mutex_);
  for (;;) {
    changed_.wait(hold, [this] { return handed_count_ > 0 || sync_handle_ >= 0 || is_ending_; });
    // Pieces go first, so a sync waits until the queue is empty.
    if (handed_count_ == 0 && sync_handle_ >= 0) {
      const int handle = sync_handle_;
      hold.unlock();
      base_calls.fsync(handle);
      hold.lock();
      sync_handle_ = -1;
      continue;
    }
    // No piece and no sync: only is_ending_ can have ended the wait.
    if (handed_count_ == 0) return;
    char* piece = handed_[first_handed_];
    const std::size_t length = handed_lengths_[first_handed_];
    first_handed_ = (first_handed_ + 1) % kPieceCount;
    --handed_count_;
    is_busy_ = true;
    hold.unlock();
    sha_.add(piece, length);
    hold.lock();
    is_busy_ = false;
    free_[free_count_++] = piece;
    changed_.notify_all();
  }
}
