// The read-ahead: workers read the directories the survey will search,
// depth first close to it, and publish each read in the record of its
// directory, where the survey's thread takes it. A worker goes on with the
// first subdirectory of its read and puts the others in the pool, the last
// queued on top, in one batch under the pool's lock. The survey, while it
// waits for a read under way, reads what lies after it and shares in the
// lookups of a large read. Short of memory or descriptors, the read-ahead
// gives back all it holds and the survey reads alone.
//
// Sections: the workers and their growth; the work of a worker; a read and
// its publication; the survey's side; the lookups shared.
#include "dos/host/read_ahead.h"

#include <fcntl.h>
#include <link.h>
#include <linux/futex.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "base/process.h"
#include "dos/host_calls.h"

namespace {

// What listings read ahead and not yet served may hold in all, unless the
// survey holds more itself: the workers wait beyond it, so they never run far
// ahead of the survey. Held listings are what a survey's tree pass ends with
// anyway, so read-ahead within their size never raises its peak, however
// large the drive.
constexpr std::size_t kLeastBytesAhead = 16 * 1024 * 1024;

// The stack a worker's reads need: little (some 10 KiB, sanitized), with
// room to spare; a thread sanitizer asks for no less. The thread library
// keeps each thread's own data at the top of its stack as well (the
// variables of each thread, its descriptor), and refuses a stack too small
// for them.
constexpr std::size_t kReadStackBytes = 128 * 1024;
constexpr std::size_t kThreadDescriptorBytes = 16 * 1024;
constexpr std::size_t kMostWorkerStackBytes = 64 * 1024 * 1024;

// The thread variables of the program and of the libraries it loaded
// (a sanitizer's are large).
std::size_t thread_variable_bytes() {
  std::size_t bytes = 0;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* total) {
        for (std::size_t i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& segment = info->dlpi_phdr[i];
          if (segment.p_type == PT_TLS)
            *static_cast<std::size_t*>(total) += segment.p_memsz + segment.p_align;
        }
        return 0;
      },
      &bytes);
  return bytes;
}

// What a worker's stack is first asked for, in whole pages.
std::size_t least_worker_stack_bytes() {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t bytes = kReadStackBytes + kThreadDescriptorBytes + thread_variable_bytes();
  return (bytes + page - 1) / page * page;
}

// Whether the memory the process may map is limited (ulimit -v, -d).
bool is_memory_limited() {
  for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    rlimit limit{};
    if (getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) return true;
  }
  return false;
}

std::size_t guard_bytes() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

// A worker's stack with a guard page below it, mapped here rather than by
// the thread library, which keeps the stacks of threads that ended mapped
// for the threads to come; null when refused.
void* map_stack(std::size_t stack_bytes) {
  void* pages = mmap(nullptr, guard_bytes() + stack_bytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (pages == MAP_FAILED) return nullptr;
  if (mprotect(pages, guard_bytes(), PROT_NONE) != 0) {
    munmap(pages, guard_bytes() + stack_bytes);
    return nullptr;
  }
  return pages;
}

// A read of a directory that takes less than this never waited on a disk:
// one read from a disk takes longer, and a directory in the cache of a few
// hundred entries takes no longer.
constexpr std::int64_t kLeastWaitingRead = 200 * 1000;  // nanoseconds

// Whether reads wait on the disk is looked at once in this many samples:
// where one in kWaitingShare of them waited, reads wait on it.
constexpr std::uint32_t kSamplesPerLook = 8;
constexpr std::uint32_t kWaitingShare = 8;
constexpr std::uint64_t kWaitedSample = std::uint64_t{1} << 32;

// What the survey's listings may grow by before the bound on what is ahead
// is told to the workers again: the bound is read by every reader before
// every read, and written seldom.
constexpr std::size_t kHeldBytesStep = 1024 * 1024;

// How long the survey's thread looks at a read under way before it sleeps
// on it: most reads of a warm cache end sooner than a thread falls asleep
// and is woken.
constexpr int kLooksBeforeSleeping = 512;

void pause_a_moment() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

void futex_wait(std::atomic<std::uint32_t>* word, std::uint32_t value) {
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAIT_PRIVATE, value, nullptr,
          nullptr, 0);
}

void futex_wake(std::atomic<std::uint32_t>* word, int count = 1) {
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAKE_PRIVATE, count, nullptr,
          nullptr, 0);
}

void futex_wake_all(std::atomic<std::uint32_t>* word) { futex_wake(word, INT_MAX); }

// The blocks read from storage for this thread when it last looked; -1
// before its first look on a thread that may have read some already.
thread_local long blocks_seen = -1;
// Reads of this thread, one in DiskWatch::kReadsPerSample of them watched.
thread_local unsigned reads_seen = 0;

