// The Linux host behind the directory search, as the DOS side sees it: the
// path resolved last, opened one step at a time, and the listings served
// the survey's two reads of each directory.
//
// Sections: the host; the path; the directories' reads; the listings kept
// between the two reads of a survey; what entries are on the host, for a
// names file.
#include "dos/host/real_host.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "base/cp437.h"
#include "base/growing_array.h"
#include "base/process.h"
#include "dos/host_calls.h"
#include "dos/dos_rules.h"
#include "dos/host/drive_tree.h"
#include "dos/host/host_directory.h"
#include "dos/host/host_facts_stream.h"
#include "dos/host/listing_slabs.h"
#include "dos/host/local_clock.h"
#include "dos/host/open_directory.h"
#include "dos/host/read_ahead.h"

namespace {

constexpr int kRootOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// A survey reads every directory twice, for the tree and then for its
// files, and the second read must see what the first saw, or the file list
// would not match the tree: a listing is served twice, then freed once its
// last search ends. A third search reads the directory afresh.
constexpr std::uint8_t kReadsServedPerListing = 2;
// Descriptors left to the rest of the program (standard streams, listing,
// temporary files) when the host counts how many it may hold.
constexpr rlim_t kDescriptorsLeftFree = 64;
constexpr std::size_t kDriveSpecLength = 2;        // "C:"
constexpr std::size_t kMostWorkers = 64;
static_assert(kMostOpenSearches < 1 << kOpenSearchBits);  // a node counts them

// The survey's thread within one call of the seam.
class InCall {
 public:
  explicit InCall(bool* is_in_call) : is_in_call_(is_in_call) { *is_in_call_ = true; }
  ~InCall() { *is_in_call_ = false; }
  InCall(const InCall&) = delete;
  InCall& operator=(const InCall&) = delete;

