// The Linux host behind the directory search: the state its parts share.
//
// Invariants:
// - Every directory the survey has reached is a DirNode, kept until the host
//   ends. A node is found by its 8.3 name among its parent's children, which
//   are those of the parent's latest read; a path is resolved step by step
//   from the path resolved before, so a depth-first survey makes one step per
//   directory, however deep.
// - A later read of a parent replaces its children. A child it no longer
//   finds, or finds under another host name, is retired: out of the children,
//   but kept, since its listing may still be searched and its own children
//   hold it as their parent. It is never found again.
// - A listing is served exactly twice, then freed once its last search ends:
//   a survey reads every directory twice, for the tree and then for its
//   files, and the second read must see what the first saw, or the file list
//   would not match the tree. A third search reads the directory afresh.
//   The pages of its own block that the last search has gone past are
//   given back as it goes, since nothing reads them again.
//   A listing of nothing but "." and ".." and subdirectories (an empty
//   directory, one of directories only) is not kept between the searches:
//   it is made again from the nodes, its own and its children's in the order
//   read, which keep what it showed while it is still to be served.
// - Only the directories on the path resolved last hold descriptors, each
//   opened from its parent's one component at a time (never through a link,
//   never into another mount), so opening a child is one step. Where
//   descriptors run short the shallowest are closed first, and reopened from
//   the nearest ancestor that still has one when needed again.
// - Every block the host holds comes from the host calls' reallocate, in
//   the host's heap, and the slabs workers keep small listings in from
//   their map_pages: a directory it cannot hold is a search that finds
//   nothing, and the survey goes on.
// - What a worker holds goes back to the system once the survey is done
//   with it: a listing it read lies in a slab of its own (or, when large,
//   in a block mapped alone), filled only so far, since a listing the
//   survey still holds keeps its whole slab; and once no directory is
//   queued or being read every worker frees its buffers, so the memory the
//   file pass frees serves the survey's records.
// - Workers read ahead the directories the survey will search, taken last
//   queued first (depth first, close to the survey), each opened from a
//   descriptor of its parent kept while any child of it is ahead, and stop
//   while the listings ahead pass a size, or what the survey holds where
//   that is more. A directory is queued once, read once: by a worker, or by
//   the survey when it gets there first. Workers never write to standard
//   error; a read they fail at is the survey's to do again and to report.
// - The workers start with the survey's first search, one a processor (or
//   as many as asked for) with this thread, and none under a limit on
//   memory, where the pages threads that gave way still leave behind (the
//   slabs a listing pins, their share of the heap) could be what a survey
//   one thread completes lacks. Every worker, first or added, starts alike:
//   its small stack mapped alone with a guard page, the handled signals
//   blocked so that those reach the survey's thread alone. Each thread
//   reading holds a descriptor of what it reads: all there may ever be hold
//   half the descriptors lent to the read-ahead at most, the rest kept for
//   the parents of the work queued.
// - Where no count was asked for, the workers grow, under the lock: every
//   so often the reads are looked at, and where one in eight waited on the
//   disk (was slow, and had the disk read for it), a worker is added for
//   every eight that waited while none is free to take the work queued.
//   A worker that cannot be made ends the growth, quietly. While reads wait
//   on the disk the survey does not read ahead itself as it waits: it
//   would come back to the directory it waits for long after that was read.
// - Workers are what gives way when memory or descriptors run short.
//   Should the survey be refused either, the read-ahead stops for good,
//   giving back all it holds (its threads and their stacks, the descriptors
//   kept for the work queued, the listings read ahead and not yet served,
//   which the survey reads again); no worker is added after, and the survey
//   asks once more, alone as with one worker. Only a shortage the survey
//   meets alone is reported.
// - A directory the host refuses to open or read (permissions, an I/O
//   error) is reported once, by its host path, and finds nothing; one gone
//   or replaced since its parent's read finds nothing without a word.
// - The lstats of one large batch of dirents at a time are offered to be
//   shared: workers out of work, and the survey while it waits for a
//   directory, take turns of them; its reader withdraws them, and waits for
//   those helping, before it goes on. Only the reader writes the listing.
// - One lock guards the nodes and what is marked so below; a thread wakes
//   another only for work there is (a directory queued, room ahead, lookups
//   to share, the one the survey waits for). Besides, the threads share
//   only the host's clock, whose slots are single words written whole, the
//   counts of the slabs, and the turns of the lookups on offer.
//
// The host is in three files: real_host.cc, its directories and the listings
// kept between the two reads of a survey; read_ahead.cc, the workers reading
// directories ahead of the survey; drive_root.cc, the root of the drive.
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "dos/dos_host.h"
#include "dos/find_entry.h"
#include "dos/growing_array.h"
#include "dos/host/host_directory.h"
#include "dos/host/host_facts_stream.h"
#include "dos/host/host_lock.h"
#include "dos/host/listing_slabs.h"
#include "dos/host/local_clock.h"
#include "dos/host/real_host.h"