std::int64_t nanoseconds_now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 * 1000 * 1000 + now.tv_nsec;
}

// A worker's buffers that one large directory grew are given back after it,
// as a reader's are.
void trim_directory(HostDirectory* directory) {
  constexpr std::size_t kBytesKept = 1024 * 1024;
  if (directory->entries.capacity_bytes() > kBytesKept ||
      directory->subdirectories.capacity_bytes() > kBytesKept ||
      directory->subdirectory_names.capacity_bytes() > kBytesKept ||
      directory->subdirectory_facts.capacity_bytes() > kBytesKept ||
      directory->file_facts.capacity_bytes() > kBytesKept)
    *directory = HostDirectory{};
}

}  // namespace

ReadAhead::ReadAhead(LocalClock* clock, HostDirectoryReader* survey_reader)
    : clock_(clock), survey_reader_(survey_reader) {}

ReadAhead::~ReadAhead() { stop_workers(); }

// ---- The workers and their growth ----

bool ReadAhead::start(WorkerCount worker_count, std::size_t descriptors_lent, int root_fd,
                      const HostDirectoryRules& drive_rules) {
  // Under a limit on memory the survey reads alone. Threads that give way
  // still leave pages behind (the slabs a listing they read pins, their
  // share of the heap), which a survey that one thread completes within
  // the limit may then lack.
  if (is_memory_limited()) return false;
  const std::size_t first = std::min(worker_count.first, descriptors_lent / 2);
  const std::size_t most =
      std::min(std::max(worker_count.first, worker_count.most), descriptors_lent / 2);
  const HostLock hold(growth_mutex_);
  if (most <= 1 || !workers_.reserve(most - 1)) return false;
  root_fd_ = root_fd;
  drive_ = drive_rules.drive;
  are_dot_names_hidden_ = drive_rules.are_dot_names_hidden;
  with_host_facts_ = drive_rules.with_host_facts;
  most_ahead_descriptors_ = descriptors_lent - most;
  most_workers_ = most - 1;
  most_bytes_ahead_.store(kLeastBytesAhead, std::memory_order_relaxed);
  // A worker's heap keeps what is freed in it, out of the survey's reach;
  // large blocks mapped alone go back to the system instead. Left to itself
  // the allocator raises that bound after each such block it frees.
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLeastBytesMappedAlone));
  worker_stack_bytes_ = least_worker_stack_bytes();
  is_running_ = true;
  while (workers_.size() + 1 < first && add_worker()) {
  }
  return true;
}

// One more worker, with the handled signals blocked: they are the main
// thread's alone, as their handlers touch its terminal and question state,
// and the worker inherits the mask. False when none may be added, or its
// memory, stack or thread is refused, after which none is.
bool ReadAhead::add_worker() {
  if (workers_.size() >= most_workers_ || is_stopping_.load(std::memory_order_relaxed))
    return false;
  sigset_t previous_mask;
  block_handled_signals(&previous_mask);
  const bool is_added = start_worker();
  pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
  if (!is_added) most_workers_ = workers_.size();
  return is_added;
}

// Starts one more worker, its stack as large as worker_stack_bytes_ or,
// where the thread library refuses one that small, larger (and so the
// next one's); false when it cannot.
bool ReadAhead::start_worker() {
  Worker* worker = new (std::nothrow) Worker(this);
  if (worker == nullptr) return false;
  for (; worker_stack_bytes_ <= kMostWorkerStackBytes; worker_stack_bytes_ *= 2) {
    worker->stack = map_stack(worker_stack_bytes_);
    if (worker->stack == nullptr) break;
    pthread_attr_t attributes;
    int error = pthread_attr_init(&attributes);
    if (error == 0) {
      error = pthread_attr_setstack(&attributes, static_cast<char*>(worker->stack) + guard_bytes(),
                                    worker_stack_bytes_);
      // Counted before it runs: it may go to sleep at once, as one of them.
      worker_count_.fetch_add(1, std::memory_order_relaxed);
      if (error == 0) error = pthread_create(&worker->thread, &attributes, run_worker, worker);
      if (error != 0) worker_count_.fetch_sub(1, std::memory_order_relaxed);
      pthread_attr_destroy(&attributes);
    }
    if (error == 0) {
      worker->stack_bytes = worker_stack_bytes_;
      (void)workers_.push_back(worker);  // room was made for the most
      return true;
    }
    munmap(worker->stack, guard_bytes() + worker_stack_bytes_);
    worker->stack = nullptr;
    if (error != EINVAL) break;
  }
  delete worker;
  return false;
}

