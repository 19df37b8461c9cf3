// The read-ahead: workers read the directories the survey will search,
// depth first close to it, and hand each over whole under the one lock; the
// survey, while it waits, reads what they would read next and shares in the
// lookups of a large read.
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>
#include <utility>

#include "dos/host/host_calls.h"
#include "dos/host/host_directory.h"
#include "dos/host/listing_slabs.h"
#include "dos/host/open_directory.h"
#include "dos/host/real_host_state.h"

namespace real_host_internal {

namespace {

// What listings read ahead and not yet served may hold in all, unless the
// survey holds more itself: the workers wait beyond it, so they never run far
// ahead of the survey. Held listings are what a survey's tree pass ends with
// anyway, so read-ahead within their size never raises its peak, however
// large the drive.
constexpr std::size_t kLeastBytesAhead = 16 * 1024 * 1024;

// A read of a directory that takes less than this never waited on a disk:
// one read from a disk takes longer, and a directory in the cache of a few
// hundred entries takes no longer.
constexpr std::int64_t kLeastWaitingRead = 200 * 1000;  // nanoseconds

std::int64_t nanoseconds_now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 * 1000 * 1000 + now.tv_nsec;
}

// What the host counts of the blocks read from storage for the thread: not
// its sleeps, which a lock the kernel holds for a moment causes as well.
long blocks_read_by_rusage() {
  rusage usage{};
  return getrusage(RUSAGE_THREAD, &usage) == 0 ? usage.ru_inblock : -1;
}

// A worker's buffers that one large directory grew are given back after it,
// as a reader's are.
void trim_directory(HostDirectory* directory) {
  constexpr std::size_t kBytesKept = 1024 * 1024;
  if (directory->entries.capacity_bytes() > kBytesKept ||
      directory->subdirectories.capacity_bytes() > kBytesKept ||
      directory->subdirectory_names.capacity_bytes() > kBytesKept)
    *directory = HostDirectory{};
}

}  // namespace

}  // namespace real_host_internal

long (*blocks_read_for_thread)() = real_host_internal::blocks_read_by_rusage;

namespace real_host_internal {

// Workers besides this thread, which reads whatever is not ready when the
// survey asks for it; one worker in all means no thread at all.
void RealHost::start_workers(WorkerCount worker_count) {
  if (root_fd_ < 0 || worker_count.most <= 1) return;
  // A worker's heap keeps what is freed in it, out of the survey's reach;
  // large blocks mapped alone go back to the system instead. Left to itself
  // the allocator raises that bound after each such block it frees.
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLeastBytesMappedAlone));
  // Half the descriptors are the read-ahead's, for the parents of the
  // directories queued; each worker added while reads wait takes one of
  // them for its reads, and they take half of them at most.
  const std::size_t ahead_budget = descriptor_budget_ / 2;
  descriptor_budget_ -= ahead_budget;
  const std::size_t first = worker_count.first - 1;
  const std::size_t most = std::max(first, std::min(worker_count.most - 1, ahead_budget / 2));
  most_ahead_descriptors_ = ahead_budget - (most - first);
  if (!workers_.reserve(most)) return;
  most_workers_ = most;
  while (workers_.size() < first && add_worker()) {
  }
}

// One more worker; false when none may be added, or its memory or thread is
// refused, after which no more are.
bool RealHost::add_worker() {
  if (!may_add_workers()) return false;
  Worker* worker = new (std::nothrow) Worker(this);
  if (worker == nullptr || pthread_create(&worker->thread, nullptr, run_worker, worker) != 0) {
    delete worker;
    most_workers_ = workers_.size();
    return false;
  }
  workers_.push_back(worker);  // room was made for the most
  return true;
}

bool RealHost::may_add_workers() const { return workers_.size() < most_workers_ && !is_stopping_; }

