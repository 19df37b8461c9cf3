// The read-ahead: threads reading the directories the survey will search
// before it asks, each directory handed over whole under one lock, which
// guards the drive's nodes as well.
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "base/growing_array.h"
#include "dos/host/drive_tree.h"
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

// Whether a read of a directory, from the watch's making to has_waited,
// waited on the disk: it took a while, and the disk was read for the thread
// since it last looked. Only a slow read asks the host what was read for
// the thread, which takes a while itself where many threads run. Watches
// nothing when not asked to.
class DiskWatch {
 public:
  explicit DiskWatch(bool is_watching);
  bool is_watching() const { return start_nanoseconds_ >= 0; }
  bool has_waited() const;

 private:
  std::int64_t start_nanoseconds_;  // on the monotonic clock; -1 when not watching
};

// What the read-ahead asks of the host it reads for, under the lock: the
// listings are the host's, and a read ahead becomes one as the survey's
// own reads do.
class ListingKeeper {
 public:
  // Takes a read of dir as its latest: its subdirectories become its
  // children. False when the memory is refused.
  virtual bool adopt_children(DirNode* dir, const HostDirectory& directory) = 0;
  // Makes the read dir's listing, taking its entries.
  virtual void hold_listing(DirNode* dir, HostDirectory* directory) = 0;
  // Frees dir's listing, a search of it or not.
  virtual void release_listing(DirNode* dir) = 0;

 protected:
  ~ListingKeeper() = default;
};

// The workers, the directories queued for them, their growth while reads
// wait on the disk, and the lookups of large reads they share. The survey's
// thread holds the lock through each of its calls into the host (the ones
// below that require it) and lets it go only while it reads a directory.
//
// Each thread reading holds a descriptor of what it reads, and the
// read-ahead one of each parent whose children are queued: all the readers
// there may ever be hold half the descriptors lent to it at most, the rest
// kept for the parents.
class ReadAhead final : public LookupHelpers {
 public:
  // The survey's thread reads with survey_reader, which the read-ahead
  // borrows while that thread waits for a directory; every reader converts
  // times with clock.
  ReadAhead(DriveTree* tree, ListingKeeper* keeper, LocalClock* clock,
            HostDirectoryReader* survey_reader);
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  HostMutex& mutex() RETURN_CAPABILITY(mutex_) { return mutex_; }

  // Starts the workers besides the survey's thread, which reads whatever is
  // not ready when the survey asks for it, children of the root open as
  // root_fd, each read by the rules of the drive (its identity, whether
  // dot-names are hidden and host facts kept). False, with no worker
  // started, when there are to be none: one worker in all, too few
  // descriptors, a limit on memory, or the memory for them refused.
  bool start(WorkerCount worker_count, std::size_t descriptors_lent, int root_fd,
             const HostDirectoryRules& drive_rules) REQUIRES(mutex_);

  // The survey is about to read dir itself: waits for a read of it under
  // way, or takes it out of the work. dir->has_listing then says whether
  // its listing was read ahead.
  void claim(DirNode* dir) REQUIRES(mutex_);
  // Queues the subdirectories of dir that the survey will search, from its
  // read by the survey's thread through path_fd, its descriptor on the path.
  void queue_children(DirNode* dir, const HostDirectory& directory, int path_fd)
      REQUIRES(mutex_);
  // dir is out of the read-ahead's hands from here on: its listing is the
  // survey's, or it was retired.
  void leave(DirNode* dir) REQUIRES(mutex_);

  // What the listings hold: the listings ahead may hold a set amount, or as
  // much as the survey holds where that is more. A listing held (the more
  // the survey holds, the more may be ahead), released, or made of the
  // nodes until now and kept as entries from here on.
  void note_held(const DirNode* dir) REQUIRES(mutex_);
  void note_released(const DirNode* dir) REQUIRES(mutex_);
  void note_kept_as_entries(const DirNode* dir) REQUIRES(mutex_);

  // Whether the survey's thread should watch its own read for the disk, and
  // what it saw: readers are added while reads wait on the disk.
  bool may_add_workers() const REQUIRES(mutex_);
  void note_read(bool has_waited) REQUIRES(mutex_);

  // Memory or descriptors ran short for the survey: gives back all the
  // read-ahead holds (its threads and their stacks, the descriptors of the
  // parents queued, the listings read ahead and not yet served, which the
  // survey reads again) and stops for good.
  void give_back_all();
  // Ends the workers: the host ends, or gives back what it holds.
  void stop_workers();

  // The directories read whole ahead of the survey so far.
  std::size_t directories_read_ahead() REQUIRES(mutex_) { return directories_read_ahead_; }

  // The lookups of a large read, offered by the reader, are taken by the
  // workers out of work and by the survey's thread while it waits.
  void offer(SharedLookups* lookups) override;
  void withdraw(SharedLookups* lookups) override;

 private:
  // A thread reading ahead, with buffers and slabs of its own.
  struct Worker {
    explicit Worker(ReadAhead* worker_host) : host(worker_host) {}
    ReadAhead* host;
    HostDirectoryReader reader{host->clock_, host};
    HostDirectory directory;
    ListingSlabs slabs;
    pthread_t thread{};
    void* stack = nullptr;  // its mapping, the guard page first
    std::size_t stack_bytes = 0;  // above the guard page
  };