void ReadAhead::note_read(const DiskWatch& watch, bool has_waited) {
  if (!watch.is_watching()) return;
  // The survey's thread starts the first reader where there is none; the
  // workers add the others, each for work of its own that waits.
  note_sample(has_waited, worker_count_.load(std::memory_order_relaxed) == 0 ? 1 : 0);
}

// A read was watched. Where one in kWaitingShare of the last kSamplesPerLook
// samples waited on the disk, reads wait on it: one more reader for every
// sample that waited keeps more reads in flight, while no reader sits idle,
// for as much work as waits in the pool for a reader, no more. A disk the
// cache holds but for a few blocks leaves them as they started.
void ReadAhead::note_sample(bool has_waited, std::size_t spare_work) {
  const std::uint64_t added = 1 + (has_waited ? kWaitedSample : 0);
  const std::uint64_t seen = samples_.fetch_add(added, std::memory_order_acq_rel) + added;
  const auto watched = static_cast<std::uint32_t>(seen);
  // The sample that makes up a look looks; those that come meanwhile count
  // towards the next one.
  if (watched < kSamplesPerLook || static_cast<std::uint32_t>(seen - added) >= kSamplesPerLook)
    return;
  samples_.fetch_sub(seen, std::memory_order_acq_rel);
  const auto waited = static_cast<std::uint32_t>(seen >> 32);
  const bool do_reads_wait = waited * kWaitingShare >= watched;
  do_reads_wait_.store(do_reads_wait, std::memory_order_relaxed);
  if (!do_reads_wait || spare_work == 0 || sleepers_.load(std::memory_order_relaxed) > 0) return;
  const HostLock hold(growth_mutex_);
  for (std::size_t added_workers = 0; added_workers < std::min<std::size_t>(waited, spare_work);
       ++added_workers)
    if (!add_worker()) break;
}

DiskWatch::DiskWatch(bool may_watch) : start_nanoseconds_(-1) {
  if (may_watch && reads_seen++ % kReadsPerSample == 0) start_nanoseconds_ = nanoseconds_now();
}

bool DiskWatch::has_waited() const {
  if (start_nanoseconds_ < 0 || nanoseconds_now() - start_nanoseconds_ < kLeastWaitingRead)
    return false;
  // The thread's first slow read only tells how much was read for it
  // before, unless it is a worker, which has read nothing before.
  const long blocks = host_calls.blocks_read_for_thread();
  const bool has_read_disk = blocks_seen >= 0 && blocks > blocks_seen;
  blocks_seen = blocks;
  return has_read_disk;
}

void ReadAhead::stop_workers() {
  HostArray<Worker*> stopping;
  {
    const HostLock hold(growth_mutex_);
    is_stopping_.store(true, std::memory_order_relaxed);  // and so no worker is added from here on
    stopping = std::move(workers_);
  }
  {
    // Under the lock, so that no worker misses it between its look and its wait.
    const HostLock hold(pool_mutex_);
    work_ready_.notify_all();
  }
  for (std::size_t i = 0; i < stopping.size(); ++i) {
    Worker* worker = stopping[i];
    pthread_join(worker->thread, nullptr);
    // What the worker had queued for itself is out of the work.
    if (worker->next != nullptr) release_hold(worker->next->family);
    munmap(worker->stack, guard_bytes() + worker->stack_bytes);
    delete worker;
  }
  worker_count_.store(0, std::memory_order_relaxed);
  // From here on no thread but the survey's touches the work.
  HostArray<AheadDir*> pool;
  {
    const HostLock hold(pool_mutex_);
    pool = std::move(pool_);
    pool_size_.store(0, std::memory_order_relaxed);
  }
  for (std::size_t i = 0; i < pool.size(); ++i) release_hold(pool[i]->family);
}

// The survey reads alone from here on, as with one worker.
void ReadAhead::stop_for_good() {
  stop_workers();
  is_running_ = false;
  most_ahead_descriptors_ = 0;
  malloc_trim(0);
}

void* ReadAhead::run_worker(void* worker) {
  Worker* self = static_cast<Worker*>(worker);
  blocks_seen = 0;  // a thread of its own: nothing was read for it before
  self->host->work(self);
  return nullptr;
}

// ---- The work of a worker ----

void ReadAhead::work(Worker* worker) {
  const Reading reading{&worker->reader, &worker->directory, &worker->slabs,
                        &worker->family_slabs, &worker->chosen};
  bool holds_buffers = false;
  while (AheadDir* dir = next_work(worker, &holds_buffers)) {
    AheadFamily* family = dir->family;
    std::uint8_t waiting = kAheadWaiting;
    // Taken by the survey's thread meanwhile, it is out of the work.
    if (dir->state.compare_exchange_strong(waiting, kAheadReading, std::memory_order_acquire,
                                           std::memory_order_relaxed)) {
      read_ahead(dir, reading, &worker->next);
      holds_buffers = true;
      trim_directory(&worker->directory);
    }
    release_hold(family);  // its place in the work
  }
}

