// The read-ahead: threads reading the directories the survey will search
// before it asks. Each reader goes on depth first with the first
// subdirectory of what it read and hands a read over by publishing it in
// its record; the other subdirectories pass to the pool in one batch, under
// the one lock on the way, taken only then and by a reader out of work.
#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "base/growing_array.h"
#include "dos/host/ahead_dirs.h"
#include "dos/host/host_directory.h"
#include "dos/host/host_lock.h"
#include "dos/host/listing_slabs.h"
#include "dos/host/local_clock.h"
#include "dos/host/open_directory.h"

// How many threads read directories, the survey's included: first when
// the survey starts, and up to most while reads wait on the disk.
struct WorkerCount {
  std::size_t first;
  std::size_t most;
};

// Whether reads wait on the disk, told from a sample: one read in
// kReadsPerSample of each thread is watched, from the watch's making to
// has_waited, which says whether it took a while and the disk was read for
// the thread since it last looked. Only a slow read asks the host what was
// read for the thread. A warm cache costs no call of the host.
class DiskWatch {
 public:
  static constexpr unsigned kReadsPerSample = 8;
  explicit DiskWatch(bool may_watch);
  bool is_watching() const { return start_nanoseconds_ >= 0; }
  bool has_waited() const;

 private:
  std::int64_t start_nanoseconds_;  // on the monotonic clock; -1 when not watching
};

// The workers, the work queued for them, their growth while reads wait on
// the disk, and the lookups of large reads they share. The calls below are
// the survey's thread's, but offer and withdraw, which any reader makes.
//
// A directory is queued once, as an AheadDir of its parent's family, and
// read once: by whichever thread takes it first. The survey's thread
// claims each directory it reaches, takes the read if there is one, or
// reads the directory itself.
//
// Each thread reading holds a descriptor of what it reads, and the
// read-ahead one of each parent with children queued: all the readers
// there may ever be hold half the descriptors lent to it at most, the rest
// kept for the parents.
class ReadAhead final : public LookupHelpers {
 public:
  // The survey's thread reads with survey_reader, which the read-ahead
  // borrows while that thread waits for a directory; every reader converts
  // times with clock.
  ReadAhead(LocalClock* clock, HostDirectoryReader* survey_reader);
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Starts the workers besides the survey's thread, which reads whatever is
  // not ready when the survey asks for it, children of the root open as
  // root_fd, each read by the rules of the drive (its identity, whether
  // dot-names are hidden and host facts kept). False, with no worker
  // started, when there are to be none: one worker in all, too few
  // descriptors, a limit on memory, or the memory for them refused.
  bool start(WorkerCount worker_count, std::size_t descriptors_lent, int root_fd,
             const HostDirectoryRules& drive_rules);
  // Whether directories may be queued: the read-ahead started and has not
  // given back what it holds.
  bool is_running() const { return is_running_; }

  // The survey is about to read the queued directory itself: waits for a
  // read of it under way, or takes it out of the work. The read ahead, for
  // the survey to adopt and then let_go_of, or null where the survey reads
  // the directory itself.
  AheadDir* claim(AheadDir* queued);
  // The survey took the read's entries (its listing now, or freed) and
  // linked what it wanted of its children, dropping the rest.
  void let_go_of(AheadDir* read);
  // A directory queued, or a read claimed, that the survey will not adopt:
  // it, and whatever was read ahead below it, is given back.
  void drop(AheadDir* queued);

  // A family of the subdirectories of a read by the survey's thread, chosen
  // as places among them, opened from a duplicate of path_fd, its
  // descriptor on the path; null where none can be queued. The caller links
  // each of its dirs to its node, then puts them in the work with queue.
  AheadFamily* family_of(const HostDirectory& directory, const std::uint32_t* chosen,
                         std::size_t chosen_count, int path_fd);
  void queue(AheadFamily* family);

  // What the survey's listings hold: the listings ahead may hold a set
  // amount, or as much as the survey holds where that is more.
  void note_held_bytes(std::size_t bytes_held);

  // Whether the survey's thread should watch its own read for the disk, and
  // what it saw: readers are added while reads wait on the disk.
  void note_read(const DiskWatch& watch, bool has_waited);

  // Memory or descriptors ran short for the survey: stops the workers and
  // their growth for good, and gives back their threads, stacks and the
  // work they had; what the survey still links is for it to drop.
  void stop_for_good();
  // Ends the workers: the host ends, or gives back what it holds.
  void stop_workers();

  // The lookups of a large read, offered by the reader, are taken by the
  // workers out of work and by the survey's thread while it waits.
  void offer(SharedLookups* lookups) override;
  void withdraw(SharedLookups* lookups) override;

 private:
  // A thread reading ahead, with buffers and slabs of its own, and the
  // directory it reads next.
  struct Worker {
    explicit Worker(ReadAhead* worker_host) : host(worker_host) {}
    ReadAhead* host;
    HostDirectoryReader reader{host->clock_, host};
    HostDirectory directory;
    ListingSlabs slabs;         // of its listings
    ListingSlabs family_slabs{ListingSlabs::kRecordFillBytes};  // of its families
    AheadDir* next = nullptr;  // the first subdirectory of the one it read last
    HostArray<std::uint32_t> chosen;
    pthread_t thread{};
    void* stack = nullptr;  // its mapping, the guard page first
    std::size_t stack_bytes = 0;  // above the guard page
  };

