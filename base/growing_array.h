// Heap arrays of plain values, in the program's heap or the host layer's,
// whose every growth may be refused and says so: a tree of any depth, or a
// directory of any size, must neither overflow the stack nor abort the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>

#include "base/base_calls.h"

// A block of count elements of T (a new one when block is null), through
// the host calls; null when refused or too large to count in bytes, with
// block as it was.
template <typename T>
T* reallocate_array(T* block, std::size_t count, Heap heap) {
  if (count > SIZE_MAX / sizeof(T)) return nullptr;
  return static_cast<T*>(base_calls.reallocate(block, count * sizeof(T), heap));
}

template <typename T, Heap heap = Heap::kProgram>
class GrowingArray {
  static_assert(std::is_trivially_copyable_v<T>, "items are moved by realloc");

 public:
  GrowingArray() = default;
  ~GrowingArray() { std::free(items_); }
  GrowingArray(GrowingArray&& other) noexcept
      : items_(std::exchange(other.items_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  GrowingArray& operator=(GrowingArray&& other) noexcept {
    std::swap(items_, other.items_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    return *this;
  }
  GrowingArray(const GrowingArray&) = delete;
  GrowingArray& operator=(const GrowingArray&) = delete;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::size_t capacity_bytes() const { return capacity_ * sizeof(T); }
  T* data() { return items_; }
  const T* data() const { return items_; }
  T& operator[](std::size_t index) { return items_[index]; }
  const T& operator[](std::size_t index) const { return items_[index]; }
  T& back() { return items_[size_ - 1]; }

  // Makes room for count items in all, so that appends up to that many
  // succeed. False, with the array unchanged, when the memory was refused.
  [[nodiscard]] bool reserve(std::size_t count) {
    return count <= capacity_ || grow_to(count < kLeastItems ? kLeastItems : count);
  }

  // Appends count items. False, with the array unchanged, when the memory
  // for them was refused.
  [[nodiscard]] bool append(const T* items, std::size_t count) {
    if (count == 0) return true;
    if (count > capacity_ - size_ && !grow_for(count)) return false;
    std::memcpy(static_cast<void*>(items_ + size_), items, count * sizeof(T));
    size_ += count;
    return true;
  }
  [[nodiscard]] bool push_back(const T& item) { return append(&item, 1); }

  // count items, those added zero-filled. False, with the array unchanged,
  // when the memory was refused.
  [[nodiscard]] bool resize_zeroed(std::size_t count) {
    if (!reserve(count)) return false;
    if (count > size_) std::memset(static_cast<void*>(items_ + size_), 0, (count - size_) * sizeof(T));
    size_ = count;
    return true;
  }

  // Keeps the first size items; the memory stays for the next appends.
  void truncate(std::size_t size) {
    if (size < size_) size_ = size;
  }
  void pop_back() { --size_; }
  void clear() { size_ = 0; }

  // Gives the block, cut to its size, to the caller, who frees it with
  // std::free; null for an empty array. The array is left empty.
  T* release() {
    if (size_ < capacity_ && size_ > 0) {
      if (T* cut = reallocate_array(items_, size_, heap)) items_ = cut;
    }
    T* block = size_ > 0 ? items_ : nullptr;
    if (block == nullptr) std::free(items_);
    items_ = nullptr;
    size_ = capacity_ = 0;
    return block;
  }

 private:
  // No block holds fewer: a path grows a name at a time.
  static constexpr std::size_t kLeastItems = 16;

  // Room for count more: at least twice the room there was, so that an
  // array that grows an item at a time costs time linear in its size.
  bool grow_for(std::size_t count) {
    if (count > SIZE_MAX - size_) return false;
    const std::size_t needed = size_ + count;
    std::size_t capacity = capacity_ <= SIZE_MAX / 2 ? 2 * capacity_ : SIZE_MAX;
    if (capacity < kLeastItems) capacity = kLeastItems;
    return grow_to(capacity > needed ? capacity : needed);
  }

  bool grow_to(std::size_t capacity) {
    T* block = reallocate_array(items_, capacity, heap);
    if (block == nullptr) return false;
    items_ = block;
    capacity_ = capacity;
    return true;
  }

  T* items_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// The same array in the host layer's heap, for its threads.
template <typename T>
using HostArray = GrowingArray<T, Heap::kHost>;