// The next directory for the worker: the first subdirectory of the one it
// read last, else the one queued last in the pool. Waits while there is no
// room ahead, helps with the lookups on offer, and sleeps while there is
// nothing to take. Null once the workers stop.
AheadDir* ReadAhead::next_work(Worker* worker, bool* holds_buffers) {
  for (;;) {
    if (is_stopping_.load(std::memory_order_relaxed)) return nullptr;
    if (has_lookups_.load(std::memory_order_relaxed) && help_with_lookups()) continue;
    if (!has_room_ahead()) {
      wait_for_room();
      continue;
    }
    if (worker->next != nullptr) return std::exchange(worker->next, nullptr);
    bool is_out_of_work = false;
    {
      const HostLock hold(pool_mutex_);
      if (AheadDir* dir = take_from_pool()) return dir;
      if (is_stopping_.load(std::memory_order_relaxed) || has_lookups_to_share()) continue;
      if (*holds_buffers && is_out_of_work_) {
        is_out_of_work = true;
      } else {
        // The last worker to run out of work with the pool empty wakes the
        // others to give back their buffers.
        if (sleepers_.fetch_add(1, std::memory_order_relaxed) + 1 ==
                worker_count_.load(std::memory_order_relaxed) &&
            !is_out_of_work_) {
          is_out_of_work_ = true;
          work_ready_.notify_all();
        }
        pool_mutex_.wait(&work_ready_);
        sleepers_.fetch_sub(1, std::memory_order_relaxed);
      }
    }
    if (is_out_of_work) {
      *holds_buffers = false;
      give_back_buffers_of(worker);
    }
  }
}

// Out of work, perhaps for good: nothing is queued, and no worker reads
// what could queue more. What the worker holds would only add to what the
// survey needs from here on. Its heap keeps freed pages unless trimmed, and
// no other thread would ever reuse them. A worker merely waiting for the
// next directory near the survey keeps its buffers: giving them back and
// growing them again at every pause would cost more than the reads.
void ReadAhead::give_back_buffers_of(Worker* worker) {
  give_back_buffers(&worker->reader);
  worker->directory = HostDirectory{};
  worker->slabs.let_go();
  worker->family_slabs.let_go();
  worker->chosen = HostArray<std::uint32_t>{};
  // One trim at a time: it covers every thread's heap, and the first one
  // may be what sets the allocator up (where a sanitizer's took its place),
  // which two threads at once would race through.
  if (trim_mutex_.try_lock()) {
    malloc_trim(0);
    trim_mutex_.unlock();
  }
}

// The last directory in the pool, the one queued most recently and so
// closest to the survey; null when it is empty.
AheadDir* ReadAhead::take_from_pool() {
  if (pool_.empty()) return nullptr;
  AheadDir* dir = pool_.back();
  pool_.truncate(pool_.size() - 1);
  pool_size_.store(pool_.size(), std::memory_order_relaxed);
  return dir;
}

// Puts the family's directories from first on in the pool, the first of
// them on top, and wakes as many sleeping workers as there are directories
// for them, no more: the others would only queue up for the lock and sleep
// again.
void ReadAhead::queue_in_pool(AheadFamily* family, std::uint32_t first) {
  std::uint32_t unqueued = family->dir_count;  // the ones from here down are in the pool
  {
    const HostLock hold(pool_mutex_);
    while (unqueued > first && pool_.push_back(&family->dirs[unqueued - 1])) --unqueued;
    pool_size_.store(pool_.size(), std::memory_order_relaxed);
    const std::uint32_t pushed = family->dir_count - unqueued;
    if (pushed > 0) is_out_of_work_ = false;
    const std::uint32_t sleepers = sleepers_.load(std::memory_order_relaxed);
    if (sleepers > 0 && pushed >= sleepers)
      work_ready_.notify_all();
    else
      for (std::uint32_t i = 0; i < pushed && i < sleepers; ++i) work_ready_.notify_one();
  }
  // Those that found no room are out of the work.
  if (unqueued > first) release_hold(family, unqueued - first);
}

bool ReadAhead::has_room_ahead() const {
  return bytes_ahead_.load(std::memory_order_seq_cst) <
         most_bytes_ahead_.load(std::memory_order_relaxed);
}

