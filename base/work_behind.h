// Work done by a thread of its own while the program goes on: a SHA-256 of
// bytes copied into pieces, which are handed over whole and digested there
// in order, and then a file's sync to disk. The program waits only where
// every piece is handed over and none is digested yet.
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "base/sha256.h"

class WorkBehind {
 public:
  static constexpr std::size_t kPieceBytes = 256 * 1024;
  static constexpr std::size_t kPieceCount = 4;

  WorkBehind() = default;
  ~WorkBehind();  // once the sync asked for is done
  WorkBehind(const WorkBehind&) = delete;
  WorkBehind& operator=(const WorkBehind&) = delete;

  // Starts the thread, with the handled signals blocked in it. Without it
  // (its memory or the thread refused) the bytes are digested where they
  // are added.
  void start();

  // Adds length bytes of data to what is digested.
  void add(const char* data, std::size_t length);

  // The digest of everything added, once it is all digested; nothing more
  // is added afterwards.
  Sha256Digest finish();

  // Flushes the file open as handle to disk behind the program (as
  // base_calls.fsync does), so that the program's own sync of it, made
  // later, has less to wait for; without the thread it does nothing. Its
  // failure is the later sync's to tell.
  void sync(int handle);

 private:
  static void* run(void* self);
  void work();
  void hand_over();

  Sha256 sha_;  // the thread's while it runs, the program's before and after
  std::mutex mutex_;
  std::condition_variable changed_;  // a piece handed over or freed, or the end asked
  char* pieces_ = nullptr;           // kPieceCount pieces in one block
  char* free_[kPieceCount] = {};     // the pieces neither filled nor handed over
  std::size_t free_count_ = 0;
  char* handed_[kPieceCount] = {};   // handed over, first first
  std::size_t handed_lengths_[kPieceCount] = {};
  std::size_t first_handed_ = 0;
  std::size_t handed_count_ = 0;
  bool is_busy_ = false;    // the thread digests a piece it took
  bool is_ending_ = false;
  int sync_handle_ = -1;  // the file to sync once the pieces are digested; -1 for none
  char* filling_ = nullptr;  // the program's piece being filled
  std::size_t filled_ = 0;
  pthread_t thread_{};
  bool is_started_ = false;
};