namespace real_host_internal {

// Blocks of nodes and of names stay below the size the allocator maps alone,
// which a block just that size would pass with its chunk header and then
// need a page more for.
constexpr std::size_t kHostBlockBytes = kLeastBytesMappedAlone - 64;
constexpr std::size_t kNameBlockSize = kHostBlockBytes;  // holds any host name (NAME_MAX)
// Places of host names, and of nodes, are kept in 32 bits.
constexpr std::size_t kMostNameBlocks = (std::size_t{1} << 32) / kNameBlockSize;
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

// Where a directory stands in the read-ahead: a directory is queued once
// at most, and once out of the work (read, claimed by the survey, or
// retired) never queued again.
constexpr std::uint8_t kNeverQueued = 0;
constexpr std::uint8_t kQueued = 1;
constexpr std::uint8_t kReading = 2;
constexpr std::uint8_t kWasQueued = 3;

// A directory of the drive; its listing, while held, is the DirListing.
// What only some directories need at a time lies elsewhere: the descriptor
// of one on the path in its PathStep, its children in a ChildSet, the
// read-ahead of those in an AheadParent.
struct DirNode : DirListing {
  std::uint32_t host_name_at = 0;  // where its host name lies in the name blocks; none for the root
  DirNode* parent = nullptr;
  std::uint32_t child_set = 0;  // 1 + its place among the ChildSets, 0 while it has none
  std::uint16_t write_time = 0;  // its own, which its "." and ".." show
  std::uint16_t write_date = 0;
  std::uint8_t attributes = 0;   // as its parent's read gave them
  char dos_name[kDosNameSize] = {};
  // Searches of its listing not yet run out: the survey has one open at a
  // time, and no more than kMostOpenSearches are let open at once.
  std::uint8_t open_searches : 5 = 0;
  static_assert(kMostOpenSearches < 1 << 5);
  std::uint8_t times_served : 2 = 0;  // opens its listing has served
  bool has_listing : 1 = false;
  bool is_in_slab : 1 = false;  // its listing is kept in a worker's slab
  // Its listing is made from the nodes while searched, in the order read:
  // the order of the children's places, unless those in the order read
  // are kept after the sorted ones.
  bool is_made_of_nodes : 1 = false;
  bool is_read_order_kept : 1 = false;
  // Read-ahead: where it stands in the work, and whether its listing was
  // read ahead and not yet served.
  std::uint8_t ahead : 2 = kNeverQueued;
  bool is_ahead : 1 = false;
  bool is_retired : 1 = false;
  bool is_reported_unreadable : 1 = false;
};
// There is one per directory of the drive: in some trees most of what the
// host holds.
static_assert(sizeof(DirNode) <= 48);
constexpr std::size_t kNodesPerBlock = kHostBlockBytes / sizeof(DirNode);
constexpr std::size_t kMostNodeBlocks = (std::size_t{1} << 32) / kNodesPerBlock;

// The children of a directory whose reads have found subdirectories; most
// directories of a drive have none.
struct ChildSet {
  std::uint32_t* places = nullptr;  // of the nodes of its latest read, sorted by 8.3 name
  std::uint32_t count = 0;
  std::uint32_t ahead_parent = 0;   // 1 + its place among the AheadParents, 0 for none
};

// A directory with children queued or being read ahead: the descriptor of
// its own that workers open them from (the root's is always there).
struct AheadParent {
  int fd;
  std::uint32_t children_ahead;  // queued or being read
};

// What the host keeps of a directory for a names file, where it keeps host
// facts: what the directory is on the host, from its parent's read (the
// root's from the host's start), and the facts of the files of its listing
// while it is held. It lies in the name blocks right after the directory's
// host name, the root's in the host itself: there is one per directory,
// and none at all without a names file.
struct NodeFacts {
  HostFacts own;
  const char* file_facts = nullptr;  // in the listing's slab when it is in one, else a block of its own
  bool is_known = false;             // own was given by a read
};

// Where the survey's asks for the files' facts stand in the stream of one
// listing: it asks for them in the order of the entries.
struct FactsCursor {
  const DirListing* listing = nullptr;
  std::size_t next_index = 0;  // of the entry whose facts the place is at
  FactsStreamPlace place;
};

// What the listing of dir holds between its searches.
inline std::size_t bytes_held(const DirNode* dir) {
  return dir->is_made_of_nodes ? 0 : dir->entry_count * sizeof(ListedEntry);
}

// Whether a read's listing is "." and ".." (below the root) and
// subdirectories alone: one that can be made again from the nodes.
inline bool is_of_nodes_only(const HostDirectory& directory, bool is_root) {
  const std::size_t dot_count = is_root ? 0 : kDotEntryCount;
  return directory.entries.size() == dot_count + directory.subdirectories.size();
}

class RealHost final : public DosHost, private LookupHelpers {
 public:
  RealHost(const DriveRoot& root, WorkerCount worker_count, bool are_dot_names_hidden);
  ~RealHost() override;
  RealHost(const RealHost&) = delete;
  RealHost& operator=(const RealHost&) = delete;