  // What a thread reads with: a worker's own, or the survey's thread's.
  struct Reading {
    HostDirectoryReader* reader;
    HostDirectory* directory;
    ListingSlabs* slabs;  // null: the listing is kept in the thread's heap
    ListingSlabs* family_slabs;
    HostArray<std::uint32_t>* chosen;
  };

  bool add_worker() REQUIRES(growth_mutex_);
  bool start_worker() REQUIRES(growth_mutex_);
  static void* run_worker(void* worker);
  void work(Worker* worker);
  AheadDir* next_work(Worker* worker, bool* holds_buffers);
  AheadDir* take_from_pool() REQUIRES(pool_mutex_);
  void give_back_buffers_of(Worker* worker);
  void read_ahead(AheadDir* dir, const Reading& reading, AheadDir** next);
  bool keep_read(AheadDir* dir, const Reading& reading, int fd);
  AheadFamily* children_of_read(const Reading& reading, int fd);
  void publish(AheadDir* dir, std::uint8_t outcome);
  void queue_in_pool(AheadFamily* family, std::uint32_t first);
  void finish_unread(AheadFamily* family);
  void release_hold(AheadFamily* family, std::uint32_t holds = 1);
  void drop_one(AheadDir* dir, AheadFamily** dropping);
  void settle(AheadDir* dir);
  void wait_for(AheadDir* dir);
  bool help_while_waiting(AheadDir* dir);
  bool has_room_ahead() const;
  bool has_room_to_wake() const;
  void wait_for_room();
  void note_less_ahead(std::size_t bytes);
  void note_sample(bool has_waited, std::size_t spare_work);
  bool has_lookups_to_share() const REQUIRES(pool_mutex_);
  bool help_with_lookups();

  // The survey's thread's alone.
  LocalClock* clock_;
  HostDirectoryReader* survey_reader_;
  HostDirectory survey_directory_;
  ListingSlabs survey_family_slabs_{ListingSlabs::kRecordFillBytes};
  HostArray<std::uint32_t> survey_chosen_;
  bool is_running_ = false;
  std::size_t bytes_held_ = 0;  // by the survey's listings
  // Set before the workers start.
  int root_fd_ = -1;
  DriveIdentity drive_{};
  bool are_dot_names_hidden_ = true;
  bool with_host_facts_ = false;
  std::size_t most_ahead_descriptors_ = 0;

  // Work passed between threads: the subdirectories of a read but the one
  // its reader goes on with, taken by workers out of work of their own.
  // The lock is held for a batch at a time, never through a read.
  HostMutex pool_mutex_;
  HostArray<AheadDir*> pool_ GUARDED_BY(pool_mutex_);
  std::condition_variable work_ready_;  // workers wait for work, room, lookups or the end
  SharedLookups* shared_lookups_ GUARDED_BY(pool_mutex_) = nullptr;  // the one large read on offer
  bool is_out_of_work_ GUARDED_BY(pool_mutex_) = false;  // every worker waits, the pool empty
  // Read without the lock: hints, exact under it.
  std::atomic<std::size_t> pool_size_{0};
  std::atomic<std::uint32_t> sleepers_{0};  // workers waiting in work_ready_
  std::atomic<bool> has_lookups_{false};
  std::atomic<bool> is_stopping_{false};
  std::atomic<bool> is_room_wanted_{false};  // a worker waits for room ahead

  // The survey's thread waits for one directory at a time, and is woken
  // only while it sleeps: by that directory's read, or lookups offered.
  std::atomic<AheadDir*> awaited_{nullptr};
  std::atomic<std::uint32_t> survey_turn_{0};  // the word it sleeps on
  std::atomic<bool> is_survey_asleep_{false};
  // The reader of lookups withdrawn waits for their last helper, on a word
  // of the read-ahead's: the lookups may be gone as soon as it is done.
  std::atomic<std::uint32_t> lookups_turn_{0};
  std::atomic<std::uint32_t> lookups_readers_asleep_{0};

  // What is ahead: reads published and not yet claimed, with their
  // families; the survey's listings, as a bound on that.
  std::atomic<std::size_t> bytes_ahead_{0};
  std::atomic<std::size_t> most_bytes_ahead_{0};
  std::atomic<std::size_t> ahead_descriptors_{0};  // of families, the root's not counted

  // Whether reads wait on the disk: samples of them, as counts packed in
  // one word (watched low, waited high), looked at every kSamplesPerLook.
  std::atomic<std::uint64_t> samples_{0};
  std::atomic<bool> do_reads_wait_{false};

  // The workers and their growth, added by whichever thread looked last.
  HostMutex growth_mutex_;
  HostArray<Worker*> workers_ GUARDED_BY(growth_mutex_);
  std::atomic<std::size_t> worker_count_{0};
  std::size_t most_workers_ GUARDED_BY(growth_mutex_) = 0;  // besides the survey's thread
  std::size_t worker_stack_bytes_ GUARDED_BY(growth_mutex_) = 0;
  std::mutex trim_mutex_;  // held by the worker trimming the heaps
};
