// The read-ahead's locks as a type clang's thread-safety analysis checks:
// what each guards, who must hold it, where it is let go; the marks are
// empty for compilers without the analysis.
#pragma once

#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define KESTU_THREAD_ANNOTATION(attribute) __attribute__((attribute))
#else
#define KESTU_THREAD_ANNOTATION(attribute)
#endif

#define CAPABILITY(name) KESTU_THREAD_ANNOTATION(capability(name))
#define SCOPED_CAPABILITY KESTU_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(lock) KESTU_THREAD_ANNOTATION(guarded_by(lock))
#define PT_GUARDED_BY(lock) KESTU_THREAD_ANNOTATION(pt_guarded_by(lock))
#define RETURN_CAPABILITY(lock) KESTU_THREAD_ANNOTATION(lock_returned(lock))
#define REQUIRES(...) KESTU_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) KESTU_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) KESTU_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) KESTU_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))

// A mutex held for short spells: lock tries for it a moment before
// sleeping on it, since a thread put to sleep for one costs the holder a
// wake-up call and itself a switch, each longer than the spell.
class CAPABILITY("mutex") HostMutex {
 public:
  void lock() ACQUIRE() {
    constexpr int kTriesBeforeSleeping = 64;
    for (int i = 0; i < kTriesBeforeSleeping; ++i) {
      if (mutex_.try_lock()) return;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    mutex_.lock();
  }
  void unlock() RELEASE() { mutex_.unlock(); }

  // Lets the lock go until condition is notified (or wakes spuriously),
  // and holds it again on return, as std::condition_variable::wait does.
  void wait(std::condition_variable* condition) REQUIRES(this) {
    std::unique_lock<std::mutex> held(mutex_, std::adopt_lock);
    condition->wait(held);
    held.release();  // still held, by the caller
  }

 private:
  std::mutex mutex_;
};

// Holds a HostMutex for its scope.
class SCOPED_CAPABILITY HostLock {
 public:
  explicit HostLock(HostMutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~HostLock() RELEASE() { mutex_.unlock(); }
  HostLock(const HostLock&) = delete;
  HostLock& operator=(const HostLock&) = delete;

 private:
  HostMutex& mutex_;
};

// Lets a held HostMutex go for its scope, and holds it again at the end:
// a stretch where nothing it guards may be touched.
class SCOPED_CAPABILITY Unlocked {
 public:
  explicit Unlocked(HostMutex& mutex) RELEASE(mutex) : mutex_(mutex) { mutex_.unlock(); }
  ~Unlocked() RELEASE() { mutex_.lock(); }
  Unlocked(const Unlocked&) = delete;
  Unlocked& operator=(const Unlocked&) = delete;

 private:
  HostMutex& mutex_;
};
