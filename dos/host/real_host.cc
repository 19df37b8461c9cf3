// The Linux host behind the directory search.
//
// Invariants:
// - Every directory the survey has reached is a DirNode, kept until the host
//   ends. A node is found by its 8.3 name among its parent's children, which
//   are those of the parent's latest read; a path is resolved step by step
//   from the path resolved before, so a depth-first survey takes one step per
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
// - Every block the host holds comes from host_reallocate, and the slabs
//   workers keep small listings in from host_map_pages: a directory it
//   cannot hold is a search that finds nothing, and the survey goes on.
// - What a worker holds goes back to the system once the survey is done
//   with it: a listing it read lies in a slab of its own (or, when large,
//   in a block mapped alone), and once no directory is queued or being
//   read every worker frees its buffers, so the memory the file pass frees
//   serves the survey's records.
// - Workers read ahead the directories the survey will search, taken last
//   queued first (depth first, close to the survey), each opened from a
//   descriptor of its parent kept while any child of it is ahead, and stop
//   while the listings ahead pass a size, or what the survey holds where
//   that is more. A directory is queued once, read once: by a worker, or by
//   the survey when it gets there first. Workers never write to standard
//   error; a read they fail at is the survey's to do again and to report.
// - The lstats of one large batch of dirents at a time are offered to be
//   shared: workers out of work, and the survey while it waits for a
//   directory, take turns of them; its reader withdraws them, and waits for
//   those helping, before it goes on. Only the reader writes the listing.
// - One lock guards the read-ahead; a thread wakes another only for work
//   there is (a directory queued, room ahead, lookups to share, the one
//   the survey waits for), and tries for the lock a moment before sleeping.
//
// Sections: the drive root; the directories of the drive; the listings kept
// between the two reads of a survey; the read-ahead.
#include "dos/host/real_host.h"

#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "dos/dos_rules.h"
#include "dos/host/host_buffer.h"
#include "dos/host/host_directory.h"
#include "dos/host/listing_slabs.h"
#include "dos/host/local_clock.h"
#include "dos/host/mount_table.h"
#include "dos/host/open_directory.h"
#include "dos/host/short_names.h"
#include "dos/process.h"

// ---- The drive root ----

namespace {

bool is_within(const std::string& outer, const std::string& inner) {
  if (outer == "/") return true;
  return inner.starts_with(outer) && (inner.size() == outer.size() || inner[outer.size()] == '/');
}

std::string real_path_of(const std::string& host_path) {
  char* resolved = realpath(host_path.c_str(), nullptr);
  if (resolved == nullptr) return {};
  std::string real_path(resolved);
  std::free(resolved);
  return real_path;
}

// Where there is no mount table: up from host_path while the parent is on
// the same device.
std::string walk_up_by_device(std::string host_path) {
  struct stat st {};
  if (stat(host_path.c_str(), &st) != 0) return {};
  while (host_path != "/") {
    const std::size_t slash = host_path.rfind('/');
    std::string parent = slash == 0 ? "/" : host_path.substr(0, slash);
    struct stat parent_st {};
    if (stat(parent.c_str(), &parent_st) != 0 || parent_st.st_dev != st.st_dev) break;
    host_path = std::move(parent);
  }
  return host_path;
}

}  // namespace

std::string find_drive_root(const std::string& host_dir) {
  const std::string real_dir = real_path_of(host_dir);
  if (real_dir.empty()) return {};
  std::string root;
  for (const std::string& mount_point : read_mount_points())
    if (is_within(mount_point, real_dir) && mount_point.size() > root.size()) root = mount_point;
  return root.empty() ? walk_up_by_device(real_dir) : root;
}

// ---- The directories of the drive ----

