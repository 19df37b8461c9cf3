// The read-ahead: workers read the directories the survey will search,
// depth first close to it, and hand each over whole; the survey, while it
// waits, reads what they would read next and shares a large read's lookups.
//
// Sections: the workers and their growth; the work and its hand-over; the
// lookups shared.
#include "dos/host/read_ahead.h"

#include <fcntl.h>
#include <link.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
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

ReadAhead::ReadAhead(DriveTree* tree, ListingKeeper* keeper, LocalClock* clock,
                     HostDirectoryReader* survey_reader)
    : tree_(tree), keeper_(keeper), clock_(clock), survey_reader_(survey_reader) {}

ReadAhead::~ReadAhead() {
  for (std::size_t i = 0; i < ahead_parents_.size(); ++i)
    if (ahead_parents_[i].fd >= 0) close(ahead_parents_[i].fd);
}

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
  if (most <= 1 || !workers_.reserve(most - 1)) return false;
  root_fd_ = root_fd;
  drive_ = drive_rules.drive;
  are_dot_names_hidden_ = drive_rules.are_dot_names_hidden;
  with_host_facts_ = drive_rules.with_host_facts;
  most_ahead_descriptors_ = descriptors_lent - most;
  most_workers_ = most - 1;
  // A worker's heap keeps what is freed in it, out of the survey's reach;
  // large blocks mapped alone go back to the system instead. Left to itself
  // the allocator raises that bound after each such block it frees.
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLeastBytesMappedAlone));
  worker_stack_bytes_ = least_worker_stack_bytes();
  while (workers_.size() + 1 < first && add_worker()) {
  }
  return true;
}