// Whether the survey has taken enough of what is ahead for the workers
// waiting for room to go on: an eighth of the bound, so that they are not
// all woken for every directory it takes.
bool ReadAhead::has_room_to_wake() const {
  const std::size_t most = most_bytes_ahead_.load(std::memory_order_relaxed);
  return bytes_ahead_.load(std::memory_order_seq_cst) < most - most / 8;
}

// Sleeps until the survey has taken enough of what is ahead, or the
// workers stop.
void ReadAhead::wait_for_room() {
  const HostLock hold(pool_mutex_);
  is_room_wanted_.store(true, std::memory_order_seq_cst);
  while (!has_room_to_wake() && !is_stopping_.load(std::memory_order_relaxed)) {
    pool_mutex_.wait(&work_ready_);
  }
}

// ---- A read and its publication ----

// Reads dir, which this thread took from the work, and publishes what it
// found; its subdirectories are queued in work, the thread's own, or
// where it has none, in the pool. A worker keeps the small listing in its
// slabs, a large one as the block it was read into; the survey's thread in
// its own heap, where the survey's allocations reuse it.
void ReadAhead::read_ahead(AheadDir* dir, const Reading& reading, AheadDir** next) {
  AheadFamily* family = dir->family;
  const HostDirectoryRules rules{drive_,         true, dir->write_time, dir->write_date,
                                 are_dot_names_hidden_, with_host_facts_};
  const DiskWatch watch(true);
  const int fd = open_subdirectory(family->fd, host_name_of(*dir), drive_);
  ReadOutcome outcome =
      fd < 0 ? ReadOutcome::kUnreadable
             : read_host_directory(fd, rules, reading.reader, reading.directory);
  // A read that is not whole is the survey's to make again, and to tell:
  // workers never write to standard error.
  if (outcome == ReadOutcome::kRead && reading.directory->refused_error != 0)
    outcome = ReadOutcome::kUnreadable;
  const bool has_waited = watch.has_waited();
  finish_unread(family);  // opened: its parent's descriptor is no longer needed for it
  const bool is_kept = outcome == ReadOutcome::kRead && keep_read(dir, reading, fd);
  if (outcome != ReadOutcome::kRead && fd >= 0) close(fd);
  AheadFamily* children = is_kept ? dir->children : nullptr;
  publish(dir, is_kept ? kAheadRead : kAheadFailed);
  // From here on dir is the survey's; the children's places in the work
  // were counted in their family's holds when it was made. The first one
  // is the next one read, depth first as the survey goes.
  const std::uint32_t queued = children != nullptr ? children->dir_count : 0;
  if (queued > 0 && next != nullptr) *next = &children->dirs[0];
  if (queued > (next != nullptr ? 1 : 0)) queue_in_pool(children, next != nullptr ? 1 : 0);
  if (watch.is_watching()) {
    // Work no reader has taken yet, beyond what the next one to look takes.
    const std::size_t pooled = pool_size_.load(std::memory_order_relaxed);
    note_sample(has_waited, pooled > 1 ? pooled - 1 : 0);
  }
}

// Keeps what the read of dir found in dir, for the survey: its entries, and
// the family of its subdirectories, those it will search queued and opened
// from fd, which the family then keeps; else fd is closed. False when the
// memory is refused.
bool ReadAhead::keep_read(AheadDir* dir, const Reading& reading, int fd) {
  HostDirectory& directory = *reading.directory;
  AheadFamily* children =
      directory.subdirectories.empty() ? nullptr : children_of_read(reading, fd);
  if (children == nullptr || !children->is_fd_owned) close(fd);
  if (children == nullptr && !directory.subdirectories.empty()) return false;
  const std::size_t entry_count = directory.entries.size();
  const ListedEntry* entries = nullptr;
  const char* file_facts = nullptr;
  bool is_in_slab = false;
  if (reading.slabs != nullptr &&
      ListingSlabs::is_kept_in_slab(entry_count, directory.file_facts.size())) {
    // The files' facts, where kept, lie right after the entries.
    entries = reading.slabs->keep(directory.entries.data(), entry_count,
                                  directory.file_facts.data(), directory.file_facts.size());
    if (entries != nullptr && !directory.file_facts.empty())
      file_facts = reinterpret_cast<const char*>(entries + entry_count);
    directory.file_facts.clear();
    is_in_slab = true;
  } else {
    entries = directory.entries.release();
    if (!directory.file_facts.empty()) {
      file_facts = directory.file_facts.release();
      if (file_facts == nullptr) {
        std::free(const_cast<ListedEntry*>(entries));
        entries = nullptr;
      }
    }
  }
  if (entries == nullptr && entry_count > 0) {
    if (children != nullptr) {
      if (children->is_fd_owned) {
        close(children->fd);
        ahead_descriptors_.fetch_sub(1, std::memory_order_relaxed);
      }
      free_family(children);
    }
    return false;
  }
  dir->entries = entries;
  dir->entry_count = static_cast<std::uint32_t>(entry_count);
  dir->is_in_slab = is_in_slab;
  dir->file_facts = file_facts;
  dir->children = children;
  bytes_ahead_.fetch_add(entry_count * sizeof(ListedEntry) +
                             (children != nullptr ? children->bytes : 0),
                         std::memory_order_relaxed);
  return true;
}