  const DirListing* open_listing(std::string_view dos_dir) override;
  void close_listing(const DirListing* listing) override;
  void pass_entries(const DirListing* listing, std::size_t passed_count) override;
  void keep_host_facts() override;
  bool entry_facts(const DirListing* listing, std::size_t index, HostFacts* facts,
                   std::string_view* host_name) override;
  bool directory_facts(std::string_view dos_dir, HostFacts* facts, std::string* host_path) override;
  DirectoryReads directory_reads();

 private:
  // One directory of the path resolved last: its node, where its component
  // of that DOS path ends, and its descriptor while it holds one.
  struct PathStep {
    DirNode* node;
    std::size_t dos_end;
    int fd = -1;
    bool is_fd_read = false;  // the descriptor is past its start
  };

  bool resolve(std::string_view dos_dir) REQUIRES(mutex_);
  std::size_t shared_depths(std::string_view dos_dir) const;
  bool shares_up_to(std::string_view dos_dir, std::size_t depth) const;
  DirNode* find_child(std::size_t depth, std::string_view component) REQUIRES(mutex_);
  bool read(std::size_t depth, bool keep_listing) REQUIRES(mutex_);
  bool adopt_children(DirNode* dir, const HostDirectory& directory) REQUIRES(mutex_);
  const ChildSet& children_of(const DirNode* dir) const REQUIRES(mutex_);
  ChildSet* child_set_of(DirNode* dir) REQUIRES(mutex_);
  DirNode* node_at(std::uint32_t place) REQUIRES(mutex_);
  std::size_t nodes_in_block(std::size_t block) const REQUIRES(mutex_);
  const std::uint32_t* find_in(const std::uint32_t* children, std::uint32_t count,
                               const char* dos_name) REQUIRES(mutex_);
  DirNode* find_in_children(const DirNode* dir, const char* dos_name) REQUIRES(mutex_);
  bool new_node(DirNode* parent, const ListedEntry& entry, const char* host_name,
                std::uint32_t* place) REQUIRES(mutex_);
  bool keep_read_order(DirNode* dir, const HostDirectory& directory) REQUIRES(mutex_);
  void drop_read_order(DirNode* dir) REQUIRES(mutex_);
  bool make_entries(DirNode* dir) REQUIRES(mutex_);
  bool keep_as_served(DirNode* dir) REQUIRES(mutex_);
  bool keep_host_name(const char* host_name, std::uint32_t* kept_at) REQUIRES(mutex_);
  const char* host_name_of(const DirNode* dir) const REQUIRES(mutex_);
  NodeFacts* facts_of(const DirNode* dir) REQUIRES(mutex_);
  void hold_file_facts(DirNode* dir, const char* file_facts) REQUIRES(mutex_);
  void release_file_facts(DirNode* dir) REQUIRES(mutex_);
  void retire(DirNode* dir) REQUIRES(mutex_);
  void release_listing(DirNode* dir) REQUIRES(mutex_);
  int descriptor_of(std::size_t depth) REQUIRES(mutex_);
  bool open_step(std::size_t depth) REQUIRES(mutex_);
  bool evict_descriptor(std::size_t below_depth);
  void close_descriptor(std::size_t depth);
  void truncate_path(std::size_t depth_count);
  const DirListing* open_listing_once(std::string_view dos_dir);
  void note_unreadable(std::size_t depth, int error) REQUIRES(mutex_);
  void report_unreadable(std::size_t depth, int error) REQUIRES(mutex_);
  void report_covered_root();
  void report_unreadable_root();