// One more worker, with the handled signals blocked: they are the main
// thread's alone, as their handlers touch its terminal and question state,
// and the worker inherits the mask. False when none may be added, or its
// memory, stack or thread is refused, after which none is.
bool ReadAhead::add_worker() {
  if (!may_add_workers()) return false;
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
      if (error == 0) error = pthread_create(&worker->thread, &attributes, run_worker, worker);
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

bool ReadAhead::may_add_workers() const { return workers_.size() < most_workers_ && !is_stopping_; }

// A read was watched. Where one in kWaitingShare of the last kReadsPerLook
// reads waited on the disk, reads wait on it: one more reader for every
// kWaitingShare that waited keeps one more read in flight, while no reader
// is free to take more (and there is more, or none reads ahead yet). A
// disk the cache holds but for a few blocks leaves them as they started.
void ReadAhead::note_read(bool has_waited) {
  constexpr std::size_t kReadsPerLook = 64;
  constexpr std::size_t kWaitingShare = 8;
  ++reads_watched_;
  if (has_waited) ++reads_waited_;
  if (reads_watched_ < kReadsPerLook) return;
  do_reads_wait_ = reads_waited_ * kWaitingShare >= reads_watched_;
  for (std::size_t added = 0; do_reads_wait_ && added < reads_waited_ / kWaitingShare &&
                              waiting_workers_ == 0 && (queued_ > 0 || workers_.empty());
       ++added) {
    if (!add_worker()) break;
  }
  reads_watched_ = reads_waited_ = 0;
}

DiskWatch::DiskWatch(bool is_watching) : start_nanoseconds_(is_watching ? nanoseconds_now() : -1) {}

bool DiskWatch::has_waited() const {
  if (start_nanoseconds_ < 0 || nanoseconds_now() - start_nanoseconds_ < kLeastWaitingRead)
    return false;
  // The thread's first slow read only tells how much was read for it before.
  thread_local long blocks_seen = -1;
  const long blocks = host_calls.blocks_read_for_thread();
  const bool has_read_disk = blocks_seen >= 0 && blocks > blocks_seen;
  blocks_seen = blocks;
  return has_read_disk;
}

void ReadAhead::stop_workers() {
  HostArray<Worker*> stopping;
  {
    const HostLock hold(mutex_);
    is_stopping_ = true;  // and so no worker is added from here on
    stopping = std::move(workers_);  // and none queues work for them
  }
  work_ready_.notify_all();
  for (std::size_t i = 0; i < stopping.size(); ++i) {
    Worker* worker = stopping[i];
    pthread_join(worker->thread, nullptr);
    munmap(worker->stack, guard_bytes() + worker->stack_bytes);
    delete worker;
  }
}

// The survey reads alone from here on, as with one worker.
void ReadAhead::give_back_all() {
  stop_workers();  // from here on no thread but the survey's touches the nodes
  const HostLock hold(mutex_);
  most_workers_ = 0;
  // The last child unqueued gives its parent's descriptor back.
  for (std::size_t i = 0; i < work_.size(); ++i)
    if (work_[i]->ahead == kQueued) unqueue(work_[i]);
  work_ = {};
  // Listings read ahead are read again when the survey gets there.
  for (std::size_t place = 0; place < tree_->node_count(); ++place) {
    DirNode* node = tree_->node_at(static_cast<std::uint32_t>(place));
    if (!node->is_ahead) continue;
    leave_ahead(node);
    keeper_->release_listing(node);
  }
  most_ahead_descriptors_ = 0;
  malloc_trim(0);
}

void* ReadAhead::run_worker(void* worker) {
  Worker* self = static_cast<Worker*>(worker);
  self->host->work(self);
  return nullptr;
}

void ReadAhead::work(Worker* worker) {
  const HostLock hold(mutex_);
  bool holds_buffers = false;
  for (;;) {
    if (holds_buffers && is_out_of_work() && !is_stopping_) {
      // Out of work, perhaps for good: nothing is queued, and nothing is
      // being read that could queue more. What the worker holds would only
      // add to what the survey needs from here on. Its heap keeps freed
      // pages unless trimmed, and no other thread would ever reuse them.
      // A worker merely waiting for the next directory near the survey
      // keeps its buffers: giving them back and growing them again at
      // every pause would cost more than the reads.
      holds_buffers = false;
      const Unlocked unlocked(mutex_);
      give_back_buffers(&worker->reader);
      worker->directory = HostDirectory{};
      worker->slabs.let_go();
      // One trim at a time: it covers every thread's heap, and the first
      // one may be what sets the allocator up (where a sanitizer's took
      // its place), which two threads at once would race through.
      if (trim_mutex_.try_lock()) {
        malloc_trim(0);
        trim_mutex_.unlock();
      }
    }
    ++waiting_workers_;
    while (!is_stopping_ && !(queued_ > 0 && has_room_ahead()) && !has_lookups_to_share() &&
           !(holds_buffers && is_out_of_work())) {
      if (queued_ > 0) is_room_wanted_ = true;
      mutex_.wait(&work_ready_);
    }
    --waiting_workers_;
    if (is_stopping_) return;
    // A large read under way is what the survey will wait for first.
    if (help_with_lookups()) continue;
    if (read_ahead_once(worker)) holds_buffers = true;
  }
}

// ---- The work and its hand-over ----

// Takes the directory queued last, reads it with the lock let go and hands
// it over whole; false when there was none to take. A worker keeps the
// small listing in its slabs, a large one as the block it was read into;
// the survey's thread (worker null) in its own heap, where the survey's
// allocations reuse it.
bool ReadAhead::read_ahead_once(Worker* worker) {
  if (!has_room_ahead()) return false;
  DirNode* dir = nullptr;
  while (dir == nullptr && !work_.empty()) {
    dir = work_.back();
    work_.truncate(work_.size() - 1);
    if (dir->ahead != kQueued) dir = nullptr;  // claimed by the survey, or retired
  }
  if (dir == nullptr) return false;
  dir->ahead = kReading;
  --queued_;
  ++reads_ahead_;
  const int parent_fd = tree_->is_root(dir->parent) ? root_fd_ : ahead_of(dir->parent)->fd;
  const char* host_name = tree_->host_name_of(dir);
  const HostDirectoryRules rules{drive_,         true, dir->write_time, dir->write_date,
                                 are_dot_names_hidden_, with_host_facts_};
  const DiskWatch watch(may_add_workers());
  HostDirectory own_directory;
  HostDirectory* directory = worker != nullptr ? &worker->directory : &own_directory;
  int fd;
  ReadOutcome outcome;
  ListedEntry* kept = nullptr;
  bool has_waited;
  {
    // The directory is this thread's alone while it reads: taken from the
    // work, it is read once.
    const Unlocked unlocked(mutex_);
    fd = open_subdirectory(parent_fd, host_name, drive_);
    outcome = fd < 0 ? ReadOutcome::kUnreadable
                     : read_host_directory(fd, rules,
                                           worker != nullptr ? &worker->reader : survey_reader_,
                                           directory);
    // A read that is not whole is the survey's to make again, and to tell:
    // workers never write to standard error.
    if (outcome == ReadOutcome::kRead && directory->refused_error != 0)
      outcome = ReadOutcome::kUnreadable;
    if (outcome == ReadOutcome::kRead && worker != nullptr &&
        !is_of_nodes_only(*directory, false) &&  // kept in no slab: made of nodes
        ListingSlabs::is_kept_in_slab(directory->entries.size(), directory->file_facts.size())) {
      // The files' facts, where kept, lie right after the entries.
      kept = worker->slabs.keep(directory->entries.data(), directory->entries.size(),
                                directory->file_facts.data(), directory->file_facts.size());
      if (kept == nullptr) outcome = ReadOutcome::kNoMemory;
    }
    has_waited = watch.has_waited();
  }
  hand_over(dir, fd, outcome, directory, kept);
  if (watch.is_watching()) note_read(has_waited);
  if (worker != nullptr) trim_directory(&worker->directory);
  return true;
}

// A worker's read becomes the directory's listing, unless the directory was
// retired or read by the survey meanwhile. A read that failed is left to the
// survey, which reads the directory itself and says what went wrong.
void ReadAhead::hand_over(DirNode* dir, int fd, ReadOutcome outcome, HostDirectory* directory,
                          ListedEntry* kept) {
  dir->ahead = kWasQueued;
  --reads_ahead_;
  release_child_ahead(dir->parent);
  bool is_fd_kept = false;
  if (outcome == ReadOutcome::kRead && !dir->is_retired && !dir->has_listing &&
      keeper_->adopt_children(dir, *directory)) {
    is_fd_kept = queue(dir, *directory, fd, -1);
    if (kept != nullptr) {
      dir->entry_count = static_cast<std::uint32_t>(directory->entries.size());
      if (!directory->file_facts.empty())
        tree_->facts_of(dir)->file_facts = reinterpret_cast<const char*>(kept + dir->entry_count);
      dir->entries = std::exchange(kept, nullptr);
      dir->is_in_slab = true;
      dir->has_listing = true;
      bytes_held_ += bytes_held(dir);
      directory->entries.clear();
      directory->file_facts.clear();
    } else {
      keeper_->hold_listing(dir, directory);
    }
    dir->times_served = 0;
    dir->is_ahead = true;
    bytes_ahead_ += bytes_held(dir);
    ++directories_read_ahead_;
  }
  if (kept != nullptr) ListingSlabs::release(kept);
  if (!is_fd_kept && fd >= 0) close(fd);
  if (awaited_ == dir) read_done_.notify_one();
  note_less_work();
}

void ReadAhead::queue_children(DirNode* dir, const HostDirectory& directory, int path_fd) {
  queue(dir, directory, -1, path_fd);
}

// Queues the subdirectories the survey will search, first one on top, for
// the workers. fd is a descriptor of dir that a worker opened, or -1 when
// the survey's thread read dir through path_fd, its descriptor on the path.
// True when fd was kept for the children.
bool ReadAhead::queue(DirNode* dir, const HostDirectory& directory, int fd, int path_fd) {
  if (workers_.empty() || dir->is_retired) return false;
  AheadParent* ahead = ahead_of(dir);
  if (ahead == nullptr) {
    if (!tree_->is_root(dir) && ahead_descriptors_ >= most_ahead_descriptors_) return false;
    ahead = new_ahead_parent(dir);
    if (ahead == nullptr) return false;
  }
  if (!tree_->is_root(dir) && ahead->fd < 0) {
    ahead->fd = fd >= 0 ? fd : fcntl(path_fd, F_DUPFD_CLOEXEC, 0);
    if (ahead->fd < 0) {
      drop_ahead_parent(dir, false);
      return false;
    }
    ++ahead_descriptors_;
  }
  const bool is_fd_kept = fd >= 0 && ahead->fd == fd;
  const std::size_t queued_before = queued_;
  for (std::size_t i = directory.subdirectories.size(); i-- > 0;) {
    const HostSubdirectory& subdirectory = directory.subdirectories[i];
    const char* host_name = directory.subdirectory_names.data() + subdirectory.name_offset;
    DirNode* child = tree_->find_in_children(dir, directory.entries[subdirectory.index].name);
    // Dot-directories are hidden, unless the drive is read otherwise: the
    // survey never searches them.
    if (child == nullptr || child->ahead != kNeverQueued || child->has_listing ||
        (host_name[0] == '.' && are_dot_names_hidden_))
      continue;
    if (!work_.push_back(child)) break;
    child->ahead = kQueued;
    ++queued_;
    ++ahead->children_ahead;
  }
  if (ahead->children_ahead == 0) {  // nothing queued after all
    drop_ahead_parent(dir, is_fd_kept);
    return false;
  }
  // As many workers woken as there are directories for them, no more: the
  // others would only queue up for the lock and sleep again.
  const std::size_t added = queued_ - queued_before;
  if (added >= waiting_workers_)
    work_ready_.notify_all();
  else
    for (std::size_t i = 0; i < added; ++i) work_ready_.notify_one();
  return is_fd_kept;
}

void ReadAhead::claim(DirNode* dir) {
  // Waiting, the survey's thread reads what the workers would read next, so
  // that even one worker besides it reads in parallel; but not where reads
  // wait on the disk, where more workers read instead, and where it would
  // come back to the directory long after that was read.
  while (dir->ahead == kReading) {
    if (help_with_lookups()) continue;
    if (!do_reads_wait_ && read_ahead_once(nullptr)) continue;
    awaited_ = dir;
    mutex_.wait(&read_done_);
    awaited_ = nullptr;
  }
  if (dir->ahead == kQueued) unqueue(dir);
}

void ReadAhead::leave(DirNode* dir) {
  if (dir->ahead == kQueued) unqueue(dir);
  if (dir->is_ahead) leave_ahead(dir);
}

// A queued directory is removed from the work before any worker got to it.
void ReadAhead::unqueue(DirNode* dir) {
  dir->ahead = kWasQueued;
  --queued_;
  release_child_ahead(dir->parent);
  note_less_work();
}

// dir's listing, served or retired, is no longer ahead: room for more.
void ReadAhead::leave_ahead(DirNode* dir) {
  dir->is_ahead = false;
  bytes_ahead_ -= bytes_held(dir);
  note_more_room();
}

void ReadAhead::note_held(const DirNode* dir) {
  bytes_held_ += bytes_held(dir);
  note_more_room();
}

void ReadAhead::note_released(const DirNode* dir) { bytes_held_ -= bytes_held(dir); }

// A listing made of nodes held nothing; kept as entries it holds them, and
// its release takes them off again.
void ReadAhead::note_kept_as_entries(const DirNode* dir) {
  bytes_held_ += bytes_held(dir);
  if (dir->is_ahead) bytes_ahead_ += bytes_held(dir);
}

// Wakes the workers that wait with work queued, once there is room for it.
void ReadAhead::note_more_room() {
  if (!is_room_wanted_ || !has_room_ahead()) return;
  is_room_wanted_ = false;
  work_ready_.notify_all();
}

bool ReadAhead::has_room_ahead() const {
  return bytes_ahead_ < std::max(kLeastBytesAhead, bytes_held_ - bytes_ahead_);
}

bool ReadAhead::is_out_of_work() const { return queued_ == 0 && reads_ahead_ == 0; }

// Wakes the workers that wait to give their buffers back once none of them
// has work left.
void ReadAhead::note_less_work() {
  if (is_out_of_work() && waiting_workers_ > 0) work_ready_.notify_all();
}

// One child of parent fewer is ahead; the last one gives its descriptor back.
void ReadAhead::release_child_ahead(DirNode* parent) {
  AheadParent* ahead = ahead_of(parent);
  if (ahead == nullptr) return;
  if (ahead->children_ahead > 0) --ahead->children_ahead;
  if (ahead->children_ahead > 0) return;
  drop_ahead_parent(parent, false);
}

ReadAhead::AheadParent* ReadAhead::ahead_of(const DirNode* dir) {
  const std::uint32_t ahead_parent = tree_->children_of(dir).ahead_parent;
  return ahead_parent == 0 ? nullptr : &ahead_parents_[ahead_parent - 1];
}

// A place among the AheadParents for dir, which has children, without
// descriptor or children ahead yet; null when the memory is refused.
ReadAhead::AheadParent* ReadAhead::new_ahead_parent(DirNode* dir) {
  if (dir->child_set == 0) return nullptr;
  std::size_t place = ahead_parents_.size();
  if (!free_ahead_parents_.empty()) {
    place = free_ahead_parents_.back();
    free_ahead_parents_.truncate(free_ahead_parents_.size() - 1);
  } else if (place >= UINT32_MAX || !ahead_parents_.push_back({})) {
    return nullptr;
  } else if (!free_ahead_parents_.reserve(ahead_parents_.capacity_bytes() / sizeof(AheadParent))) {
    ahead_parents_.truncate(place);  // room for the places grows as theirs does, by doubling
    return nullptr;
  }
  ahead_parents_[place] = AheadParent{-1, 0};
  tree_->child_set_of(dir)->ahead_parent = static_cast<std::uint32_t>(place + 1);
  return &ahead_parents_[place];
}

// Gives dir's place back, and its descriptor, unless is_fd_kept: the
// caller closes that one itself.
void ReadAhead::drop_ahead_parent(DirNode* dir, bool is_fd_kept) {
  ChildSet* set = tree_->child_set_of(dir);  // dir has one: it has a place
  AheadParent& ahead = ahead_parents_[set->ahead_parent - 1];
  if (ahead.fd >= 0) {
    if (!is_fd_kept) close(ahead.fd);
    ahead.fd = -1;
    --ahead_descriptors_;
  }
  (void)free_ahead_parents_.push_back(set->ahead_parent - 1);  // room was made with the place
  set->ahead_parent = 0;
}

// ---- The lookups shared ----

void ReadAhead::offer(SharedLookups* lookups) {
  const HostLock hold(mutex_);
  // One on offer at a time: this read goes alone, as it does without workers.
  if (workers_.empty() || shared_lookups_ != nullptr) return;
  shared_lookups_ = lookups;
  work_ready_.notify_all();
  if (awaited_ != nullptr) read_done_.notify_one();
}

void ReadAhead::withdraw(SharedLookups* lookups) {
  {
    const HostLock hold(mutex_);
    if (shared_lookups_ != lookups) return;  // never on offer: no one helped
    shared_lookups_ = nullptr;
  }
  // No thread joins from here on; those at work finish a turn each.
  while (lookups->helpers.load(std::memory_order_acquire) != 0) sched_yield();
}

bool ReadAhead::has_lookups_to_share() const {
  return shared_lookups_ != nullptr &&
         shared_lookups_->next.load(std::memory_order_relaxed) < shared_lookups_->count;
}

// Takes lookups of the large read on offer with the lock let go, until none
// is left; false when there were none to take.
bool ReadAhead::help_with_lookups() {
  if (!has_lookups_to_share()) return false;
  SharedLookups* lookups = shared_lookups_;
  lookups->helpers.fetch_add(1, std::memory_order_relaxed);
  const Unlocked unlocked(mutex_);
  take_shared_lookups(lookups, clock_);
  // Before the lock is held again: its reader waits for this, not for it.
  lookups->helpers.fetch_sub(1, std::memory_order_release);
  return true;
}
