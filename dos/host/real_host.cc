// The Linux host behind the directory search. Sections: the drive root; the
// directories of the drive by their DOS paths; the listings kept between the
// two reads of a survey.
#include "dos/host/real_host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "dos/dos_rules.h"
#include "dos/host/host_directory.h"
#include "dos/host/mount_table.h"
#include "dos/host/short_names.h"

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

constexpr int kDirectoryOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// A survey reads every directory twice: for the tree, then for its files.
constexpr std::uint8_t kReadsServedPerListing = 2;

struct DirNode;

struct CachedListing : DirListing {
  DirNode* dir;
};

// A directory of the drive, known since its parent was read.
struct DirNode {
  const DirNode* parent = nullptr;
  std::string host_name;                // empty for the root
  std::uint32_t parent_generation = 0;  // the read of the parent that found it
  std::uint32_t generation = 0;         // its own latest read; 0 before the first
  std::unique_ptr<CachedListing> listing;
  std::uint32_t open_searches = 0;  // searches of listing not yet run out
  std::uint8_t times_served = 0;    // opens listing has served
};

struct NodeKey {
  const DirNode* parent;
  DosName dos_name;  // upper case, NUL padded
  bool operator==(const NodeKey&) const = default;
};

struct NodeKeyHash {
  std::size_t operator()(const NodeKey& key) const {
    const std::size_t name_hash = std::hash<std::string_view>()(key.dos_name.data());
    return name_hash ^ (std::hash<const void*>()(key.parent) * 31);
  }
};

// The key form of one component of a DOS path; false when it cannot be the
// name of any entry.
bool to_dos_name(std::string_view component, DosName* dos_name) {
  if (component.empty() || component.size() >= kDosNameSize) return false;
  dos_name->fill('\0');
  component.copy(dos_name->data(), component.size());
  dos_upper(dos_name->data());
  return true;
}

class RealHost final : public DosHost {
 public:
  explicit RealHost(const std::string& root_host_path);
  ~RealHost() override;
  RealHost(const RealHost&) = delete;
  RealHost& operator=(const RealHost&) = delete;

  const DirListing* open_listing(std::string_view dos_dir) override;
  void close_listing(const DirListing* listing) override;

 private:
  using Registry = std::unordered_map<NodeKey, DirNode, NodeKeyHash>;

  void find_mount_points(const std::string& root_real_path);
  DirNode* resolve(std::string_view dos_dir);
  DirNode* find_child(DirNode* parent, std::string_view component);
  DirNode* lookup(DirNode* parent, const DosName& dos_name);
  std::unique_ptr<CachedListing> read(DirNode* dir);
  void register_subdirectories(DirNode* dir, HostDirectory* directory);
  void retire(Registry::iterator it);
  std::string relative_path(const DirNode* dir) const;
  int open_directory(const std::string& relative_path) const;
  int open_step(int from_fd, const char* relative_path) const;

  int root_fd_ = -1;
  dev_t root_device_ = 0;
  DirNode root_;
  Registry registry_;
  // Directories a later read found under another host name. Kept because
  // their listings may still be searched and their children's keys hold them.
  std::vector<Registry::node_type> retired_;
  std::uint32_t read_count_ = 0;
  // Host names of the mount points below the root, by their parent's path.
  std::unordered_map<std::string, std::unordered_set<std::string>> mount_point_names_;
};

RealHost::RealHost(const std::string& root_host_path) {
  tzset();  // once, so that each time converted needs no look at TZ
  const std::string root_real_path = real_path_of(root_host_path);
  if (root_real_path.empty()) return;
  root_fd_ = open(root_real_path.c_str(), kDirectoryOpenFlags);
  struct stat st {};
  if (root_fd_ >= 0 && fstat(root_fd_, &st) == 0) root_device_ = st.st_dev;
  find_mount_points(root_real_path);
}

RealHost::~RealHost() {
  if (root_fd_ >= 0) close(root_fd_);
}

void RealHost::find_mount_points(const std::string& root_real_path) {
  for (const std::string& mount_point : read_mount_points()) {
    if (mount_point == root_real_path || !is_within(root_real_path, mount_point)) continue;
    const std::string below =
        mount_point.substr(root_real_path == "/" ? 1 : root_real_path.size() + 1);
    const std::size_t slash = below.rfind('/');
    const std::string parent = slash == std::string::npos ? "" : below.substr(0, slash);
    mount_point_names_[parent].insert(slash == std::string::npos ? below : below.substr(slash + 1));
  }
}

// "C:" is the root, "C:\A\B" a directory below it.
DirNode* RealHost::resolve(std::string_view dos_dir) {
  if (dos_dir.size() < 2 || (dos_dir[0] != 'C' && dos_dir[0] != 'c') || dos_dir[1] != ':')
    return nullptr;
  dos_dir.remove_prefix(2);
  DirNode* dir = &root_;
  while (dir != nullptr && !dos_dir.empty()) {
    if (dos_dir[0] != '\\') return nullptr;
    dos_dir.remove_prefix(1);
    const std::size_t end = std::min(dos_dir.find('\\'), dos_dir.size());
    dir = find_child(dir, dos_dir.substr(0, end));
    dos_dir.remove_prefix(end);
  }
  return dir;
}

