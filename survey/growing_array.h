// Heap arrays whose length follows the depth of the tree (paths, one search
// per level): they grow by realloc and say so when they cannot, because a
// tree of any depth must neither overflow the stack nor abort the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

// The realloc the arrays grow with; tests make it refuse.
extern void* (*array_reallocator)(void* block, std::size_t size);

template <typename T>
class GrowingArray {
  static_assert(std::is_trivially_copyable_v<T>, "items are moved by realloc");

 public:
  GrowingArray() = default;
  GrowingArray(const GrowingArray&) = delete;
  GrowingArray& operator=(const GrowingArray&) = delete;
  ~GrowingArray() { std::free(items_); }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* data() { return items_; }
  const T* data() const { return items_; }
  T& operator[](std::size_t index) { return items_[index]; }
  const T& operator[](std::size_t index) const { return items_[index]; }
  T& back() { return items_[size_ - 1]; }

  // Makes room for count items in all, so that appends up to that many
  // succeed. False, with the array unchanged, when the memory was refused.
  [[nodiscard]] bool reserve(std::size_t count) { return count <= capacity_ || grow_to(count); }

  // Appends count items. False, with the array unchanged, when the memory
  // for them was refused.
  [[nodiscard]] bool append(const T* items, std::size_t count) {
    if (count == 0) return true;
    if (count > capacity_ - size_ && !grow_to(size_ + count)) return false;
    std::memcpy(items_ + size_, items, count * sizeof(T));
    size_ += count;
    return true;
  }
  [[nodiscard]] bool push(const T& item) { return append(&item, 1); }

  // Keeps the first size items; the memory stays for the next appends.
  void truncate(std::size_t size) {
    if (size < size_) size_ = size;
  }
  void pop() { --size_; }

 private:
  // Doubling keeps a path that grows a name at a time linear in cost.
  bool grow_to(std::size_t needed) {
    if (needed < size_) return false;  // size_ + count overflowed
    std::size_t capacity = capacity_ < 16 ? 16 : capacity_;
    while (capacity < needed) {
      if (capacity > SIZE_MAX / 2) return false;
      capacity *= 2;
    }
    if (capacity > SIZE_MAX / sizeof(T)) return false;
    void* block = array_reallocator(items_, capacity * sizeof(T));
    if (block == nullptr) return false;
    items_ = static_cast<T*>(block);
    capacity_ = capacity;
    return true;
  }

  T* items_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};