namespace {

constexpr int kRootOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// A survey reads every directory twice: for the tree, then for its files.
constexpr std::uint8_t kReadsServedPerListing = 2;
// Descriptors left to the rest of the program (standard streams, listing,
// temporary files) when the host counts how many it may hold.
constexpr rlim_t kDescriptorsLeftFree = 64;
// Blocks of nodes and of names stay below the size the allocator maps alone,
// which a block just that size would pass with its chunk header and then
// take a page more for.
constexpr std::size_t kHostBlockBytes = kLeastBytesMappedAlone - 64;
constexpr std::size_t kNameBlockSize = kHostBlockBytes;  // holds any host name (NAME_MAX)
// Places of host names, and of nodes, are kept in 32 bits.
constexpr std::size_t kMostNameBlocks = (std::size_t{1} << 32) / kNameBlockSize;
constexpr std::size_t kDriveSpecLength = 2;        // "C:"
// Where a directory stands in the read-ahead.
constexpr std::uint8_t kNotAhead = 0;
constexpr std::uint8_t kQueued = 1;
constexpr std::uint8_t kReading = 2;
// What listings read ahead and not yet served may hold in all, unless the
// survey holds more itself: the workers wait beyond it, so they never run far
// ahead of the survey. Held listings are what a survey's tree pass ends with
// anyway, so read-ahead within their size never raises its peak, however
// large the drive.
constexpr std::size_t kLeastBytesAhead = 16 * 1024 * 1024;
constexpr std::size_t kMostWorkers = 64;

// A directory of the drive; its listing, while held, is the DirListing.
// What only some directories need at a time lies elsewhere: the descriptor
// of one on the path in its PathStep, the read-ahead of its children in an
// AheadParent.
struct DirNode : DirListing {
  std::uint32_t host_name_at = 0;  // where its host name lies in the name blocks; none for the root
  DirNode* parent = nullptr;
  std::uint32_t* children = nullptr;  // places of the nodes of its latest read, sorted by 8.3 name
  std::uint32_t child_count = 0;
  std::uint32_t open_searches = 0;  // searches of its listing not yet run out
  std::uint32_t ahead_parent = 0;   // 1 + its place among the AheadParents, 0 for none
  std::uint16_t write_time = 0;     // its own, which its "." and ".." show
  std::uint16_t write_date = 0;
  std::uint8_t attributes = 0;      // as its parent's read gave them
  char dos_name[kDosNameSize] = {};
  std::uint8_t times_served : 2 = 0;  // opens its listing has served
  bool has_listing : 1 = false;
  bool is_in_slab : 1 = false;  // its listing is kept in a worker's slab
  // Its listing is made from the nodes while searched; the children's
  // places in the order read follow the sorted ones.
  bool is_made_of_nodes : 1 = false;
  // Read-ahead: whether it waits in the work or is being read, and whether
  // its listing was read ahead and not yet served.
  std::uint8_t ahead : 2 = kNotAhead;
  bool was_queued : 1 = false;
  bool is_ahead : 1 = false;
  bool is_retired : 1 = false;
};
// There is one per directory of the drive: in some trees most of what the
// host holds.
static_assert(sizeof(DirNode) <= 64);
constexpr std::size_t kNodesPerBlock = kHostBlockBytes / sizeof(DirNode);
constexpr std::size_t kMostNodeBlocks = (std::size_t{1} << 32) / kNodesPerBlock;

// A directory with children queued or being read ahead: the descriptor of
// its own that workers open them from (the root's is always there).
struct AheadParent {
  int fd;
  std::uint32_t children_ahead;  // queued or being read
};

// A worker's buffers that one large directory grew are given back after it,
// as a reader's are.
void trim_directory(HostDirectory* directory) {
  constexpr std::size_t kBytesKept = 1024 * 1024;
  if (directory->entries.capacity_bytes() > kBytesKept ||
      directory->subdirectories.capacity_bytes() > kBytesKept ||
      directory->subdirectory_names.capacity_bytes() > kBytesKept)
    *directory = HostDirectory{};
}

// Takes the lock of the read-ahead, trying for a moment before sleeping on
// it: it is held for short spells, and a thread put to sleep for one costs
// the holder a wake-up call and itself a switch, each longer than the spell.
void take(std::unique_lock<std::mutex>& lock) {
  constexpr int kTriesBeforeSleeping = 64;
  for (int i = 0; i < kTriesBeforeSleeping; ++i) {
    if (lock.try_lock()) return;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  lock.lock();
}

// The survey's hold of the lock through one call of the seam.
class SurveyHold {
 public:
  explicit SurveyHold(std::unique_lock<std::mutex>& lock) : lock_(lock) { take(lock_); }
  ~SurveyHold() { lock_.unlock(); }
  SurveyHold(const SurveyHold&) = delete;
  SurveyHold& operator=(const SurveyHold&) = delete;

 private:
  std::unique_lock<std::mutex>& lock_;
};

// What the listing of dir holds between its searches.
std::size_t bytes_held(const DirNode* dir) {
  return dir->is_made_of_nodes ? 0 : dir->entry_count * sizeof(ListedEntry);
}

// The key form of one component of a DOS path; false when it cannot be the
// name of any entry.
bool to_dos_name(std::string_view component, char* dos_name) {
  if (component.empty() || component.size() >= kDosNameSize) return false;
  std::memset(dos_name, 0, kDosNameSize);
  component.copy(dos_name, component.size());
  dos_upper(dos_name);
  return true;
}

// How many descriptors the host may hold along the path, after raising the
// soft limit as far as the hard one allows.
std::size_t descriptor_budget() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 16;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  const rlim_t usable =
      limit.rlim_cur > 2 * kDescriptorsLeftFree ? limit.rlim_cur - kDescriptorsLeftFree
                                                : limit.rlim_cur / 2;
  return static_cast<std::size_t>(std::clamp<rlim_t>(usable, 1, rlim_t{1} << 24));
}

// How many threads read directories, this one included: KESTU_WORKERS when
// it is a number from 1 up, else the processors this process may run on.
std::size_t default_worker_count() {
  if (const char* text = std::getenv("KESTU_WORKERS")) {
    std::size_t count = 0;
    const char* end = text + std::strlen(text);
    const auto [stop, error] = std::from_chars(text, end, count);
    if (error == std::errc() && stop == end && count > 0) return std::min(count, kMostWorkers);
  }
  cpu_set_t cpus;
  if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) return 1;
  return std::clamp<std::size_t>(static_cast<std::size_t>(CPU_COUNT(&cpus)), 1, kMostWorkers);
}