DirNode* RealHost::find_child(DirNode* parent, std::string_view component) {
  DosName dos_name{};
  if (!to_dos_name(component, &dos_name)) return nullptr;
  if (DirNode* child = lookup(parent, dos_name)) return child;
  // Never seen, or the parent changed since: read it again for its
  // subdirectories (the listing itself is not wanted).
  if (read(parent) == nullptr) return nullptr;
  return lookup(parent, dos_name);
}

DirNode* RealHost::lookup(DirNode* parent, const DosName& dos_name) {
  const auto it = registry_.find(NodeKey{parent, dos_name});
  if (it == registry_.end() || parent->generation == 0) return nullptr;
  return it->second.parent_generation == parent->generation ? &it->second : nullptr;
}

std::unique_ptr<CachedListing> RealHost::read(DirNode* dir) {
  const std::string path = relative_path(dir);
  const int dir_fd = open_directory(path);
  if (dir_fd < 0) return nullptr;
  const auto mount_points = mount_point_names_.find(path);
  const HostDirectoryRules rules{
      root_device_, dir != &root_,
      mount_points == mount_point_names_.end() ? nullptr : &mount_points->second};
  std::unique_ptr<CachedListing> listing(new (std::nothrow) CachedListing());
  if (listing == nullptr) {
    close(dir_fd);
    return nullptr;
  }
  HostDirectory directory;
  if (!read_host_directory(dir_fd, rules, &directory)) return nullptr;
  dir->generation = ++read_count_;
  register_subdirectories(dir, &directory);
  listing->entries = std::move(directory.entries);
  listing->dir = dir;
  return listing;
}

void RealHost::register_subdirectories(DirNode* dir, HostDirectory* directory) {
  for (HostSubdirectory& subdirectory : directory->subdirectories) {
    NodeKey key{dir, {}};
    std::copy_n(directory->entries[subdirectory.index].name, kDosNameSize, key.dos_name.begin());
    auto [it, is_new] = registry_.try_emplace(key);
    if (!is_new && it->second.host_name != subdirectory.host_name) {
      retire(it);
      it = registry_.try_emplace(key).first;
      is_new = true;
    }
    DirNode& child = it->second;
    if (is_new) {
      child.parent = dir;
      child.host_name = std::move(subdirectory.host_name);
    }
    child.parent_generation = dir->generation;
  }
}

void RealHost::retire(Registry::iterator it) {
  Registry::node_type node = registry_.extract(it);
  DirNode& dir = node.mapped();
  if (dir.open_searches == 0)
    dir.listing.reset();
  else
    dir.times_served = kReadsServedPerListing;  // freed when its last search ends
  retired_.push_back(std::move(node));
}

std::string RealHost::relative_path(const DirNode* dir) const {
  std::vector<const std::string*> host_names;
  std::size_t length = 0;
  for (; dir != &root_; dir = dir->parent) {
    host_names.push_back(&dir->host_name);
    length += dir->host_name.size() + 1;
  }
  std::string path;
  path.reserve(length);
  for (auto it = host_names.rbegin(); it != host_names.rend(); ++it) {
    if (!path.empty()) path.push_back('/');
    path.append(**it);
  }
  return path;
}

int RealHost::open_step(int from_fd, const char* relative_path) const {
  const int fd = openat(from_fd, relative_path, kDirectoryOpenFlags);
  if (from_fd != root_fd_) close(from_fd);
  return fd;
}

int RealHost::open_directory(const std::string& relative_path) const {
  if (root_fd_ < 0) return -1;
  if (relative_path.empty()) return open_step(root_fd_, ".");
  int fd = root_fd_;
  std::string_view rest = relative_path;
  // DOS knows no limit on a path's length here: a path longer than the host
  // takes in one call is opened a piece at a time.
  while (rest.size() >= PATH_MAX) {
    const std::size_t cut = rest.rfind('/', PATH_MAX - 1);
    if (cut == std::string_view::npos || cut == 0) {
      if (fd != root_fd_) close(fd);
      return -1;
    }
    fd = open_step(fd, std::string(rest.substr(0, cut)).c_str());
    if (fd < 0) return -1;
    rest.remove_prefix(cut + 1);
  }
  return open_step(fd, rest.data());  // the rest ends where relative_path does
}

// ---- The listings kept between reads ----

const DirListing* RealHost::open_listing(std::string_view dos_dir) {
  DirNode* dir = resolve(dos_dir);
  if (dir == nullptr) return nullptr;
  if (dir->listing == nullptr) {
    dir->listing = read(dir);
    dir->times_served = 0;
    if (dir->listing == nullptr) return nullptr;
  }
  if (dir->times_served < kReadsServedPerListing) ++dir->times_served;
  ++dir->open_searches;
  return dir->listing.get();
}

void RealHost::close_listing(const DirListing* listing) {
  if (listing == nullptr) return;
  DirNode* dir = static_cast<const CachedListing*>(listing)->dir;
  if (dir->open_searches > 0) --dir->open_searches;
  // The survey's tree search keeps the listing for its file search, which
  // frees it: a later search reads the directory afresh.
  if (dir->open_searches == 0 && dir->times_served >= kReadsServedPerListing) dir->listing.reset();
}

}  // namespace

std::unique_ptr<DosHost> make_real_host(const std::string& root_host_path) {
  return std::make_unique<RealHost>(root_host_path);
}