// The family of the subdirectories a read found, with those the survey
// searches queued, and fd kept for them, where a descriptor may be kept.
// Null when the memory is refused.
AheadFamily* ReadAhead::children_of_read(const Reading& reading, int fd) {
  const ReadView read = view_of(*reading.directory);
  HostArray<std::uint32_t>& chosen = *reading.chosen;
  chosen.clear();
  bool is_fd_kept = ahead_descriptors_.fetch_add(1, std::memory_order_relaxed) <
                    most_ahead_descriptors_;
  for (std::uint32_t i = 0; is_fd_kept && i < read.subdirectory_count; ++i)
    if (!is_hidden_from_survey(read.host_name_of(i), are_dot_names_hidden_) && !chosen.push_back(i)) {
      chosen.clear();  // none queued, rather than some the survey cannot tell
      break;
    }
  AheadFamily* family = make_family(read, chosen.data(), chosen.size(), true, reading.family_slabs);
  is_fd_kept = is_fd_kept && family != nullptr && family->dir_count > 0;
  if (!is_fd_kept) {
    ahead_descriptors_.fetch_sub(1, std::memory_order_relaxed);
    return family;
  }
  family->fd = fd;
  family->is_fd_owned = true;
  return family;
}

// Hands dir's read over: what it found is the survey's from here on, and
// the survey's thread is woken if it sleeps waiting for it.
void ReadAhead::publish(AheadDir* dir, std::uint8_t outcome) {
  dir->state.store(outcome, std::memory_order_seq_cst);
  if (awaited_.load(std::memory_order_seq_cst) != dir) return;
  survey_turn_.fetch_add(1, std::memory_order_seq_cst);
  if (is_survey_asleep_.load(std::memory_order_seq_cst)) futex_wake(&survey_turn_);
}

// One directory of family fewer may be opened from its descriptor: read,
// claimed or dropped. The last one closes it.
void ReadAhead::finish_unread(AheadFamily* family) {
  if (family->unread.fetch_sub(1, std::memory_order_acq_rel) != 1 || !family->is_fd_owned) return;
  close(family->fd);
  ahead_descriptors_.fetch_sub(1, std::memory_order_relaxed);
}

void ReadAhead::release_hold(AheadFamily* family, std::uint32_t holds) {
  if (family->holds.fetch_sub(holds, std::memory_order_acq_rel) == holds) free_family(family);
}

// ---- The survey's side ----

AheadDir* ReadAhead::claim(AheadDir* queued) {
  std::uint8_t state = kAheadWaiting;
  if (queued->state.compare_exchange_strong(state, kAheadClaimed, std::memory_order_acquire)) {
    finish_unread(queued->family);
    release_hold(queued->family);
    return nullptr;
  }
  if (state == kAheadReading) {
    wait_for(queued);
    state = queued->state.load(std::memory_order_acquire);
  }
  if (state == kAheadRead) return queued;
  release_hold(queued->family);  // failed: the survey reads it, and says why
  return nullptr;
}

void ReadAhead::let_go_of(AheadDir* read) {
  note_less_ahead(read->entry_count * sizeof(ListedEntry) +
                  (read->children != nullptr ? read->children->bytes : 0));
  if (read->children != nullptr) release_hold(read->children);
  release_hold(read->family);
}

// Gives back the directory and all that was read ahead below it, one
// family at a time: no memory is asked for, and the stack does not grow
// with the depth read.
void ReadAhead::drop(AheadDir* queued) {
  AheadFamily* dropping = nullptr;  // families whose directories are still to drop
  drop_one(queued, &dropping);
  while (dropping != nullptr) {
    AheadFamily* family = std::exchange(dropping, dropping->next_dropped);
    for (std::uint32_t i = 0; i < family->dir_count; ++i) drop_one(&family->dirs[i], &dropping);
    release_hold(family);  // the one its read had
  }
}