class RealHost final : public DosHost, private LookupHelpers {
 public:
  RealHost(const std::string& root_host_path, std::size_t worker_count);
  ~RealHost() override;
  RealHost(const RealHost&) = delete;
  RealHost& operator=(const RealHost&) = delete;

  const DirListing* open_listing(std::string_view dos_dir) override;
  void close_listing(const DirListing* listing) override;
  void pass_entries(const DirListing* listing, std::size_t passed_count) override;

 private:
  // One directory of the path resolved last: its node, where its component
  // of that DOS path ends, and its descriptor while it holds one.
  struct PathStep {
    DirNode* node;
    std::size_t dos_end;
    int fd = -1;
    bool is_fd_read = false;  // the descriptor is past its start
  };

  void find_mount_point_names(const std::string& root_real_path);
  bool resolve(std::string_view dos_dir);
  std::size_t shared_depths(std::string_view dos_dir) const;
  bool shares_up_to(std::string_view dos_dir, std::size_t depth) const;
  DirNode* find_child(std::size_t depth, std::string_view component);
  bool read(std::size_t depth, bool keep_listing);
  bool adopt_children(DirNode* dir, const HostDirectory& directory);
  DirNode* node_at(std::uint32_t place);
  const std::uint32_t* find_in(const std::uint32_t* children, std::uint32_t count,
                               const char* dos_name);
  DirNode* find_in_children(const DirNode* dir, const char* dos_name);
  bool new_node(DirNode* parent, const ListedEntry& entry, const char* host_name,
                std::uint32_t* place);
  bool is_of_nodes_only(const DirNode* dir, const HostDirectory& directory) const;
  bool keep_read_order(DirNode* dir, const HostDirectory& directory);
  bool make_entries(DirNode* dir);
  bool keep_as_served(DirNode* dir);
  bool keep_host_name(const char* host_name, std::uint32_t* kept_at);
  const char* host_name_of(const DirNode* dir) const;
  void retire(DirNode* dir);
  void release_listing(DirNode* dir);
  int descriptor_of(std::size_t depth);
  bool open_step(std::size_t depth);
  bool evict_descriptor(std::size_t below_depth);
  void close_descriptor(std::size_t depth);
  void truncate_path(std::size_t depth_count);

  // A thread reading ahead, with buffers, a clock and slabs of its own.
  struct Worker {
    explicit Worker(RealHost* worker_host) : host(worker_host) {}
    RealHost* host;
    LocalClock clock;
    HostDirectoryReader reader{&clock, host};
    HostDirectory directory;
    ListingSlabs slabs;
    pthread_t thread{};
  };
  void start_workers(std::size_t worker_count);
  void stop_workers();
  static void* run_worker(void* worker);
  void work(Worker* worker);
  bool read_ahead_once(std::unique_lock<std::mutex>& lock, Worker* worker);
  void hand_over(DirNode* dir, int fd, ReadOutcome outcome, HostDirectory* directory,
                 ListedEntry* kept);
  bool queue_children(DirNode* dir, const HostDirectory& directory, int fd, int path_fd = -1);
  AheadParent* ahead_of(const DirNode* dir);
  AheadParent* new_ahead_parent(DirNode* dir);
  void drop_ahead_parent(DirNode* dir);
  void claim(DirNode* dir);
  void release_child_ahead(DirNode* parent);
  void unqueue(DirNode* dir);
  void leave_ahead(DirNode* dir);
  bool has_room_ahead() const;
  bool is_out_of_work() const;
  void note_less_work();
  void note_more_room();
  // The lookups of a large read are shared by the workers out of work, and
  // by this thread while it waits for a directory.
  void offer(SharedLookups* lookups) override;
  void withdraw(SharedLookups* lookups) override;
  bool has_lookups_to_share() const;
  bool help_with_lookups(std::unique_lock<std::mutex>& lock, Worker* worker);
  void take_listing(DirNode* dir, HostDirectory* directory);

  int root_fd_ = -1;
  DriveIdentity drive_{};
  LocalClock clock_;  // the host's zone, read once when it starts
  HostDirectoryReader reader_{&clock_, this};
  DirNode root_;
  HostArray<PathStep> path_;   // from the root down to the directory resolved last
  HostArray<char> dos_path_;   // that directory's DOS path, as it was asked for
  std::size_t descriptor_budget_ = 0;
  std::size_t descriptor_count_ = 0;  // held along the path, the root's not counted
  std::size_t first_evictable_ = 1;   // none is held on the path above this depth but the root's
  HostArray<DirNode*> node_blocks_;  // every node but the root, kNodesPerBlock a block, by place
  std::size_t nodes_in_last_block_ = kNodesPerBlock;
  HostArray<char*> name_blocks_;  // the host names of the nodes
  std::size_t name_bytes_in_last_block_ = kNameBlockSize;
  MountPointNames mount_point_names_;  // for entries the host gives no mount id