  // A thread reading ahead, with buffers and slabs of its own; it shares
  // the host's clock.
  struct Worker {
    explicit Worker(RealHost* worker_host) : host(worker_host) {}
    RealHost* host;
    HostDirectoryReader reader{&host->clock_, host};
    HostDirectory directory;
    ListingSlabs slabs;
    pthread_t thread{};
    void* stack = nullptr;  // its mapping, the guard page first
    std::size_t stack_bytes = 0;  // above the guard page
  };
  void start_workers(WorkerCount worker_count) REQUIRES(mutex_);
  bool add_worker() REQUIRES(mutex_);
  bool start_worker() REQUIRES(mutex_);
  bool may_add_workers() const REQUIRES(mutex_);
  void note_read(bool has_waited) REQUIRES(mutex_);
  void stop_workers();
  bool stop_read_ahead();
  bool give_back_memory() override;
  static void* run_worker(void* worker);
  void work(Worker* worker);
  bool read_ahead_once(Worker* worker) REQUIRES(mutex_);
  void hand_over(DirNode* dir, int fd, ReadOutcome outcome, HostDirectory* directory,
                 ListedEntry* kept) REQUIRES(mutex_);
  bool queue_children(DirNode* dir, const HostDirectory& directory, int fd, int path_fd = -1)
      REQUIRES(mutex_);
  AheadParent* ahead_of(const DirNode* dir) REQUIRES(mutex_);
  AheadParent* new_ahead_parent(DirNode* dir) REQUIRES(mutex_);
  void drop_ahead_parent(DirNode* dir, bool is_fd_kept) REQUIRES(mutex_);
  void claim(DirNode* dir) REQUIRES(mutex_);
  void release_child_ahead(DirNode* parent) REQUIRES(mutex_);
  void unqueue(DirNode* dir) REQUIRES(mutex_);
  void leave_ahead(DirNode* dir) REQUIRES(mutex_);
  bool has_room_ahead() const REQUIRES(mutex_);
  bool is_out_of_work() const REQUIRES(mutex_);
  void note_less_work() REQUIRES(mutex_);
  void note_more_room() REQUIRES(mutex_);
  // The lookups of a large read are shared by the workers out of work, and
  // by this thread while it waits for a directory.
  void offer(SharedLookups* lookups) override;
  void withdraw(SharedLookups* lookups) override;
  bool has_lookups_to_share() const REQUIRES(mutex_);
  bool help_with_lookups() REQUIRES(mutex_);
  void hold_listing(DirNode* dir, HostDirectory* directory) REQUIRES(mutex_);

  int root_fd_ = -1;
  std::string root_host_path_;  // the root's real path, for messages
  bool is_root_covered_ = false;  // the drive's own root is out of reach; said once, by the survey
  int root_error_ = 0;  // why the root could not be opened for reading; said once, by the survey
  DriveIdentity drive_{};
  // Set before the survey and its threads start, and read by all.
  bool are_dot_names_hidden_ = true;
  bool is_keeping_facts_ = false;
  NodeFacts root_facts_;  // the root's, which has no host name to lie after
  FactsCursor facts_cursor_;  // this thread's
  LocalClock clock_;  // the host's zone, read once when it starts; every thread's
  HostDirectoryReader reader_{&clock_, this};
  DirNode root_;
  HostArray<PathStep> path_;   // from the root down to the directory resolved last
  HostArray<char> dos_path_;   // that directory's DOS path, as it was asked for
  std::size_t descriptor_budget_ = 0;
  std::size_t descriptor_count_ = 0;  // held along the path, the root's not counted
  std::size_t first_evictable_ = 1;   // none is held on the path above this depth but the root's
  // What the search under way was short of: tried again without the
  // read-ahead, it is said only if it is short of it still.
  bool is_memory_refused_ = false;
  bool is_short_of_descriptors_ = false;
  pthread_t survey_thread_ = pthread_self();  // the one that made the host
  bool is_survey_in_call_ = false;  // this thread is within a call of the seam