// A read was watched. Where one in kWaitingShare of the last kReadsPerLook
// reads waited on the disk, reads wait on it: one more reader for every
// kWaitingShare that waited keeps one more read in flight, while no reader
// is free to take more (and there is more, or none reads ahead yet). A
// disk the cache holds but for a few blocks leaves them as they started.
void RealHost::note_read(bool has_waited) {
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
  const long blocks = blocks_read_for_thread();
  const bool has_read_disk = blocks_seen >= 0 && blocks > blocks_seen;
  blocks_seen = blocks;
  return has_read_disk;
}

void RealHost::stop_workers() {
  {
    const std::lock_guard<std::mutex> guard(mutex_);
    is_stopping_ = true;  // and so no worker is added from here on
  }
  work_ready_.notify_all();
  for (std::size_t i = 0; i < workers_.size(); ++i) {
    pthread_join(workers_[i]->thread, nullptr);
    delete workers_[i];
  }
  workers_.clear();
}

void* RealHost::run_worker(void* worker) {
  Worker* self = static_cast<Worker*>(worker);
  self->host->work(self);
  return nullptr;
}

void RealHost::work(Worker* worker) {
  std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
  take(lock);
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
      lock.unlock();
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
      take(lock);
    }
    ++waiting_workers_;
    while (!is_stopping_ && !(queued_ > 0 && has_room_ahead()) && !has_lookups_to_share() &&
           !(holds_buffers && is_out_of_work())) {
      if (queued_ > 0) is_room_wanted_ = true;
      work_ready_.wait(lock);
    }
    --waiting_workers_;
    if (is_stopping_) return;
    // A large read under way is what the survey will wait for first.
    if (help_with_lookups(lock)) continue;
    if (read_ahead_once(lock, worker)) holds_buffers = true;
  }
}

// Takes the directory queued last, reads it with the lock let go and hands
// it over whole; false when there was none to take. A worker keeps the
// small listing in its slabs, a large one as the block it was read into;
// this thread (worker null) in its own heap, where the survey's allocations
// reuse it.
bool RealHost::read_ahead_once(std::unique_lock<std::mutex>& lock, Worker* worker) {
  if (!has_room_ahead()) return false;
  DirNode* dir = nullptr;
  while (dir == nullptr && !work_.empty()) {
    dir = work_.back();
    work_.truncate(work_.size() - 1);
    if (dir->ahead != kQueued) dir = nullptr;  // taken by the survey, or retired
  }
  if (dir == nullptr) return false;
  dir->ahead = kReading;
  --queued_;
  ++reads_ahead_;
  const int parent_fd = dir->parent == &root_ ? root_fd_ : ahead_of(dir->parent)->fd;
  const char* host_name = host_name_of(dir);
  const HostDirectoryRules rules{drive_, true, dir->write_time, dir->write_date,
                                 &mount_point_names_};
  const DiskWatch watch(may_add_workers());
  lock.unlock();
  HostDirectory own_directory;
  HostDirectory* directory = worker != nullptr ? &worker->directory : &own_directory;
  const int fd = open_subdirectory(parent_fd, host_name, drive_);
  ReadOutcome outcome = fd < 0 ? ReadOutcome::kUnreadable
                               : read_host_directory(fd, rules,
                                                     worker != nullptr ? &worker->reader : &reader_,
                                                     directory);
  ListedEntry* kept = nullptr;
  if (outcome == ReadOutcome::kRead && worker != nullptr &&
      // one of subdirectories only is made of nodes, kept in no slab
      directory->entries.size() != kDotEntryCount + directory->subdirectories.size() &&
      ListingSlabs::is_kept_in_slab(directory->entries.size())) {
    kept = worker->slabs.keep(directory->entries.data(), directory->entries.size());
    if (kept == nullptr) outcome = ReadOutcome::kNoMemory;
  }
  const bool has_waited = watch.has_waited();
  take(lock);
  hand_over(dir, fd, outcome, directory, kept);
  if (watch.is_watching()) note_read(has_waited);
  if (worker != nullptr) trim_directory(&worker->directory);
  return true;
}