  // The read-ahead. While workers run, the mutex guards every node, the
  // work and the counts below; this thread holds it through each call of
  // the seam, and the workers only to take work and to hand a directory over.
  std::mutex mutex_;
  std::unique_lock<std::mutex> survey_lock_{mutex_, std::defer_lock};
  std::condition_variable work_ready_;  // workers wait for work, or for room ahead
  std::condition_variable read_done_;   // this thread waits for a directory being read
  HostArray<DirNode*> work_;            // queued directories, the next one last
  HostArray<Worker*> workers_;
  std::size_t bytes_ahead_ = 0;        // held by listings read ahead and not yet served
  std::size_t bytes_held_ = 0;         // held by every listing, those ahead included
  std::size_t queued_ = 0;             // directories queued and not yet taken
  std::size_t reads_ahead_ = 0;        // directories being read ahead
  std::size_t waiting_workers_ = 0;    // waiting for work or for room
  bool is_room_wanted_ = false;        // a worker waits, with work queued, for room
  const DirNode* awaited_ = nullptr;   // being read ahead, and waited for by this thread
  SharedLookups* shared_lookups_ = nullptr;  // of the one large read on offer
  HostArray<AheadParent> ahead_parents_;
  HostArray<std::uint32_t> free_ahead_parents_;  // places, with room for all of them
  std::size_t ahead_descriptors_ = 0;  // held for children being read ahead
  std::size_t most_ahead_descriptors_ = 0;
  bool is_stopping_ = false;
  std::mutex trim_mutex_;  // held by the worker trimming the heaps
  std::size_t workers_wanted_ = 1;  // started with the first search, not before
};

RealHost::RealHost(const std::string& root_host_path, std::size_t worker_count) {
  descriptor_budget_ = descriptor_budget();
  const std::string root_real_path = real_path_of(root_host_path);
  if (root_real_path.empty()) return;
  root_fd_ = open(root_real_path.c_str(), kRootOpenFlags);
  if (root_fd_ < 0) return;
  if (!identify_drive(root_fd_, &drive_) ||
      !path_.push_back({&root_, kDriveSpecLength, root_fd_}) ||
      !dos_path_.append("C:", kDriveSpecLength)) {
    close(root_fd_);
    root_fd_ = -1;
    return;
  }
  find_mount_point_names(root_real_path);
  workers_wanted_ = worker_count;
}

RealHost::~RealHost() {
  stop_workers();
  truncate_path(1);
  release_listing(&root_);
  std::free(root_.children);
  for (std::size_t block = 0; block < node_blocks_.size(); ++block) {
    const std::size_t used = block + 1 == node_blocks_.size() ? nodes_in_last_block_ : kNodesPerBlock;
    for (std::size_t i = 0; i < used; ++i) {
      DirNode& node = node_blocks_[block][i];
      release_listing(&node);
      std::free(node.children);
      if (const AheadParent* ahead = ahead_of(&node); ahead != nullptr && ahead->fd >= 0)
        close(ahead->fd);
    }
    std::free(node_blocks_[block]);
  }
  for (std::size_t block = 0; block < name_blocks_.size(); ++block) std::free(name_blocks_[block]);
  if (root_fd_ >= 0) close(root_fd_);
}

// Mount points known by their parent directory and name, for entries that
// come without a mount id (older kernels).
void RealHost::find_mount_point_names(const std::string& root_real_path) {
  for (const std::string& mount_point : read_mount_points()) {
    if (mount_point == root_real_path || !is_within(root_real_path, mount_point)) continue;
    const std::size_t slash = mount_point.rfind('/');
    const std::string parent = slash == 0 ? "/" : mount_point.substr(0, slash);
    struct stat parent_st {};
    if (stat(parent.c_str(), &parent_st) != 0) continue;
    const auto name_offset = static_cast<std::uint32_t>(mount_point_names_.names.size());
    const char* name = mount_point.c_str() + slash + 1;
    if (!mount_point_names_.names.append(name, std::strlen(name) + 1) ||
        !mount_point_names_.mount_points.push_back({parent_st.st_dev, parent_st.st_ino, name_offset}))
      return;
  }
}

// "C:" is the root, "C:\A\B" a directory below it. The steps this path shares
// with the one resolved before are kept as they are; only the rest is
// looked up, so the survey's next directory is one step away.
bool RealHost::resolve(std::string_view dos_dir) {
  if (path_.empty() || dos_dir.size() < kDriveSpecLength ||
      (dos_dir[0] != 'C' && dos_dir[0] != 'c') || dos_dir[1] != ':')
    return false;
  truncate_path(shared_depths(dos_dir));
  for (std::size_t at = path_.back().dos_end; at < dos_dir.size();) {
    if (dos_dir[at] != '\\') return false;
    const std::size_t end = std::min(dos_dir.find('\\', at + 1), dos_dir.size());
    DirNode* child = find_child(path_.size() - 1, dos_dir.substr(at + 1, end - at - 1));
    if (child == nullptr) return false;
    if (!path_.push_back({child, end})) {
      write_error(kNoMemoryMessage);
      return false;
    }
    if (!dos_path_.append(dos_dir.data() + at, end - at)) {
      path_.truncate(path_.size() - 1);
      write_error(kNoMemoryMessage);
      return false;
    }
    at = end;
  }
  return true;
}

