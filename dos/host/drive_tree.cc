// The directories of the drive as nodes: their blocks, their host names and
// the lookup of a child by its 8.3 name.
#include "dos/host/drive_tree.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Whether the 8.3 name a (NUL padded) sorts before b, byte by byte as
// memcmp has it: taken as two words each, bytes 0-7 and 5-12, most
// significant first. Every lookup of a directory among its parent's
// children compares a few.
bool is_dos_name_before(const char* a, const char* b) {
  constexpr std::size_t kSecondWordAt = kDosNameSize - 8;
  std::uint64_t a_word = 0, b_word = 0;
  std::memcpy(&a_word, a, 8);
  std::memcpy(&b_word, b, 8);
  if (a_word == b_word) {
    std::memcpy(&a_word, a + kSecondWordAt, 8);
    std::memcpy(&b_word, b + kSecondWordAt, 8);
  }
  return __builtin_bswap64(a_word) < __builtin_bswap64(b_word);
}

// Where in a name block the NodeFacts after a name lies, when the name's
// NUL ends before name_end.
std::size_t facts_offset(std::size_t name_end) {
  return (name_end + alignof(NodeFacts) - 1) / alignof(NodeFacts) * alignof(NodeFacts);
}

// Appends a block of count elements to blocks; false when either cannot be had.
template <typename T>
bool add_block(HostArray<T*>* blocks, std::size_t count) {
  T* block = reallocate_array<T>(nullptr, count, Heap::kHost);
  if (block == nullptr) return false;
  if (blocks->push_back(block)) return true;
  std::free(block);
  return false;
}

}  // namespace

DriveTree::~DriveTree() {
  for (std::size_t block = 0; block < node_blocks_.size(); ++block) std::free(node_blocks_[block]);
  for (std::size_t i = 0; i < child_sets_.size(); ++i) std::free(child_sets_[i].places);
  for (std::size_t block = 0; block < name_blocks_.size(); ++block) std::free(name_blocks_[block]);
}

bool DriveTree::new_node(const ListedEntry& entry, const char* host_name, std::uint32_t* place) {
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
  node->host_name_at = kept_at;
  std::memcpy(node->dos_name, entry.name, kDosNameSize);
  return true;
}

// Copies host_name into the name blocks, followed by an empty NodeFacts
// where the tree keeps facts; *kept_at is where it lies, in 32 bits. False
// when the memory, or the place, cannot be had.
bool DriveTree::keep_host_name(const char* host_name, std::uint32_t* kept_at) {
  const std::size_t name_size = std::strlen(host_name) + 1;
  // A NodeFacts lies aligned in its block, and so in memory: a block of the
  // heap begins aligned.
  const auto size_at = [&](std::size_t at) {
    return is_keeping_facts_ ? facts_offset(at + name_size) - at + sizeof(NodeFacts) : name_size;
  };
  if (size_at(0) > kNameBlockSize) return false;
  if (kNameBlockSize - name_bytes_in_last_block_ < size_at(name_bytes_in_last_block_)) {
    if (name_blocks_.size() >= kMostNameBlocks || !add_block(&name_blocks_, kNameBlockSize))
      return false;
    name_bytes_in_last_block_ = 0;
  }
  const std::size_t at = name_bytes_in_last_block_;
  std::memcpy(name_blocks_.back() + at, host_name, name_size);
  if (is_keeping_facts_) new (name_blocks_.back() + facts_offset(at + name_size)) NodeFacts();
  *kept_at = static_cast<std::uint32_t>((name_blocks_.size() - 1) * kNameBlockSize + at);
  name_bytes_in_last_block_ += size_at(at);
  return true;
}

NodeFacts* DriveTree::facts_of(const DirNode* dir) {
  if (dir == &root_) return &root_facts_;
  char* block = name_blocks_[dir->host_name_at / kNameBlockSize];
  const std::size_t at = dir->host_name_at % kNameBlockSize;
  return reinterpret_cast<NodeFacts*>(block + facts_offset(at + std::strlen(block + at) + 1));
}

ChildSet* DriveTree::child_set_of(DirNode* dir) {
  if (dir->child_set == 0) {
    if (child_sets_.size() >= UINT32_MAX || !child_sets_.push_back({})) return nullptr;
    dir->child_set = static_cast<std::uint32_t>(child_sets_.size());
  }
  return &child_sets_[dir->child_set - 1];
}

const std::uint32_t* DriveTree::find_in(const std::uint32_t* children, std::uint32_t count,
                                        const char* dos_name) {
  const std::uint32_t* end = children + count;
  const std::uint32_t* it =
      std::lower_bound(children, end, dos_name, [this](std::uint32_t place, const char* name) {
        return is_dos_name_before(node_at(place)->dos_name, name);
      });
  return it != end && std::memcmp(node_at(*it)->dos_name, dos_name, kDosNameSize) == 0 ? it
                                                                                       : nullptr;
}

DirNode* DriveTree::find_in_children(const DirNode* dir, const char* dos_name) {
  const ChildSet& children = children_of(dir);
  const std::uint32_t* place = find_in(children.places, children.count, dos_name);
  return place != nullptr ? node_at(*place) : nullptr;
}

void DriveTree::sort_by_name(std::uint32_t* places, std::size_t count) {
  std::sort(places, places + count, [this](std::uint32_t a, std::uint32_t b) {
    return is_dos_name_before(node_at(a)->dos_name, node_at(b)->dos_name);
  });
}
