// The directories of the drive the survey has reached, as nodes kept until
// the host ends: each found by its 8.3 name among its parent's children, and
// named on the host by the name kept with it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/growing_array.h"
#include "dos/dos_host.h"
#include "dos/host/host_directory.h"
#include "dos/host_facts.h"
#include "dos/host/listing_slabs.h"

// Blocks of nodes and of names stay below the size the allocator maps alone,
// which a block just that size would pass with its chunk header and then
// need a page more for.
inline constexpr std::size_t kHostBlockBytes = kLeastBytesMappedAlone - 64;
inline constexpr std::size_t kNameBlockSize = kHostBlockBytes;  // holds any host name (NAME_MAX)
// Places of host names, and of nodes, are kept in 32 bits.
inline constexpr std::size_t kMostNameBlocks = (std::size_t{1} << 32) / kNameBlockSize;

// Where a directory stands in the read-ahead: a directory is queued once
// at most, and once out of the work (read, claimed by the survey, or
// retired) never queued again.
inline constexpr std::uint8_t kNeverQueued = 0;
inline constexpr std::uint8_t kQueued = 1;
inline constexpr std::uint8_t kWasQueued = 2;

struct AheadDir;

inline constexpr int kOpenSearchBits = 5;

// A directory of the drive; its listing, while held, is the DirListing.
// What only some directories need at a time lies elsewhere: the descriptor
// of one on the path resolved last with that path, its children in a
// ChildSet, its read ahead with the read-ahead. Only the survey's thread
// touches the nodes.
struct DirNode : DirListing {
  std::uint32_t host_name_at = 0;  // where its host name lies in the name blocks; none for the root
  AheadDir* ahead_read = nullptr;  // while queued: its place in the read-ahead's work
  std::uint32_t child_set = 0;  // 1 + its place among the ChildSets, 0 while it has none
  std::uint16_t write_time = 0;  // its own, which its "." and ".." show
  std::uint16_t write_date = 0;
  std::uint8_t attributes = 0;   // as its parent's read gave them
  char dos_name[kDosNameSize] = {};
  // Searches of its listing not yet run out: the survey has one open at a
  // time, and no more than kMostOpenSearches are let open at once.
  std::uint8_t open_searches : kOpenSearchBits = 0;
  std::uint8_t times_served : 2 = 0;  // opens its listing has served
  bool has_listing : 1 = false;
  bool is_in_slab : 1 = false;  // its listing is kept in a worker's slab
  // Its listing is made from the nodes while searched, in the order read:
  // the order of the children's places, unless those in the order read
  // are kept after the sorted ones.
  bool is_made_of_nodes : 1 = false;
  bool is_read_order_kept : 1 = false;
  // Where it stands in the read-ahead's work.
  std::uint8_t ahead : 2 = kNeverQueued;
  // Out of its parent's children since a read no longer found it (or found
  // another directory by its name), but kept: its listing may still be
  // searched, and its own children hold it as their parent.
  bool is_retired : 1 = false;
  bool is_reported_unreadable : 1 = false;
};
// There is one per directory of the drive: in some trees most of what the
// host holds.
static_assert(sizeof(DirNode) <= 48);
inline constexpr std::size_t kNodesPerBlock = kHostBlockBytes / sizeof(DirNode);
inline constexpr std::size_t kMostNodeBlocks = (std::size_t{1} << 32) / kNodesPerBlock;

// The children of a directory whose reads have found subdirectories; most
// directories of a drive have none.
struct ChildSet {
  std::uint32_t* places = nullptr;  // of the nodes of its latest read, sorted by 8.3 name
  std::uint32_t count = 0;
};

// What the tree keeps of a directory for a names file, where it keeps host
// facts: what the directory is on the host, from its parent's read (the
// root's from the host's start), and the facts and host names of the files
// of its listing while it is held (host_facts_stream.h). It lies in the
// name blocks right after the directory's host name, the root's in the tree
// itself: one a directory, and none at all without a names file.
struct NodeFacts {
  HostFacts own;
  const char* file_facts = nullptr;  // in the listing's slab where it is in one, else a block of its own
  bool is_known = false;             // own was given by a read
};