// How many depths of the path resolved before dos_dir shares, the root's
// included. Shared depths are a prefix, so halving finds their end with a
// few comparisons even on a path thousands of directories deep.
std::size_t RealHost::shared_depths(std::string_view dos_dir) const {
  std::size_t shared = 1;  // the root's
  std::size_t not_shared = path_.size() - 1;
  if (shares_up_to(dos_dir, not_shared)) return path_.size();  // one step down, most often
  while (shared < not_shared) {
    const std::size_t middle = shared + (not_shared - shared) / 2;
    if (shares_up_to(dos_dir, middle))
      shared = middle + 1;
    else
      not_shared = middle;
  }
  return shared;
}

// Whether dos_dir begins with the components of the path resolved before
// down to depth, and ends there or goes on below.
bool RealHost::shares_up_to(std::string_view dos_dir, std::size_t depth) const {
  const std::size_t end = path_[depth].dos_end;
  return dos_dir.size() >= end && (dos_dir.size() == end || dos_dir[end] == '\\') &&
         std::memcmp(dos_dir.data() + kDriveSpecLength, dos_path_.data() + kDriveSpecLength,
                     end - kDriveSpecLength) == 0;
}

DirNode* RealHost::find_child(std::size_t depth, std::string_view component) {
  char dos_name[kDosNameSize];
  if (!to_dos_name(component, dos_name)) return nullptr;
  DirNode* parent = path_[depth].node;
  if (DirNode* child = find_in_children(parent, dos_name)) return child;
  // Never read, or changed since: read it again for its subdirectories (the
  // listing itself is not wanted).
  if (!read(depth, false)) return nullptr;
  return find_in_children(parent, dos_name);
}

// Reads the directory at depth on the path, taking its children, and keeps
// its listing when asked to.
bool RealHost::read(std::size_t depth, bool keep_listing) {
  DirNode* dir = path_[depth].node;
  claim(dir);
  if (keep_listing && dir->has_listing) return true;  // a worker brought it meanwhile
  const int fd = descriptor_of(depth);
  if (fd < 0) return false;
  const HostDirectoryRules rules{drive_, dir != &root_, dir->write_time, dir->write_date,
                                 &mount_point_names_};
  HostDirectory directory;
  // The workers go on meanwhile: none touches a directory not queued, nor
  // this thread's path, descriptors or buffers.
  survey_lock_.unlock();
  const ReadOutcome outcome = read_host_directory(fd, rules, &reader_, &directory);
  take(survey_lock_);
  if (outcome == ReadOutcome::kRead && adopt_children(dir, directory)) {
    queue_children(dir, directory, -1, fd);
    if (keep_listing) take_listing(dir, &directory);
    return true;
  }
  if (outcome != ReadOutcome::kUnreadable) write_error(kNoMemoryMessage);
  return false;
}

bool RealHost::adopt_children(DirNode* dir, const HostDirectory& directory) {
  // The children of a listing made of them are about to change.
  if (!keep_as_served(dir)) return false;
  const std::size_t count = directory.subdirectories.size();
  std::uint32_t* children =
      count == 0 ? nullptr : host_allocate_array<std::uint32_t>(nullptr, count);
  if (count != 0 && children == nullptr) return false;
  for (std::size_t i = 0; i < count; ++i) {
    const HostSubdirectory& subdirectory = directory.subdirectories[i];
    const ListedEntry& entry = directory.entries[subdirectory.index];
    const char* host_name = directory.subdirectory_names.data() + subdirectory.name_offset;
    const std::uint32_t* known = find_in(dir->children, dir->child_count, entry.name);
    std::uint32_t place = known != nullptr ? *known : 0;
    if ((known == nullptr || std::strcmp(host_name_of(node_at(place)), host_name) != 0) &&
        !new_node(dir, entry, host_name, &place)) {
      std::free(children);
      return false;
    }
    DirNode* child = node_at(place);
    // Its "." and ".." show its time.
    if ((child->write_time != entry.write_time || child->write_date != entry.write_date) &&
        !keep_as_served(child)) {
      std::free(children);
      return false;
    }
    child->write_time = entry.write_time;
    child->write_date = entry.write_date;
    child->attributes = entry.attributes;
    children[i] = place;
  }
  std::sort(children, children + count, [this](std::uint32_t a, std::uint32_t b) {
    return std::memcmp(node_at(a)->dos_name, node_at(b)->dos_name, kDosNameSize) < 0;
  });
  for (std::uint32_t i = 0; i < dir->child_count; ++i) {
    const std::uint32_t old = dir->children[i];
    const std::uint32_t* kept =
        find_in(children, static_cast<std::uint32_t>(count), node_at(old)->dos_name);
    if (kept == nullptr || *kept != old) retire(node_at(old));
  }
  std::free(dir->children);
  dir->children = children;
  dir->child_count = static_cast<std::uint32_t>(count);
  return true;
}

// Whether the listing of a read of dir is "." and ".." (below the root)
// and subdirectories alone: one that can be made again from the nodes.
bool RealHost::is_of_nodes_only(const DirNode* dir, const HostDirectory& directory) const {
  const std::size_t dot_count = dir == &root_ ? 0 : kDotEntryCount;
  return directory.entries.size() == dot_count + directory.subdirectories.size();
}