// A worker's read becomes the directory's listing, unless the directory was
// retired or read by the survey meanwhile. A read that failed is left to the
// survey, which reads the directory itself and says what went wrong.
void RealHost::hand_over(DirNode* dir, int fd, ReadOutcome outcome, HostDirectory* directory,
                         ListedEntry* kept) {
  dir->ahead = kNotAhead;
  --reads_ahead_;
  release_child_ahead(dir->parent);
  bool is_fd_kept = false;
  if (outcome == ReadOutcome::kRead && !dir->is_retired && !dir->has_listing &&
      adopt_children(dir, *directory)) {
    is_fd_kept = queue_children(dir, *directory, fd);
    if (kept != nullptr) {
      dir->entry_count = static_cast<std::uint32_t>(directory->entries.size());
      dir->entries = std::exchange(kept, nullptr);
      dir->is_in_slab = true;
      dir->has_listing = true;
      bytes_held_ += bytes_held(dir);
      directory->entries.clear();
    } else {
      take_listing(dir, directory);
    }
    dir->times_served = 0;
    dir->is_ahead = true;
    bytes_ahead_ += bytes_held(dir);
  }
  if (kept != nullptr) ListingSlabs::release(kept);
  if (!is_fd_kept && fd >= 0) close(fd);
  if (awaited_ == dir) read_done_.notify_one();
  note_less_work();
}