// What the listing of dir holds between its searches.
inline std::size_t bytes_held(const DirNode* dir) {
  return dir->is_made_of_nodes ? 0 : dir->entry_count * sizeof(ListedEntry);
}

// Whether a read's listing is "." and ".." (below the root) and
// subdirectories alone: one that can be made again from the nodes.
inline bool is_of_nodes_only(const ReadView& read, bool is_root) {
  const std::size_t dot_count = is_root ? 0 : kDotEntryCount;
  return read.entry_count == dot_count + read.subdirectory_count;
}

// The nodes, their children and their host names, in blocks from the host
// calls' reallocate: a directory the tree cannot hold is one the host finds
// nothing in, and the survey goes on. The tree is the survey's thread's
// alone: the read-ahead's readers never touch it.
class DriveTree {
 public:
  DriveTree() = default;
  ~DriveTree();
  DriveTree(const DriveTree&) = delete;
  DriveTree& operator=(const DriveTree&) = delete;

  DirNode* root() { return &root_; }
  bool is_root(const DirNode* dir) const { return dir == &root_; }

  // From now on every node has a NodeFacts: asked before the first node is
  // made, or never.
  void keep_facts() {
    if (node_blocks_.empty()) is_keeping_facts_ = true;
  }
  bool is_keeping_facts() const { return is_keeping_facts_; }
  // dir's NodeFacts, where the tree keeps facts.
  NodeFacts* facts_of(const DirNode* dir);

  // Every node but the root has a place, from 0 up to node_count.
  std::size_t node_count() const {
    return node_blocks_.empty() ? 0 : (node_blocks_.size() - 1) * kNodesPerBlock + nodes_in_last_block_;
  }
  DirNode* node_at(std::uint32_t place) {
    return &node_blocks_[place / kNodesPerBlock][place % kNodesPerBlock];
  }

  // A node for a subdirectory, the entry its parent's read gave, at
  // *place; false when the memory, or the place, cannot be had.
  bool new_node(const ListedEntry& entry, const char* host_name, std::uint32_t* place);
  const char* host_name_of(const DirNode* dir) const {
    if (dir == &root_) return "";
    return name_blocks_[dir->host_name_at / kNameBlockSize] + dir->host_name_at % kNameBlockSize;
  }

  // The children of dir's latest read: none until a read found some.
  const ChildSet& children_of(const DirNode* dir) const {
    static const ChildSet kNoChildren;
    return dir->child_set == 0 ? kNoChildren : child_sets_[dir->child_set - 1];
  }
  // dir's ChildSet, made when it has none; null when the memory is refused.
  ChildSet* child_set_of(DirNode* dir);

  // The place of the child of this 8.3 name (NUL padded) among children
  // sorted by name; null if there is none.
  const std::uint32_t* find_in(const std::uint32_t* children, std::uint32_t count,
                               const char* dos_name);
  DirNode* find_in_children(const DirNode* dir, const char* dos_name);
  // Sorts places by the 8.3 names of their nodes, as find_in has them.
  void sort_by_name(std::uint32_t* places, std::size_t count);

 private:
  bool keep_host_name(const char* host_name, std::uint32_t* kept_at);

  DirNode root_;
  NodeFacts root_facts_;
  bool is_keeping_facts_ = false;
  HostArray<DirNode*> node_blocks_;  // every node but the root, kNodesPerBlock a block, by place
  std::size_t nodes_in_last_block_ = kNodesPerBlock;
  HostArray<ChildSet> child_sets_;
  HostArray<char*> name_blocks_;  // the host names of the nodes
  std::size_t name_bytes_in_last_block_ = kNameBlockSize;
};