  // A directory with children queued or being read ahead: the descriptor
  // of its own that workers open them from (the root's is always there).
  struct AheadParent {
    int fd;  // -1 once its place is given back
    std::uint32_t children_ahead;  // queued or being read
  };

  bool add_worker() REQUIRES(mutex_);
  bool start_worker() REQUIRES(mutex_);
  static void* run_worker(void* worker);
  void work(Worker* worker);
  bool read_ahead_once(Worker* worker) REQUIRES(mutex_);
  void hand_over(DirNode* dir, int fd, ReadOutcome outcome, HostDirectory* directory,
                 ListedEntry* kept) REQUIRES(mutex_);
  bool queue(DirNode* dir, const HostDirectory& directory, int fd, int path_fd) REQUIRES(mutex_);
  AheadParent* ahead_of(const DirNode* dir) REQUIRES(mutex_);
  AheadParent* new_ahead_parent(DirNode* dir) REQUIRES(mutex_);
  void drop_ahead_parent(DirNode* dir, bool is_fd_kept) REQUIRES(mutex_);
  void release_child_ahead(DirNode* parent) REQUIRES(mutex_);
  void unqueue(DirNode* dir) REQUIRES(mutex_);
  void leave_ahead(DirNode* dir) REQUIRES(mutex_);
  bool has_room_ahead() const REQUIRES(mutex_);
  bool is_out_of_work() const REQUIRES(mutex_);
  void note_less_work() REQUIRES(mutex_);
  void note_more_room() REQUIRES(mutex_);
  bool has_lookups_to_share() const REQUIRES(mutex_);
  bool help_with_lookups() REQUIRES(mutex_);

  // While workers run, the lock guards every node (which no mark can say:
  // whatever touches nodes requires it) and what is marked below; the
  // workers hold it only to take work and to hand a directory over. Besides,
  // the threads share only the clock, whose slots are single words written
  // whole, the counts of the slabs, and the turns of the lookups on offer.
  HostMutex mutex_;
  DriveTree* tree_ PT_GUARDED_BY(mutex_);
  ListingKeeper* keeper_ PT_GUARDED_BY(mutex_);
  LocalClock* clock_;
  HostDirectoryReader* survey_reader_;  // the survey's thread's alone
  int root_fd_ = -1;
  DriveIdentity drive_{};
  bool are_dot_names_hidden_ = true;
  bool with_host_facts_ = false;

  // A thread wakes another only for work there is: a directory queued, room
  // ahead, lookups to share, the one the survey waits for.
  std::condition_variable work_ready_;  // workers wait for work, or for room ahead
  std::condition_variable read_done_;   // the survey's thread waits for a directory being read
  // Queued directories, the next one last: taken last queued first, depth
  // first close to the survey. A directory is queued once and read once, by
  // a worker, or by the survey when it gets there first.
  HostArray<DirNode*> work_ GUARDED_BY(mutex_);
  HostArray<Worker*> workers_ GUARDED_BY(mutex_);
  // held by listings read ahead and not yet served
  std::size_t bytes_ahead_ GUARDED_BY(mutex_) = 0;
  // held by every listing, those ahead included
  std::size_t bytes_held_ GUARDED_BY(mutex_) = 0;
  std::size_t queued_ GUARDED_BY(mutex_) = 0;           // directories queued and not yet taken
  std::size_t reads_ahead_ GUARDED_BY(mutex_) = 0;      // directories being read ahead
  std::size_t waiting_workers_ GUARDED_BY(mutex_) = 0;  // waiting for work or for room
  bool is_room_wanted_ GUARDED_BY(mutex_) = false;  // a worker waits, with work queued, for room
  // being read ahead, and waited for by the survey's thread
  const DirNode* awaited_ GUARDED_BY(mutex_) = nullptr;
  // of the one large read on offer
  SharedLookups* shared_lookups_ GUARDED_BY(mutex_) = nullptr;
  HostArray<AheadParent> ahead_parents_ GUARDED_BY(mutex_);
  // places, with room for all of them
  HostArray<std::uint32_t> free_ahead_parents_ GUARDED_BY(mutex_);
  std::size_t ahead_descriptors_ GUARDED_BY(mutex_) = 0;  // held for children being read ahead
  std::size_t most_ahead_descriptors_ GUARDED_BY(mutex_) = 0;
  std::size_t most_workers_ GUARDED_BY(mutex_) = 0;  // threads besides the survey's there may be
  // what the next worker's stack is asked for
  std::size_t worker_stack_bytes_ GUARDED_BY(mutex_) = 0;
  bool do_reads_wait_ GUARDED_BY(mutex_) = false;    // the reads watched last waited on the disk
  std::size_t reads_watched_ GUARDED_BY(mutex_) = 0;  // since the readers were last looked at
  std::size_t reads_waited_ GUARDED_BY(mutex_) = 0;
  bool is_stopping_ GUARDED_BY(mutex_) = false;
  // by a worker, or by the survey's thread as it waited
  std::size_t directories_read_ahead_ GUARDED_BY(mutex_) = 0;
  std::mutex trim_mutex_;  // held by the worker trimming the heaps
};