 private:
  bool* is_in_call_;
};

// The key form of one component of a DOS path; false when it cannot be the
// name of any entry.
bool to_dos_name(std::string_view component, char* dos_name) {
  if (component.empty() || component.size() >= kDosNameSize) return false;
  std::memset(dos_name, 0, kDosNameSize);
  component.copy(dos_name, component.size());
  dos_upper(dos_name);
  return true;
}

// How many threads read directories, this one included: KESTU_WORKERS when
// it is a number from 1 up, else at first the processors this process may
// run on, and more while reads wait on the disk.
WorkerCount default_worker_count() {
  if (const char* text = std::getenv("KESTU_WORKERS")) {
    std::size_t count = 0;
    const char* end = text + std::strlen(text);
    const auto [stop, error] = std::from_chars(text, end, count);
    if (error == std::errc() && stop == end && count > 0) {
      count = std::min(count, kMostWorkers);
      return {count, count};
    }
  }
  cpu_set_t cpus;
  const std::size_t processors =
      sched_getaffinity(0, sizeof cpus, &cpus) != 0 ? 1 : static_cast<std::size_t>(CPU_COUNT(&cpus));
  const std::size_t first = std::clamp<std::size_t>(processors, 1, kMostWorkers);
  return {first, std::max(first, kMostWorkersByDefault)};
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

// ---- The host ----

// The directory search on the drive: each directory the survey asks for is
// resolved from the path resolved before and read once for its two
// searches. Workers read ahead for it, but never touch the nodes: the
// survey's thread takes their reads as it reaches each directory.
class RealHost final : public DosHost {
 public:
  RealHost(const DriveRoot& root, WorkerCount worker_count, bool are_dot_names_hidden);
  ~RealHost() override;
  RealHost(const RealHost&) = delete;
  RealHost& operator=(const RealHost&) = delete;

  const DirListing* open_listing(std::string_view dos_dir) override;
  void close_listing(const DirListing* listing) override;
  void pass_entries(const DirListing* listing, std::size_t passed_count) override;
  bool give_back_memory() override;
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

  bool resolve(std::string_view dos_dir);
  std::size_t shared_depths(std::string_view dos_dir) const;
  bool shares_up_to(std::string_view dos_dir, std::size_t depth) const;
  DirNode* find_child(std::size_t depth, std::string_view component);
  int descriptor_of(std::size_t depth);
  bool open_step(std::size_t depth);
  bool evict_descriptor(std::size_t below_depth);
  void close_descriptor(std::size_t depth);
  void truncate_path(std::size_t depth_count);

  bool read(std::size_t depth, bool keep_listing);
  void note_unreadable(std::size_t depth, int error);
  void report_unreadable(std::size_t depth, int error);
  void report_covered_root();
  void report_unreadable_root();
  void start_read_ahead(WorkerCount worker_count);
  bool stop_read_ahead();

  const DirListing* open_listing_once(std::string_view dos_dir);
  bool take_read_ahead(DirNode* dir, AheadDir* read);
  void queue_children(DirNode* dir, const HostDirectory& directory, int path_fd);
  void link_children(DirNode* dir, const ReadView& read, AheadFamily* family);
  bool is_to_queue(const DirNode* child, const char* host_name) const;
  void leave_read_ahead(DirNode* dir);
  void drop_read_ahead();
  bool adopt_children(DirNode* dir, const ReadView& read);
  void hold_listing(DirNode* dir, const ReadView& read, const ListedEntry* entries,
                    const char* file_facts, bool is_in_slab);
  void release_listing(DirNode* dir);
  void note_held(std::size_t bytes);
  void note_released(std::size_t bytes);
  void retire(DirNode* dir);
  bool keep_read_order(DirNode* dir, const ReadView& read);
  void drop_read_order(DirNode* dir);
  bool make_entries(DirNode* dir);
  bool keep_as_served(DirNode* dir);
  void hold_file_facts(DirNode* dir, const char* file_facts);
  void release_file_facts(DirNode* dir);

  // Where the survey's asks for the files' facts of one listing stand in
  // its stream: it asks for them in the order of the entries.
  struct FactsCursor {
    const DirListing* listing = nullptr;
    FactsStreamPlace place;
  };

  int root_fd_ = -1;
  std::string root_host_path_;  // the root's real path, for messages
  bool is_root_covered_ = false;  // the drive's own root is out of reach; said once, by the survey
  int root_error_ = 0;  // why the root could not be opened for reading; said once, by the survey
  DriveIdentity drive_{};
  bool are_dot_names_hidden_ = true;  // as the host's convention has them, unless asked otherwise
  FactsCursor facts_cursor_;          // the survey's thread's
  // The host path of the directory asked for last, and its steps: the
  // survey asks for the directories depth first, each one step from the
  // one before, and only what changed is built again.
  std::string facts_host_path_;
  HostArray<const DirNode*> facts_steps_;
  HostArray<std::size_t> facts_step_ends_;  // where each step's part of the path ends
  LocalClock clock_;  // the host's zone, read once when it starts; every thread's
  HostDirectoryReader reader_{&clock_, &read_ahead_};
  // From the root down to the directory resolved last. Only these hold
  // descriptors, each opened from its parent's one component at a time
  // (never through a link, never into another mount), so opening a child is
  // one step; where descriptors run short the shallowest are closed first,
  // and opened again from the nearest ancestor that has one when needed.
  HostArray<PathStep> path_;
  HostArray<char> dos_path_;   // that directory's DOS path, as it was asked for
  std::size_t descriptor_budget_ = 0;
  std::size_t descriptor_count_ = 0;  // held along the path, the root's not counted
  std::size_t first_evictable_ = 1;   // none is held on the path above this depth but the root's
  // lent by the path's budget to the read-ahead; none once it stopped
  std::size_t descriptors_lent_ = 0;
  // What the search under way was short of: tried again without the
  // read-ahead, it is said only if it is short of it still.
  bool is_memory_refused_ = false;
  bool is_short_of_descriptors_ = false;
  pthread_t survey_thread_ = pthread_self();  // the one that made the host
  bool is_survey_in_call_ = false;  // the survey's thread is within a call of the seam
  WorkerCount workers_wanted_{1, 1};  // started with the first search, not before
  // Directories read whole when the survey got to them, and ahead of it.
  std::size_t directories_read_by_survey_ = 0;
  std::size_t directories_read_ahead_ = 0;
  std::size_t bytes_held_ = 0;  // by the listings
  HostArray<std::uint32_t> chosen_;  // the subdirectories of a read queued for the read-ahead
  DriveTree tree_;
  ReadAhead read_ahead_{&clock_, &reader_};
};

}  // namespace

RealHost::RealHost(const DriveRoot& root, WorkerCount worker_count, bool are_dot_names_hidden)
    : are_dot_names_hidden_(are_dot_names_hidden) {
  descriptor_budget_ = descriptor_budget();
  root_host_path_ = root.host_path;
  // What the root is on the host, for a names file: from the place given,
  // which is there even where the root cannot be read.
  struct statx root_st;
  if (host_calls.lstat_entry(root.fd, ".", kEntryFacts | kNamesFacts, &root_st) == 0) {
    NodeFacts* facts = tree_.facts_of(tree_.root());
    facts->own = facts_of(root_st);
    facts->is_known = true;
  }
  // Its own descriptor of the very directory given, for reading: "." never
  // leaves it, nor enters a mount laid over it. A root that may be searched
  // but not read (mode 711) is one that finds nothing, as any such
  // directory is.
  root_fd_ = openat(root.fd, ".", kRootOpenFlags);
  if (root_fd_ < 0) {
    root_error_ = errno;
    return;
  }
  is_root_covered_ = root.is_covered;
  if (!identify_drive(root_fd_, &drive_) ||
      !path_.push_back({tree_.root(), kDriveSpecLength, root_fd_}) ||
      !dos_path_.append("C:", kDriveSpecLength)) {
    root_error_ = errno;
    close(root_fd_);
    root_fd_ = -1;
    return;
  }
  workers_wanted_ = worker_count;
}

RealHost::~RealHost() {
  read_ahead_.stop_workers();
  drop_read_ahead();
  truncate_path(1);
  release_listing(tree_.root());
  for (std::size_t place = 0; place < tree_.node_count(); ++place)
    release_listing(tree_.node_at(static_cast<std::uint32_t>(place)));
  if (root_fd_ >= 0) close(root_fd_);
}

// Half the descriptors the path may hold are lent to the read-ahead.
void RealHost::start_read_ahead(WorkerCount worker_count) {
  if (root_fd_ < 0) return;
  const std::size_t lent = descriptor_budget_ / 2;
  const HostDirectoryRules drive_rules{drive_, true, 0, 0, are_dot_names_hidden_,
                                       tree_.is_keeping_facts()};
  if (!read_ahead_.start(worker_count, lent, root_fd_, drive_rules)) return;
  descriptors_lent_ = lent;
  descriptor_budget_ -= lent;
}

// Workers are what gives way when memory or descriptors run short: the
// read-ahead gives back all it holds, and the survey asks once more, alone
// as with one worker. False when there was nothing to give back.
bool RealHost::stop_read_ahead() {
  if (descriptors_lent_ == 0) return false;  // never started, or stopped already
  read_ahead_.stop_for_good();
  drop_read_ahead();
  descriptor_budget_ += std::exchange(descriptors_lent_, 0);
  return true;
}

// Every directory still queued is out of the work, with what was read
// ahead below it: the survey reads it when it gets there.
void RealHost::drop_read_ahead() {
  leave_read_ahead(tree_.root());
  for (std::size_t place = 0; place < tree_.node_count(); ++place)
    leave_read_ahead(tree_.node_at(static_cast<std::uint32_t>(place)));
}

// Only between the calls of the seam on the survey's thread: within one,
// the call itself asks again once the read-ahead has stopped.
bool RealHost::give_back_memory() {
  if (!pthread_equal(pthread_self(), survey_thread_) || is_survey_in_call_) return false;
  return stop_read_ahead();
}

DirectoryReads RealHost::directory_reads() {
  return {directories_read_by_survey_, directories_read_ahead_};
}

// ---- The path ----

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
      is_memory_refused_ = true;
      return false;
    }
    if (!dos_path_.append(dos_dir.data() + at, end - at)) {
      path_.truncate(path_.size() - 1);
      is_memory_refused_ = true;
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

// A node is found by its 8.3 name among its parent's children, those of
// the parent's latest read.
DirNode* RealHost::find_child(std::size_t depth, std::string_view component) {
  char dos_name[kDosNameSize];
  if (!to_dos_name(component, dos_name)) return nullptr;
  DirNode* parent = path_[depth].node;
  if (DirNode* child = tree_.find_in_children(parent, dos_name)) return child;
  // Never read, or changed since: read it again for its subdirectories (the
  // listing itself is not wanted).
  if (!read(depth, false)) return nullptr;
  return tree_.find_in_children(parent, dos_name);
}

// The descriptor of the directory at depth on the path, at its start.
int RealHost::descriptor_of(std::size_t depth) {
  std::size_t from = depth;
  while (path_[from].fd < 0) --from;  // the root always has one
  for (std::size_t down = from + 1; down <= depth; ++down)
    if (!open_step(down)) return -1;
  PathStep& step = path_[depth];
  if (step.is_fd_read && lseek(step.fd, 0, SEEK_SET) != 0) {
    note_unreadable(depth, errno);
    return -1;
  }
  step.is_fd_read = true;
  return step.fd;
}

bool RealHost::open_step(std::size_t depth) {
  const char* host_name = tree_.host_name_of(path_[depth].node);
  const int parent_fd = path_[depth - 1].fd;
  if (descriptor_count_ >= descriptor_budget_) evict_descriptor(depth - 1);
  int fd = open_subdirectory(parent_fd, host_name, drive_);
  if (fd < 0 && (errno == EMFILE || errno == ENFILE) && evict_descriptor(depth - 1))
    fd = open_subdirectory(parent_fd, host_name, drive_);
  if (fd < 0) {
    note_unreadable(depth, errno);
    return false;
  }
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

// ---- The directories' reads ----

// Reads the directory at depth on the path, adopting its children, and
// keeps its listing when asked to. A read of it ahead is taken as the
// survey's own would be.
bool RealHost::read(std::size_t depth, bool keep_listing) {
  DirNode* dir = path_[depth].node;
  if (dir->ahead == kQueued) {
    AheadDir* queued = std::exchange(dir->ahead_read, nullptr);
    dir->ahead = kWasQueued;
    AheadDir* read = read_ahead_.claim(queued);
    if (read != nullptr && take_read_ahead(dir, read)) return true;
  }
  const int fd = descriptor_of(depth);
  if (fd < 0) return false;
  const HostDirectoryRules rules{drive_,         !tree_.is_root(dir),   dir->write_time,
                                 dir->write_date, are_dot_names_hidden_, tree_.is_keeping_facts()};
  HostDirectory directory;
  const DiskWatch watch(read_ahead_.is_running());
  const ReadOutcome outcome = read_host_directory(fd, rules, &reader_, &directory);
  const int read_error = errno;
  read_ahead_.note_read(watch, watch.has_waited());
  if (outcome == ReadOutcome::kRead) ++directories_read_by_survey_;
  if (outcome == ReadOutcome::kRead && adopt_children(dir, view_of(directory))) {
    queue_children(dir, directory, fd);
    // What could be read of it is listed; what could not is said.
    if (directory.refused_error != 0) note_unreadable(depth, directory.refused_error);
    if (keep_listing) {
      ReadView read = view_of(directory);
      read.entries = directory.entries.release();  // the same entries, in a block of their own
      const char* file_facts =
          directory.file_facts.empty() ? nullptr : directory.file_facts.release();
      hold_listing(dir, read, read.entries, file_facts, false);
    }
    return true;
  }
  if (outcome == ReadOutcome::kUnreadable)
    note_unreadable(depth, read_error);
  else
    is_memory_refused_ = true;
  return false;
}

// The read a worker made of dir becomes its listing, as the survey's own
// read would, unless dir was retired meanwhile or the memory to adopt its
// children is refused: the survey then reads dir itself.
bool RealHost::take_read_ahead(DirNode* dir, AheadDir* read) {
  const ReadView view = view_of(*read);
  if (dir->is_retired || dir->has_listing || !adopt_children(dir, view)) {
    read_ahead_.drop(read);
    return false;
  }
  link_children(dir, view, read->children);
  hold_listing(dir, view, read->entries, read->file_facts, read->is_in_slab);
  dir->times_served = 0;
  read_ahead_.let_go_of(read);
  ++directories_read_ahead_;
  return true;
}

// Whether a child adopted is one the survey will search, and may be queued:
// a directory is queued once at most, and never once read.
bool RealHost::is_to_queue(const DirNode* child, const char* host_name) const {
  return child != nullptr && child->ahead == kNeverQueued && !child->has_listing &&
         !child->is_retired && !is_hidden_from_survey(host_name, are_dot_names_hidden_);
}

// The subdirectories of a read ahead that the survey will search were
// queued in family, in the order read, by the worker that read it: each is
// linked to its node, unless that node may not be queued.
void RealHost::link_children(DirNode* dir, const ReadView& read, AheadFamily* family) {
  if (family == nullptr) return;
  std::uint32_t next = 0;
  for (std::size_t i = 0; i < read.subdirectory_count && next < family->dir_count; ++i) {
    const char* host_name = read.host_name_of(i);
    if (is_hidden_from_survey(host_name, are_dot_names_hidden_)) continue;  // as its reader chose
    AheadDir* queued = &family->dirs[next++];
    DirNode* child = tree_.find_in_children(dir, read.entry_of(i).name);
    if (!is_to_queue(child, host_name)) {
      read_ahead_.drop(queued);
      continue;
    }
    child->ahead_read = queued;
    child->ahead = kQueued;
  }
}

// Queues the subdirectories of the survey's own read that it will search,
// first one on top, for the workers, opened from a duplicate of path_fd.
void RealHost::queue_children(DirNode* dir, const HostDirectory& directory, int path_fd) {
  if (!read_ahead_.is_running() || dir->is_retired) return;
  const ReadView read = view_of(directory);
  chosen_.clear();
  for (std::uint32_t i = 0; i < read.subdirectory_count; ++i)
    if (is_to_queue(tree_.find_in_children(dir, read.entry_of(i).name), read.host_name_of(i)) &&
        !chosen_.push_back(i))
      return;
  AheadFamily* family = read_ahead_.family_of(directory, chosen_.data(), chosen_.size(), path_fd);
  if (family == nullptr) return;
  for (std::size_t j = 0; j < chosen_.size(); ++j) {
    DirNode* child = tree_.find_in_children(dir, read.entry_of(chosen_[j]).name);
    child->ahead_read = &family->dirs[j];
    child->ahead = kQueued;
  }
  read_ahead_.queue(family);
}

// dir is out of the read-ahead's hands from here on, with whatever was read
// ahead of it and below it.
void RealHost::leave_read_ahead(DirNode* dir) {
  if (dir->ahead != kQueued) return;
  dir->ahead = kWasQueued;
  read_ahead_.drop(std::exchange(dir->ahead_read, nullptr));
}

// Why the directory at depth on the path could not be opened or read. One
// gone or replaced since its parent's read (the tree changed under the
// survey) finds nothing, as DOS would show it. Short of memory, or of
// descriptors while the read-ahead may hold some, it is read again once the
// read-ahead has given back what it holds. Anything else is a refusal
// (permissions, an I/O error, descriptors short all the same), reported.
void RealHost::note_unreadable(std::size_t depth, int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ELOOP:   // a link now, never followed
    case EXDEV:   // a mount now: another drive
    case EAGAIN:  // renamed while it was being opened
      return;
    case ENOMEM:
      is_memory_refused_ = true;
      return;
    case EMFILE:
    case ENFILE:
      if (descriptors_lent_ > 0) {
        is_short_of_descriptors_ = true;
        return;
      }
      is_run_incomplete = true;  // a resource ran out: what the directory holds is missing
      break;
    default:
      break;
  }
  report_unreadable(depth, error);
}

// Names the directory by its host path, with the reason, once however often
// it is searched: the survey searches every directory twice.
void RealHost::report_unreadable(std::size_t depth, int error) {
  DirNode* dir = path_[depth].node;
  if (dir->is_reported_unreadable) return;
  dir->is_reported_unreadable = true;
  // Without a path of the root the directory goes by its DOS path.
  std::string host_path = root_host_path_;
  if (host_path.empty()) host_path.assign(dos_path_.data(), path_[depth].dos_end);
  else
    for (std::size_t step = 1; step <= depth; ++step) {
      if (host_path.back() != '/') host_path += '/';
      host_path += tree_.host_name_of(path_[step].node);
    }
  report_error("cannot read directory %s: %s", host_path.c_str(), std::strerror(error));
}

// A mount laid over the way up leaves what lies above the root found out
// of the survey's reach, as an unreadable directory leaves its contents:
// said, and the run ends with status 1.
void RealHost::report_covered_root() {
  const std::string shown =
      root_host_path_.empty() ? std::string("the working directory") : root_host_path_;
  report_error("cannot reach the root of the drive from %s: another mount covers the way up",
               shown.c_str());
}

// The root that could not be opened is named as any directory is, by its
// host path, or as C: where it has none.
void RealHost::report_unreadable_root() {
  const int error = std::exchange(root_error_, 0);
  if (error == ENOMEM) {
    report_shortage(kNoMemoryMessage);
    return;
  }
  if (error == EMFILE || error == ENFILE) is_run_incomplete = true;
  report_error("cannot read directory %s: %s",
               root_host_path_.empty() ? "C:" : root_host_path_.c_str(),
               std::strerror(error));
}

// A later read of a parent replaces its children. A child it no longer
// finds, or finds under another host name, is retired.
bool RealHost::adopt_children(DirNode* dir, const ReadView& read) {
  // The children of a listing made of them are about to change.
  if (!keep_as_served(dir)) return false;
  const std::size_t count = read.subdirectory_count;
  if (count != 0 && tree_.child_set_of(dir) == nullptr) return false;
  std::uint32_t* children =
      count == 0 ? nullptr : reallocate_array<std::uint32_t>(nullptr, count, Heap::kHost);
  if (count != 0 && children == nullptr) return false;
  const ChildSet& old = tree_.children_of(dir);  // no set is made from here on
  for (std::size_t i = 0; i < count; ++i) {
    const ListedEntry& entry = read.entry_of(i);
    const char* host_name = read.host_name_of(i);
    const std::uint32_t* known = tree_.find_in(old.places, old.count, entry.name);
    std::uint32_t place = known != nullptr ? *known : 0;
    if ((known == nullptr || std::strcmp(tree_.host_name_of(tree_.node_at(place)), host_name) != 0) &&
        !tree_.new_node(entry, host_name, &place)) {
      std::free(children);
      return false;
    }
    DirNode* child = tree_.node_at(place);
    // Its "." and ".." show its time.
    if ((child->write_time != entry.write_time || child->write_date != entry.write_date) &&
        !keep_as_served(child)) {
      std::free(children);
      return false;
    }
    child->write_time = entry.write_time;
    child->write_date = entry.write_date;
    child->attributes = entry.attributes;
    if (tree_.is_keeping_facts() && read.subdirectory_facts != nullptr) {
      NodeFacts* facts = tree_.facts_of(child);
      facts->own = read.subdirectory_facts[i];
      facts->is_known = true;
    }
    children[i] = place;
  }
  tree_.sort_by_name(children, count);
  for (std::uint32_t i = 0; i < old.count; ++i) {
    const std::uint32_t place = old.places[i];
    const std::uint32_t* kept = tree_.find_in(children, static_cast<std::uint32_t>(count),
                                              tree_.node_at(place)->dos_name);
    if (kept == nullptr || *kept != place) retire(tree_.node_at(place));
  }
  if (dir->child_set == 0) return true;  // none then, none now
  ChildSet* set = tree_.child_set_of(dir);
  std::free(set->places);
  set->places = children;
  set->count = static_cast<std::uint32_t>(count);
  return true;
}

// A retired node is out of its parent's children, never found again, but
// kept: its listing may still be searched.
void RealHost::retire(DirNode* dir) {
  dir->is_retired = true;
  leave_read_ahead(dir);
  if (dir->open_searches == 0)
    release_listing(dir);
  else
    dir->times_served = kReadsServedPerListing;  // freed when its last search ends
}

// ---- The listings kept between the two reads of a survey ----

const DirListing* RealHost::open_listing(std::string_view dos_dir) {
  // The threads start with the survey: a run that never searches (a usage
  // screen, a question answered Q) never has them.
  if (workers_wanted_.most > 1) {
    start_read_ahead(std::exchange(workers_wanted_, {1, 1}));
  }
  if (std::exchange(is_root_covered_, false)) report_covered_root();
  if (root_error_ != 0) report_unreadable_root();
  const DirListing* listing = open_listing_once(dos_dir);
  if (listing == nullptr && (is_memory_refused_ || is_short_of_descriptors_) && stop_read_ahead())
    listing = open_listing_once(dos_dir);
  if (is_memory_refused_) report_shortage(kNoMemoryMessage);
  return listing;
}

const DirListing* RealHost::open_listing_once(std::string_view dos_dir) {
  is_memory_refused_ = false;
  is_short_of_descriptors_ = false;
  const InCall in_call(&is_survey_in_call_);
  if (!resolve(dos_dir)) return nullptr;
  DirNode* dir = path_.back().node;
  if (dir->open_searches == kMostOpenSearches) {  // so many can be open at once, no more
    report_shortage(kNoMemoryMessage);
    return nullptr;
  }
  if (!dir->has_listing) {
    dir->times_served = 0;
    if (!read(path_.size() - 1, true)) return nullptr;
  }
  if (dir->is_made_of_nodes && dir->entries == nullptr && !make_entries(dir)) {
    is_memory_refused_ = true;
    return nullptr;
  }
  if (dir->times_served < kReadsServedPerListing) ++dir->times_served;
  ++dir->open_searches;
  return dir;
}

void RealHost::close_listing(const DirListing* listing) {
  if (listing == nullptr) return;
  const InCall in_call(&is_survey_in_call_);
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
  const InCall in_call(&is_survey_in_call_);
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

void RealHost::hold_listing(DirNode* dir, const ReadView& read, const ListedEntry* entries,
                            const char* file_facts, bool is_in_slab) {
  dir->entry_count = static_cast<std::uint32_t>(read.entry_count);
  dir->has_listing = true;
  // Empty directories, and directories of them, are most of what some
  // trees hold: their listings are not kept between the searches but made
  // again from the nodes, their own and their children's, which keep what
  // they showed while still to be served. Their children have just been
  // adopted.
  dir->is_made_of_nodes = is_of_nodes_only(read, tree_.is_root(dir)) && keep_read_order(dir, read);
  if (dir->is_made_of_nodes) {
    // Of directories alone, it has no files' facts to keep.
    if (is_in_slab) {
      ListingSlabs::release(entries);
    } else {
      std::free(const_cast<ListedEntry*>(entries));
      std::free(const_cast<char*>(file_facts));
    }
    dir->entries = nullptr;
    dir->is_in_slab = false;
  } else {
    // Its earlier facts go as they came, with the listing that held them.
    if (file_facts != nullptr) hold_file_facts(dir, file_facts);
    dir->entries = entries;
    dir->is_in_slab = is_in_slab;
  }
  note_held(bytes_held(dir));
}

void RealHost::release_listing(DirNode* dir) {
  if (dir->has_listing) note_released(bytes_held(dir));
  release_file_facts(dir);
  if (dir->is_in_slab)
    ListingSlabs::release(dir->entries);
  else
    std::free(const_cast<ListedEntry*>(dir->entries));
  dir->entries = nullptr;
  dir->entry_count = 0;
  dir->has_listing = false;
  dir->is_in_slab = false;
  drop_read_order(dir);
  dir->is_made_of_nodes = false;
}

// What the listings hold bounds what may be read ahead of them.
void RealHost::note_held(std::size_t bytes) {
  bytes_held_ += bytes;
  read_ahead_.note_held_bytes(bytes_held_);
}

void RealHost::note_released(std::size_t bytes) {
  bytes_held_ -= bytes;
  read_ahead_.note_held_bytes(bytes_held_);
}

// Keeps the order dir's read gave its children, for a listing made of
// them; false when the memory is refused. The nodes one read makes are
// placed in the order read, so that where the children are new the order
// of their places is that order; where it is not (some were known before),
// their places in the order read are kept after the sorted ones.
bool RealHost::keep_read_order(DirNode* dir, const ReadView& read) {
  const std::uint32_t count = tree_.children_of(dir).count;
  // The place of the i-th subdirectory read, among sorted places.
  auto place_read = [&](const std::uint32_t* sorted, std::size_t i) {
    const char* dos_name = read.entry_of(i).name;
    const std::uint32_t* place = tree_.find_in(sorted, count, dos_name);
    return place != nullptr ? *place : 0;  // adopted with every subdirectory, so never null
  };
  const std::uint32_t* sorted = tree_.children_of(dir).places;
  bool is_in_place_order = true;
  for (std::size_t i = 1; i < count && is_in_place_order; ++i)
    is_in_place_order = place_read(sorted, i - 1) < place_read(sorted, i);
  if (is_in_place_order) return true;
  ChildSet* set = tree_.child_set_of(dir);
  std::uint32_t* children =
      reallocate_array<std::uint32_t>(set->places, 2 * std::size_t{count}, Heap::kHost);
  if (children == nullptr) return false;
  set->places = children;
  for (std::size_t i = 0; i < count; ++i) children[count + i] = place_read(children, i);
  dir->is_read_order_kept = true;
  return true;
}

void RealHost::drop_read_order(DirNode* dir) {
  if (!dir->is_read_order_kept) return;
  dir->is_read_order_kept = false;
  ChildSet* set = tree_.child_set_of(dir);
  if (std::uint32_t* cut = reallocate_array<std::uint32_t>(set->places, set->count, Heap::kHost))
    set->places = cut;
}

// Makes the entries of a listing made of nodes, for its searches; false
// when the memory is refused.
bool RealHost::make_entries(DirNode* dir) {
  if (dir->entry_count == 0) return true;
  const ChildSet& children = tree_.children_of(dir);
  const std::uint32_t* read_order = children.places + children.count;
  std::uint32_t* places_in_order = nullptr;
  if (!dir->is_read_order_kept && children.count > 0) {
    places_in_order = reallocate_array<std::uint32_t>(nullptr, children.count, Heap::kHost);
    if (places_in_order == nullptr) return false;
    std::copy(children.places, children.places + children.count, places_in_order);
    std::sort(places_in_order, places_in_order + children.count);
    read_order = places_in_order;
  }
  auto* entries = reallocate_array<ListedEntry>(nullptr, dir->entry_count, Heap::kHost);
  if (entries == nullptr) {
    std::free(places_in_order);
    return false;
  }
  const std::size_t dot_count = tree_.is_root(dir) ? 0 : kDotEntryCount;
  if (dot_count > 0) fill_dot_entries(dir->write_time, dir->write_date, entries);
  for (std::size_t i = dot_count; i < dir->entry_count; ++i) {
    const DirNode* child = tree_.node_at(read_order[i - dot_count]);
    ListedEntry& entry = entries[i];
    std::memset(&entry, 0, sizeof entry);
    entry.attributes = child->attributes;
    entry.write_time = child->write_time;
    entry.write_date = child->write_date;
    std::memcpy(entry.name, child->dos_name, kDosNameSize);
  }
  std::free(places_in_order);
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
  drop_read_order(dir);
  if (dir->has_listing) note_held(bytes_held(dir));  // made of nodes, it held nothing
  return true;
}

// ---- What entries are on the host, for a names file ----

void RealHost::keep_host_facts() {
  tree_.keep_facts();
}

// The survey asks for the files of a listing in order: the cursor moves on
// through its stream, past the files a search passed over, and starts
// again only for another listing, or one asked for from its start again.
// The stream is the survey's while it holds the listing open.
bool RealHost::entry_facts(const DirListing* listing, std::size_t index, HostFacts* facts,
                           std::string_view* host_name) {
  if (facts_cursor_.listing != listing || index < facts_cursor_.place.next_entry) {
    const InCall in_call(&is_survey_in_call_);
    if (!tree_.is_keeping_facts()) return false;
    const NodeFacts* kept = tree_.facts_of(static_cast<const DirNode*>(listing));
    facts_cursor_ = FactsCursor{listing, FactsStreamPlace{kept->file_facts}};
  }
  if (facts_cursor_.place.next == nullptr) return false;
  // An entry that is no file has no facts in the stream: the place stays
  // before the file after it.
  FactsStreamPlace ahead = facts_cursor_.place;
  std::size_t entry_index = 0;
  while (read_file_facts(&ahead, drive_.device, &entry_index, facts, host_name) &&
         entry_index <= index) {
    facts_cursor_.place = ahead;
    if (entry_index == index) return true;
  }
  return false;
}

// The directory's host path is the host names of the path resolved, which
// resolving dos_dir makes its path, from the root down.
bool RealHost::directory_facts(std::string_view dos_dir, HostFacts* facts, std::string* host_path) {
  const InCall in_call(&is_survey_in_call_);
  if (!tree_.is_keeping_facts() || !resolve(dos_dir)) return false;
  const NodeFacts* kept = tree_.facts_of(path_.back().node);
  if (!kept->is_known) return false;
  std::size_t shared = 1;  // the root's step, which has no name
  while (shared < path_.size() && shared < facts_steps_.size() &&
         facts_steps_[shared] == path_[shared].node)
    ++shared;
  if (facts_steps_.empty() && (!facts_steps_.push_back(nullptr) || !facts_step_ends_.push_back(0)))
    return false;
  facts_steps_.truncate(shared);
  facts_step_ends_.truncate(shared);
  facts_host_path_.resize(facts_step_ends_.back());
  for (std::size_t step = shared; step < path_.size(); ++step) {
    if (step > 1) facts_host_path_ += '/';
    facts_host_path_ += tree_.host_name_of(path_[step].node);
    if (!facts_steps_.push_back(path_[step].node) ||
        !facts_step_ends_.push_back(facts_host_path_.size())) {
      facts_steps_.truncate(1);
      facts_step_ends_.truncate(1);
      return false;
    }
  }
  *facts = kept->own;
  *host_path = facts_host_path_;
  return true;
}

// The files' facts of the listing dir is given, from its read: in the
// listing's slab, where it is in one, or a block of their own.
void RealHost::hold_file_facts(DirNode* dir, const char* file_facts) {
  release_file_facts(dir);
  tree_.facts_of(dir)->file_facts = file_facts;
}

void RealHost::release_file_facts(DirNode* dir) {
  if (!tree_.is_keeping_facts()) return;
  NodeFacts* facts = tree_.facts_of(dir);
  if (facts->file_facts != nullptr && !dir->is_in_slab)
    std::free(const_cast<char*>(facts->file_facts));
  facts->file_facts = nullptr;
  if (facts_cursor_.listing == dir) facts_cursor_ = FactsCursor{};
}

DirectoryReads directory_reads(DosHost* host) {
  return static_cast<RealHost*>(host)->directory_reads();
}

std::unique_ptr<DosHost> make_real_host(const DriveRoot& root, std::size_t worker_count,
                                        bool are_dot_names_hidden) {
  return std::make_unique<RealHost>(
      root, worker_count == 0 ? default_worker_count() : WorkerCount{worker_count, worker_count},
      are_dot_names_hidden);
}