// Puts the places of dir's children, in the order its read gave them, after
// the sorted ones; false when the memory is refused.
bool RealHost::keep_read_order(DirNode* dir, const HostDirectory& directory) {
  const std::size_t count = dir->child_count;
  if (count == 0) return true;
  std::uint32_t* children = host_allocate_array<std::uint32_t>(dir->children, 2 * count);
  if (children == nullptr) return false;
  dir->children = children;
  for (std::size_t i = 0; i < count; ++i) {
    const char* dos_name = directory.entries[directory.subdirectories[i].index].name;
    const std::uint32_t* place = find_in(children, dir->child_count, dos_name);
    if (place == nullptr) return false;  // adopted with every subdirectory, so never
    children[count + i] = *place;
  }
  return true;
}

// Makes the entries of a listing made of nodes, for its searches; false
// when the memory is refused.
bool RealHost::make_entries(DirNode* dir) {
  if (dir->entry_count == 0) return true;
  auto* entries = host_allocate_array<ListedEntry>(nullptr, dir->entry_count);
  if (entries == nullptr) return false;
  const std::size_t dot_count = dir == &root_ ? 0 : kDotEntryCount;
  if (dot_count > 0) fill_dot_entries(dir->write_time, dir->write_date, entries);
  const std::uint32_t* read_order = dir->children + dir->child_count;
  for (std::size_t i = dot_count; i < dir->entry_count; ++i) {
    const DirNode* child = node_at(read_order[i - dot_count]);
    ListedEntry& entry = entries[i];
    std::memset(&entry, 0, sizeof entry);
    entry.attributes = child->attributes;
    entry.write_time = child->write_time;
    entry.write_date = child->write_date;
    std::memcpy(entry.name, child->dos_name, kDosNameSize);
  }
  dir->entries = entries;
  return true;
}

// A listing made of nodes still to be served shows what it was read with:
// before the nodes change, its entries are made and kept as any listing is.
// False when the memory for them is refused.
bool RealHost::keep_as_served(DirNode* dir) {
  if (!dir->is_made_of_nodes) return true;
  if (dir->entries == nullptr && !make_entries(dir)) return false;
  dir->is_made_of_nodes = false;
  if (dir->is_ahead) bytes_ahead_ += bytes_held(dir);
  return true;
}

// Appends a block of count elements to blocks; false when either cannot be had.
template <typename T>
bool add_block(HostArray<T*>* blocks, std::size_t count) {
  T* block = host_allocate_array<T>(nullptr, count);
  if (block == nullptr) return false;
  if (blocks->push_back(block)) return true;
  std::free(block);
  return false;
}

DirNode* RealHost::node_at(std::uint32_t place) {
  return &node_blocks_[place / kNodesPerBlock][place % kNodesPerBlock];
}

// The place of the child of this 8.3 name (NUL padded) among sorted
// children; null if there is none.
const std::uint32_t* RealHost::find_in(const std::uint32_t* children, std::uint32_t count,
                                       const char* dos_name) {
  const std::uint32_t* end = children + count;
  const std::uint32_t* it =
      std::lower_bound(children, end, dos_name, [this](std::uint32_t place, const char* name) {
        return std::memcmp(node_at(place)->dos_name, name, kDosNameSize) < 0;
      });
  return it != end && std::memcmp(node_at(*it)->dos_name, dos_name, kDosNameSize) == 0 ? it
                                                                                       : nullptr;
}

DirNode* RealHost::find_in_children(const DirNode* dir, const char* dos_name) {
  const std::uint32_t* place = find_in(dir->children, dir->child_count, dos_name);
  return place != nullptr ? node_at(*place) : nullptr;
}

// A node for a subdirectory of parent, at *place; false when the memory,
// or the place, cannot be had.
bool RealHost::new_node(DirNode* parent, const ListedEntry& entry, const char* host_name,
                        std::uint32_t* place) {
  std::uint32_t kept_at = 0;
  if (!keep_host_name(host_name, &kept_at)) return false;
  if (nodes_in_last_block_ == kNodesPerBlock) {
    if (node_blocks_.size() >= kMostNodeBlocks || !add_block(&node_blocks_, kNodesPerBlock))
      return false;
    nodes_in_last_block_ = 0;
  }
  *place = static_cast<std::uint32_t>((node_blocks_.size() - 1) * kNodesPerBlock +
                                      nodes_in_last_block_);
  DirNode* node = new (&node_blocks_.back()[nodes_in_last_block_++]) DirNode();
  node->parent = parent;
  node->host_name_at = kept_at;
  std::memcpy(node->dos_name, entry.name, kDosNameSize);
  return true;
}

// Copies host_name into the name blocks; *kept_at is where it lies, in 32
// bits. False when the memory, or the place, cannot be had.
bool RealHost::keep_host_name(const char* host_name, std::uint32_t* kept_at) {
  const std::size_t size = std::strlen(host_name) + 1;
  if (size > kNameBlockSize) return false;
  if (kNameBlockSize - name_bytes_in_last_block_ < size) {
    if (name_blocks_.size() >= kMostNameBlocks || !add_block(&name_blocks_, kNameBlockSize))
      return false;
    name_bytes_in_last_block_ = 0;
  }
  std::memcpy(name_blocks_.back() + name_bytes_in_last_block_, host_name, size);
  *kept_at = static_cast<std::uint32_t>((name_blocks_.size() - 1) * kNameBlockSize +
                                        name_bytes_in_last_block_);
  name_bytes_in_last_block_ += size;
  return true;
}