// Drops dir, chaining the family of its read, if there is one, to those
// still to drop.
void ReadAhead::drop_one(AheadDir* dir, AheadFamily** dropping) {
  settle(dir);
  if (dir->state.load(std::memory_order_acquire) == kAheadRead) {
    note_less_ahead(dir->entry_count * sizeof(ListedEntry) +
                    (dir->children != nullptr ? dir->children->bytes : 0));
    free_entries(*dir);
    if (dir->children != nullptr) {
      dir->children->next_dropped = *dropping;
      *dropping = dir->children;
    }
  }
  release_hold(dir->family);
}

// Makes sure no thread takes dir from here on: claimed where it waits, or
// waited for where it is being read.
void ReadAhead::settle(AheadDir* dir) {
  std::uint8_t state = kAheadWaiting;
  if (dir->state.compare_exchange_strong(state, kAheadClaimed, std::memory_order_acquire)) {
    finish_unread(dir->family);
    return;
  }
  if (state == kAheadReading) wait_for(dir);
}

AheadFamily* ReadAhead::family_of(const HostDirectory& directory, const std::uint32_t* chosen,
                                  std::size_t chosen_count, int path_fd) {
  if (!is_running_ || chosen_count == 0) return nullptr;
  const bool is_root = path_fd == root_fd_;
  if (!is_root && ahead_descriptors_.fetch_add(1, std::memory_order_relaxed) >=
                      most_ahead_descriptors_) {
    ahead_descriptors_.fetch_sub(1, std::memory_order_relaxed);
    return nullptr;
  }
  const int fd = is_root ? root_fd_ : fcntl(path_fd, F_DUPFD_CLOEXEC, 0);
  AheadFamily* family =
      fd < 0 ? nullptr
             : make_family(view_of(directory), chosen, chosen_count, false, &survey_family_slabs_);
  if (family == nullptr) {
    if (!is_root) {
      if (fd >= 0) close(fd);
      ahead_descriptors_.fetch_sub(1, std::memory_order_relaxed);
    }
    return nullptr;
  }
  family->fd = fd;
  family->is_fd_owned = !is_root;
  return family;
}

void ReadAhead::queue(AheadFamily* family) { queue_in_pool(family, 0); }

void ReadAhead::note_held_bytes(std::size_t bytes_held) {
  const bool is_step = bytes_held / kHeldBytesStep != bytes_held_ / kHeldBytesStep;
  bytes_held_ = bytes_held;
  if (!is_step) return;
  most_bytes_ahead_.store(std::max(kLeastBytesAhead, bytes_held), std::memory_order_seq_cst);
  note_less_ahead(0);
}

// What is ahead shrank by bytes: the workers waiting for room are woken
// once there is room.
void ReadAhead::note_less_ahead(std::size_t bytes) {
  if (bytes > 0) bytes_ahead_.fetch_sub(bytes, std::memory_order_seq_cst);
  if (!is_room_wanted_.load(std::memory_order_seq_cst) || !has_room_to_wake()) return;
  const HostLock hold(pool_mutex_);
  is_room_wanted_.store(false, std::memory_order_relaxed);
  work_ready_.notify_all();
}

// Waits, on the survey's thread, until dir is read: reading meanwhile what
// lies after it, unless reads wait on the disk, where more workers read
// instead, and where it would come back to dir long after that was read;
// sharing in the lookups of a large read; asleep where there is neither.
void ReadAhead::wait_for(AheadDir* dir) {
  for (int looks = 0; dir->state.load(std::memory_order_acquire) == kAheadReading; ++looks) {
    if (has_lookups_.load(std::memory_order_relaxed) && help_with_lookups()) continue;
    if (help_while_waiting(dir)) continue;
    if (looks < kLooksBeforeSleeping) {
      pause_a_moment();
      continue;
    }
    awaited_.store(dir, std::memory_order_seq_cst);
    const std::uint32_t turn = survey_turn_.load(std::memory_order_seq_cst);
    if (dir->state.load(std::memory_order_seq_cst) == kAheadReading &&
        !has_lookups_.load(std::memory_order_seq_cst)) {
      is_survey_asleep_.store(true, std::memory_order_seq_cst);
      if (survey_turn_.load(std::memory_order_seq_cst) == turn) futex_wait(&survey_turn_, turn);
      is_survey_asleep_.store(false, std::memory_order_relaxed);
    }
    awaited_.store(nullptr, std::memory_order_relaxed);
    looks = 0;
  }
}