  // While workers run, the mutex guards every node (which no mark can say:
  // the functions that touch nodes require it) and what is marked below;
  // this thread holds it through each call of the seam, and the workers
  // only to take work and to hand a directory over.
  HostMutex mutex_;
  // every node but the root, kNodesPerBlock a block, by place
  HostArray<DirNode*> node_blocks_ GUARDED_BY(mutex_);
  HostArray<ChildSet> child_sets_ GUARDED_BY(mutex_);
  std::size_t nodes_in_last_block_ GUARDED_BY(mutex_) = kNodesPerBlock;
  HostArray<char*> name_blocks_ GUARDED_BY(mutex_);  // the host names of the nodes
  std::size_t name_bytes_in_last_block_ GUARDED_BY(mutex_) = kNameBlockSize;

  // The read-ahead.
  std::condition_variable work_ready_;  // workers wait for work, or for room ahead
  std::condition_variable read_done_;   // this thread waits for a directory being read
  HostArray<DirNode*> work_ GUARDED_BY(mutex_);  // queued directories, the next one last
  HostArray<Worker*> workers_ GUARDED_BY(mutex_);
  // held by listings read ahead and not yet served
  std::size_t bytes_ahead_ GUARDED_BY(mutex_) = 0;
  // held by every listing, those ahead included
  std::size_t bytes_held_ GUARDED_BY(mutex_) = 0;
  std::size_t queued_ GUARDED_BY(mutex_) = 0;           // directories queued and not yet taken
  std::size_t reads_ahead_ GUARDED_BY(mutex_) = 0;      // directories being read ahead
  std::size_t waiting_workers_ GUARDED_BY(mutex_) = 0;  // waiting for work or for room
  bool is_room_wanted_ GUARDED_BY(mutex_) = false;  // a worker waits, with work queued, for room
  // being read ahead, and waited for by this thread
  const DirNode* awaited_ GUARDED_BY(mutex_) = nullptr;
  // of the one large read on offer
  SharedLookups* shared_lookups_ GUARDED_BY(mutex_) = nullptr;
  HostArray<AheadParent> ahead_parents_ GUARDED_BY(mutex_);
  // places, with room for all of them
  HostArray<std::uint32_t> free_ahead_parents_ GUARDED_BY(mutex_);
  std::size_t ahead_descriptors_ GUARDED_BY(mutex_) = 0;  // held for children being read ahead
  std::size_t most_ahead_descriptors_ GUARDED_BY(mutex_) = 0;
  // lent by the path's budget to the read-ahead; none once stopped. This
  // thread's alone.
  std::size_t descriptors_lent_ = 0;
  std::size_t most_workers_ GUARDED_BY(mutex_) = 0;  // threads besides this one there may be
  // what the next worker's stack is asked for
  std::size_t worker_stack_bytes_ GUARDED_BY(mutex_) = 0;
  bool do_reads_wait_ GUARDED_BY(mutex_) = false;    // the reads watched last waited on the disk
  std::size_t reads_watched_ GUARDED_BY(mutex_) = 0;  // since the readers were last looked at
  std::size_t reads_waited_ GUARDED_BY(mutex_) = 0;
  bool is_stopping_ GUARDED_BY(mutex_) = false;
  // Directories read whole: by this thread when the survey got to them,
  // and ahead of it (by a worker, or by this thread as it waited).
  std::size_t directories_read_by_survey_ GUARDED_BY(mutex_) = 0;
  std::size_t directories_read_ahead_ GUARDED_BY(mutex_) = 0;
  std::mutex trim_mutex_;  // held by the worker trimming the heaps
  WorkerCount workers_wanted_{1, 1};  // started with the first search, not before
};

}  // namespace real_host_internal