const char* RealHost::host_name_of(const DirNode* dir) const {
  if (dir == &root_) return "";
  return name_blocks_[dir->host_name_at / kNameBlockSize] + dir->host_name_at % kNameBlockSize;
}

void RealHost::retire(DirNode* dir) {
  dir->is_retired = true;
  if (dir->ahead == kQueued) unqueue(dir);
  if (dir->is_ahead) leave_ahead(dir);
  if (dir->open_searches == 0)
    release_listing(dir);
  else
    dir->times_served = kReadsServedPerListing;  // freed when its last search ends
}

void RealHost::release_listing(DirNode* dir) {
  if (dir->has_listing) bytes_held_ -= bytes_held(dir);
  if (dir->is_in_slab)
    ListingSlabs::release(dir->entries);
  else
    std::free(const_cast<ListedEntry*>(dir->entries));
  dir->entries = nullptr;
  dir->entry_count = 0;
  dir->has_listing = false;
  dir->is_in_slab = false;
  if (dir->is_made_of_nodes && dir->child_count > 0) {  // the read order is not wanted now
    if (std::uint32_t* cut = host_allocate_array<std::uint32_t>(dir->children, dir->child_count))
      dir->children = cut;
  }
  dir->is_made_of_nodes = false;
}

// The descriptor of the directory at depth on the path, at its start.
int RealHost::descriptor_of(std::size_t depth) {
  std::size_t from = depth;
  while (path_[from].fd < 0) --from;  // the root always has one
  for (std::size_t down = from + 1; down <= depth; ++down)
    if (!open_step(down)) return -1;
  PathStep& step = path_[depth];
  if (step.is_fd_read && lseek(step.fd, 0, SEEK_SET) != 0) return -1;
  step.is_fd_read = true;
  return step.fd;
}

bool RealHost::open_step(std::size_t depth) {
  const char* host_name = host_name_of(path_[depth].node);
  const int parent_fd = path_[depth - 1].fd;
  if (descriptor_count_ >= descriptor_budget_) evict_descriptor(depth - 1);
  int fd = open_subdirectory(parent_fd, host_name, drive_);
  if (fd < 0 && (errno == EMFILE || errno == ENFILE) && evict_descriptor(depth - 1))
    fd = open_subdirectory(parent_fd, host_name, drive_);
  if (fd < 0) return false;
  path_[depth].fd = fd;
  path_[depth].is_fd_read = false;
  ++descriptor_count_;
  first_evictable_ = std::min(first_evictable_, depth);
  return true;
}

// Closes the shallowest descriptor held on the path above below_depth;
// false when there is none.
bool RealHost::evict_descriptor(std::size_t below_depth) {
  for (; first_evictable_ < below_depth; ++first_evictable_) {
    if (path_[first_evictable_].fd < 0) continue;
    close_descriptor(first_evictable_);
    ++first_evictable_;
    return true;
  }
  return false;
}

void RealHost::close_descriptor(std::size_t depth) {
  if (depth == 0 || path_[depth].fd < 0) return;  // the root's stays
  close(path_[depth].fd);
  path_[depth].fd = -1;
  --descriptor_count_;
}

void RealHost::truncate_path(std::size_t depth_count) {
  if (path_.size() <= depth_count) return;
  for (std::size_t depth = path_.size(); depth-- > depth_count;) close_descriptor(depth);
  path_.truncate(depth_count);
  dos_path_.truncate(path_.back().dos_end);
  first_evictable_ = std::min(first_evictable_, std::max<std::size_t>(depth_count, 1));
}

// ---- The listings kept between reads ----

const DirListing* RealHost::open_listing(std::string_view dos_dir) {
  // The threads start with the survey: a run that never searches (a usage
  // screen, a question answered Q) never has them.
  if (workers_wanted_ > 1) start_workers(std::exchange(workers_wanted_, 1));
  const SurveyHold hold(survey_lock_);
  if (!resolve(dos_dir)) return nullptr;
  DirNode* dir = path_.back().node;
  if (!dir->has_listing) {
    dir->times_served = 0;
    if (!read(path_.size() - 1, true)) return nullptr;
  }
  if (dir->is_ahead) leave_ahead(dir);  // now the survey's
  if (dir->is_made_of_nodes && dir->entries == nullptr && !make_entries(dir)) {
    write_error(kNoMemoryMessage);
    return nullptr;
  }
  if (dir->times_served < kReadsServedPerListing) ++dir->times_served;
  ++dir->open_searches;
  return dir;
}

void RealHost::close_listing(const DirListing* listing) {
  if (listing == nullptr) return;
  const SurveyHold hold(survey_lock_);
  DirNode* dir = const_cast<DirNode*>(static_cast<const DirNode*>(listing));
  if (dir->open_searches > 0) --dir->open_searches;
  // The survey's tree search keeps the listing for its file search, which
  // frees it: a later search reads the directory afresh.
  if (dir->open_searches > 0) return;
  if (dir->times_served >= kReadsServedPerListing) {
    release_listing(dir);
  } else if (dir->is_made_of_nodes) {  // made again for the next search
    std::free(const_cast<ListedEntry*>(dir->entries));
    dir->entries = nullptr;
  }
}