// Queues the subdirectories the survey will search, first one on top, for
// the workers. fd is a descriptor of dir that a worker opened, or -1 when
// this thread read dir through path_fd, its descriptor on the path. True
// when fd was kept for the children.
bool RealHost::queue_children(DirNode* dir, const HostDirectory& directory, int fd, int path_fd) {
  if (workers_.empty() || dir->is_retired) return false;
  AheadParent* ahead = ahead_of(dir);
  if (ahead == nullptr) {
    if (dir != &root_ && ahead_descriptors_ >= most_ahead_descriptors_) return false;
    ahead = new_ahead_parent(dir);
    if (ahead == nullptr) return false;
  }
  if (dir != &root_ && ahead->fd < 0) {
    ahead->fd = fd >= 0 ? fd : fcntl(path_fd, F_DUPFD_CLOEXEC, 0);
    if (ahead->fd < 0) {
      drop_ahead_parent(dir);
      return false;
    }
    ++ahead_descriptors_;
  }
  const bool is_fd_kept = fd >= 0 && ahead->fd == fd;
  const std::size_t queued_before = queued_;
  for (std::size_t i = directory.subdirectories.size(); i-- > 0;) {
    const HostSubdirectory& subdirectory = directory.subdirectories[i];
    const char* host_name = directory.subdirectory_names.data() + subdirectory.name_offset;
    DirNode* child = find_in_children(dir, directory.entries[subdirectory.index].name);
    // Dot-directories are hidden: the survey never searches them.
    if (child == nullptr || child->was_queued || child->has_listing || host_name[0] == '.')
      continue;
    if (!work_.push_back(child)) break;
    child->was_queued = true;
    child->ahead = kQueued;
    ++queued_;
    ++ahead->children_ahead;
  }
  if (ahead->children_ahead == 0) {  // nothing queued after all
    if (ahead->fd >= 0) {
      if (!is_fd_kept) close(ahead->fd);
      --ahead_descriptors_;
    }
    drop_ahead_parent(dir);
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

// The survey is about to read dir itself: a read under way is waited for,
// a queued one is taken out of the work.
void RealHost::claim(DirNode* dir) {
  // Waiting, this thread reads what the workers would read next, so that
  // even one worker besides it reads in parallel; but not where reads wait
  // on the disk, where more workers read instead, and where it would come
  // back to the directory long after that was read.
  while (dir->ahead == kReading) {
    if (help_with_lookups(survey_lock_)) continue;
    if (!do_reads_wait_ && read_ahead_once(survey_lock_, nullptr)) continue;
    awaited_ = dir;
    read_done_.wait(survey_lock_);
    awaited_ = nullptr;
  }
  if (dir->ahead == kQueued) unqueue(dir);
}

void RealHost::offer(SharedLookups* lookups) {
  std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
  take(lock);
  // One on offer at a time: this read goes alone, as it does without workers.
  if (workers_.empty() || shared_lookups_ != nullptr) return;
  shared_lookups_ = lookups;
  work_ready_.notify_all();
  if (awaited_ != nullptr) read_done_.notify_one();
}

void RealHost::withdraw(SharedLookups* lookups) {
  {
    std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
    take(lock);
    if (shared_lookups_ != lookups) return;  // never on offer: no one helped
    shared_lookups_ = nullptr;
  }
  // No thread joins from here on; those at work finish a turn each.
  while (lookups->helpers.load(std::memory_order_acquire) != 0) sched_yield();
}

bool RealHost::has_lookups_to_share() const {
  return shared_lookups_ != nullptr &&
         shared_lookups_->next.load(std::memory_order_relaxed) < shared_lookups_->count;
}

// Takes lookups of the large read on offer with the lock let go, until none
// is left; false when there were none to take.
bool RealHost::help_with_lookups(std::unique_lock<std::mutex>& lock) {
  if (!has_lookups_to_share()) return false;
  SharedLookups* lookups = shared_lookups_;
  lookups->helpers.fetch_add(1, std::memory_order_relaxed);
  lock.unlock();
  take_shared_lookups(lookups, &clock_);
  lookups->helpers.fetch_sub(1, std::memory_order_release);
  take(lock);
  return true;
}

// A queued directory is taken out of the work before any worker got to it.
void RealHost::unqueue(DirNode* dir) {
  dir->ahead = kNotAhead;
  --queued_;
  release_child_ahead(dir->parent);
  note_less_work();
}

// dir's listing, served or retired, is no longer ahead: room for more.
void RealHost::leave_ahead(DirNode* dir) {
  dir->is_ahead = false;
  bytes_ahead_ -= bytes_held(dir);
  note_more_room();
}

// Wakes the workers that wait with work queued, once there is room for it.
void RealHost::note_more_room() {
  if (!is_room_wanted_ || !has_room_ahead()) return;
  is_room_wanted_ = false;
  work_ready_.notify_all();
}

bool RealHost::has_room_ahead() const {
  return bytes_ahead_ < std::max(kLeastBytesAhead, bytes_held_ - bytes_ahead_);
}

bool RealHost::is_out_of_work() const { return queued_ == 0 && reads_ahead_ == 0; }

// Wakes the workers that wait to give their buffers back once none of them
// has work left.
void RealHost::note_less_work() {
  if (is_out_of_work() && waiting_workers_ > 0) work_ready_.notify_all();
}

// One child of parent fewer is ahead; the last one gives its descriptor back.
void RealHost::release_child_ahead(DirNode* parent) {
  AheadParent* ahead = ahead_of(parent);
  if (ahead == nullptr) return;
  if (ahead->children_ahead > 0) --ahead->children_ahead;
  if (ahead->children_ahead > 0) return;
  if (ahead->fd >= 0) {
    close(ahead->fd);
    --ahead_descriptors_;
  }
  drop_ahead_parent(parent);
}

AheadParent* RealHost::ahead_of(const DirNode* dir) {
  const std::uint32_t ahead_parent = children_of(dir).ahead_parent;
  return ahead_parent == 0 ? nullptr : &ahead_parents_[ahead_parent - 1];
}

// A place among the AheadParents for dir, which has children, without
// descriptor or children ahead yet; null when the memory is refused.
AheadParent* RealHost::new_ahead_parent(DirNode* dir) {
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
  child_sets_[dir->child_set - 1].ahead_parent = static_cast<std::uint32_t>(place + 1);
  return &ahead_parents_[place];
}

// Gives dir's place back; its descriptor is closed already.
void RealHost::drop_ahead_parent(DirNode* dir) {
  ChildSet& set = child_sets_[dir->child_set - 1];
  free_ahead_parents_.push_back(set.ahead_parent - 1);  // room was made with the place
  set.ahead_parent = 0;
}

}  // namespace real_host_internal