// Reads, on the survey's thread, the next directory after dir in its family
// that no one has taken, or else one from the pool; false when there is
// neither, or reads wait on the disk.
bool ReadAhead::help_while_waiting(AheadDir* dir) {
  if (do_reads_wait_.load(std::memory_order_relaxed) || !has_room_ahead()) return false;
  const Reading reading{survey_reader_, &survey_directory_, nullptr, &survey_family_slabs_,
                        &survey_chosen_};
  AheadFamily* family = dir->family;
  const auto at = static_cast<std::uint32_t>(dir - family->dirs);
  for (std::uint32_t i = std::max(family->looked_at, at + 1); i < family->dir_count; ++i) {
    AheadDir* next = &family->dirs[i];
    std::uint8_t waiting = kAheadWaiting;
    if (next->state.load(std::memory_order_relaxed) != kAheadWaiting ||
        !next->state.compare_exchange_strong(waiting, kAheadReading, std::memory_order_acquire,
                                             std::memory_order_relaxed))
      continue;
    family->looked_at = i + 1;
    read_ahead(next, reading, nullptr);
    return true;
  }
  family->looked_at = family->dir_count;
  if (pool_size_.load(std::memory_order_relaxed) == 0) return false;
  AheadDir* taken = nullptr;
  {
    const HostLock hold(pool_mutex_);
    taken = take_from_pool();
  }
  if (taken == nullptr) return false;
  AheadFamily* taken_family = taken->family;
  std::uint8_t waiting = kAheadWaiting;
  if (taken->state.compare_exchange_strong(waiting, kAheadReading, std::memory_order_acquire,
                                           std::memory_order_relaxed))
    read_ahead(taken, reading, nullptr);
  release_hold(taken_family);  // its place in the work
  return true;
}

// ---- The lookups shared ----

void ReadAhead::offer(SharedLookups* lookups) {
  {
    const HostLock hold(pool_mutex_);
    // One on offer at a time: this read goes alone, as it does without workers.
    if (worker_count_.load(std::memory_order_relaxed) == 0 || shared_lookups_ != nullptr) return;
    shared_lookups_ = lookups;
    has_lookups_.store(true, std::memory_order_seq_cst);
    if (sleepers_.load(std::memory_order_relaxed) > 0) work_ready_.notify_all();
  }
  if (awaited_.load(std::memory_order_seq_cst) == nullptr) return;
  survey_turn_.fetch_add(1, std::memory_order_seq_cst);
  if (is_survey_asleep_.load(std::memory_order_seq_cst)) futex_wake(&survey_turn_);
}

void ReadAhead::withdraw(SharedLookups* lookups) {
  {
    const HostLock hold(pool_mutex_);
    if (shared_lookups_ != lookups) return;  // never on offer: no one helped
    shared_lookups_ = nullptr;
    has_lookups_.store(false, std::memory_order_relaxed);
  }
  // No thread joins from here on; those at work finish a turn each, most
  // within a few hundred lookups' time. The reader sleeps for the last of
  // them only after a while, and is woken only where it sleeps.
  for (int looks = 0; looks < kLooksBeforeSleeping; ++looks) {
    if (lookups->helpers.load(std::memory_order_acquire) == 0) return;
    pause_a_moment();
  }
  // Another reader, whose lookups went on offer once these were withdrawn,
  // may sleep here at the same time.
  lookups_readers_asleep_.fetch_add(1, std::memory_order_seq_cst);
  for (;;) {
    const std::uint32_t turn = lookups_turn_.load(std::memory_order_seq_cst);
    if (lookups->helpers.load(std::memory_order_seq_cst) == 0) break;
    futex_wait(&lookups_turn_, turn);
  }
  lookups_readers_asleep_.fetch_sub(1, std::memory_order_relaxed);
}

bool ReadAhead::has_lookups_to_share() const {
  return shared_lookups_ != nullptr &&
         shared_lookups_->next.load(std::memory_order_relaxed) < shared_lookups_->count;
}

// Takes lookups of the large read on offer, without the lock, until none
// is left; false when there were none to take.
bool ReadAhead::help_with_lookups() {
  SharedLookups* lookups = nullptr;
  {
    const HostLock hold(pool_mutex_);
    if (!has_lookups_to_share()) {
      // Taken up already: no thread need look again until the next offer.
      has_lookups_.store(false, std::memory_order_relaxed);
      return false;
    }
    lookups = shared_lookups_;
    lookups->helpers.fetch_add(1, std::memory_order_relaxed);
  }
  take_shared_lookups(lookups, clock_);
  // Its reader waits for this before it withdraws them, and may sleep on
  // it: on a word of the read-ahead's, since the lookups may be gone as
  // soon as the last helper is done with them.
  lookups->helpers.fetch_sub(1, std::memory_order_seq_cst);
  lookups_turn_.fetch_add(1, std::memory_order_seq_cst);
  if (lookups_readers_asleep_.load(std::memory_order_seq_cst) > 0) futex_wake_all(&lookups_turn_);
  return true;
}