// The last search a listing serves gives back the pages it has gone past,
// so that a large directory's listing does not stay whole beside the
// records its file search makes. Only a block of the listing's own: a slab
// holds other listings.
void RealHost::pass_entries(const DirListing* listing, std::size_t passed_count) {
  const std::lock_guard<std::unique_lock<std::mutex>> guard(survey_lock_);
  const DirNode* dir = static_cast<const DirNode*>(listing);
  if (dir->times_served < kReadsServedPerListing || dir->open_searches != 1 || dir->is_in_slab)
    return;
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(dir->entries);
  const std::uintptr_t first = (start + page - 1) / page * page;
  const std::uintptr_t end = (start + passed_count * sizeof(ListedEntry)) / page * page;
  // Pages wholly within the block: whatever the allocator keeps lies
  // outside them. Read again (by nothing) they would be zeroes.
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
}

void RealHost::take_listing(DirNode* dir, HostDirectory* directory) {
  dir->entry_count = static_cast<std::uint32_t>(directory->entries.size());
  dir->is_in_slab = false;
  dir->has_listing = true;
  // Empty directories, and directories of them, are most of what some
  // trees hold; their children have just been adopted.
  dir->is_made_of_nodes = is_of_nodes_only(dir, *directory) && keep_read_order(dir, *directory);
  if (dir->is_made_of_nodes) {
    dir->entries = nullptr;
    directory->entries.clear();
  } else {
    dir->entries = directory->entries.release();
  }
  bytes_held_ += bytes_held(dir);
  note_more_room();  // the more the survey holds, the more may be ahead
}

// ---- The read-ahead ----

// Workers besides this thread, which reads whatever is not ready when the
// survey asks for it; one worker in all means no thread at all.
void RealHost::start_workers(std::size_t worker_count) {
  if (root_fd_ < 0 || worker_count <= 1) return;
  // A worker's heap keeps what is freed in it, out of the survey's reach;
  // large blocks mapped alone go back to the system instead. Left to itself
  // the allocator raises that bound after each such block it frees.
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLeastBytesMappedAlone));
  most_ahead_descriptors_ = descriptor_budget_ / 2;
  descriptor_budget_ -= most_ahead_descriptors_;
  if (!workers_.reserve(worker_count - 1)) return;
  for (std::size_t i = 1; i < worker_count; ++i) {
    Worker* worker = new (std::nothrow) Worker(this);
    if (worker == nullptr) return;
    if (pthread_create(&worker->thread, nullptr, run_worker, worker) != 0) {
      delete worker;
      return;
    }
    workers_.push_back(worker);
  }
}

void RealHost::stop_workers() {
  {
    const std::lock_guard<std::mutex> guard(mutex_);
    is_stopping_ = true;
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
    if (help_with_lookups(lock, worker)) continue;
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
  take(lock);
  hand_over(dir, fd, outcome, directory, kept);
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
  // even one worker besides it reads in parallel.
  while (dir->ahead == kReading) {
    if (help_with_lookups(survey_lock_, nullptr)) continue;
    if (read_ahead_once(survey_lock_, nullptr)) continue;
    awaited_ = dir;
    read_done_.wait(survey_lock_);
    awaited_ = nullptr;
  }
  if (dir->ahead == kQueued) unqueue(dir);
}

void RealHost::offer(SharedLookups* lookups) {
  if (workers_.empty()) return;
  std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
  take(lock);
  if (shared_lookups_ != nullptr) return;  // one on offer at a time: this read goes alone
  shared_lookups_ = lookups;
  work_ready_.notify_all();
  if (awaited_ != nullptr) read_done_.notify_one();
}

void RealHost::withdraw(SharedLookups* lookups) {
  if (workers_.empty()) return;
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
// is left; false when there were none to take. worker is null for this thread.
bool RealHost::help_with_lookups(std::unique_lock<std::mutex>& lock, Worker* worker) {
  if (!has_lookups_to_share()) return false;
  SharedLookups* lookups = shared_lookups_;
  lookups->helpers.fetch_add(1, std::memory_order_relaxed);
  lock.unlock();
  take_shared_lookups(lookups, worker != nullptr ? &worker->clock : &clock_);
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
  return dir->ahead_parent == 0 ? nullptr : &ahead_parents_[dir->ahead_parent - 1];
}

// A place among the AheadParents for dir, without descriptor or children
// yet; null when the memory is refused.
AheadParent* RealHost::new_ahead_parent(DirNode* dir) {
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
  dir->ahead_parent = static_cast<std::uint32_t>(place + 1);
  return &ahead_parents_[place];
}

// Gives dir's place back; its descriptor is closed already.
void RealHost::drop_ahead_parent(DirNode* dir) {
  free_ahead_parents_.push_back(dir->ahead_parent - 1);  // room was made with the place
  dir->ahead_parent = 0;
}

}  // namespace

std::unique_ptr<DosHost> make_real_host(const std::string& root_host_path,
                                        std::size_t worker_count) {
  return std::make_unique<RealHost>(root_host_path,
                                    worker_count == 0 ? default_worker_count() : worker_count);
}
