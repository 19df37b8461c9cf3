// Growable arrays for what the host layer holds, on memory that may be
// refused: growing reports failure instead of ending the process, and
// whatever was held stays as it was.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include "dos/host/host_calls.h"

// A block of count elements of T from host_reallocate; null when refused.
template <typename T>
T* host_allocate_array(T* block, std::size_t count) {
  if (count > std::numeric_limits<std::size_t>::max() / sizeof(T)) return nullptr;
  return static_cast<T*>(host_reallocate(block, count * sizeof(T)));
}

// A vector of plain values (copied as bytes, never constructed) whose every
// growth can fail softly.
template <typename T>
class HostArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  HostArray() = default;
  ~HostArray() { std::free(data_); }
  HostArray(HostArray&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  HostArray& operator=(HostArray&& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    return *this;
  }
  HostArray(const HostArray&) = delete;
  HostArray& operator=(const HostArray&) = delete;

  // Room for count elements in all; false when refused.
  bool reserve(std::size_t count) {
    if (count <= capacity_) return true;
    T* grown = host_allocate_array(data_, count);
    if (grown == nullptr) return false;
    data_ = grown;
    capacity_ = count;
    return true;
  }

  bool push_back(const T& value) {
    if (size_ == capacity_ && !reserve(capacity_ < 16 ? 16 : capacity_ * 2)) return false;
    std::memcpy(static_cast<void*>(data_ + size_), &value, sizeof(T));
    ++size_;
    return true;
  }

  bool append(const T* values, std::size_t count) {
    if (size_ + count > capacity_ && !reserve(size_ + count > capacity_ * 2 ? size_ + count
                                                                          : capacity_ * 2))
      return false;
    if (count > 0) std::memcpy(static_cast<void*>(data_ + size_), values, count * sizeof(T));
    size_ += count;
    return true;
  }

  // count elements, those added zero-filled; false when refused.
  bool resize_zeroed(std::size_t count) {
    if (!reserve(count)) return false;
    if (count > size_) std::memset(static_cast<void*>(data_ + size_), 0, (count - size_) * sizeof(T));
    size_ = count;
    return true;
  }

  void truncate(std::size_t count) {
    if (count < size_) size_ = count;
  }
  void clear() { size_ = 0; }

  // Gives the block, cut to its size, to the caller, who frees it with
  // std::free; the array is left empty.
  T* release() {
    if (size_ < capacity_ && size_ > 0) {
      if (T* cut = host_allocate_array(data_, size_)) data_ = cut;
    }
    T* block = size_ > 0 ? data_ : nullptr;
    if (block == nullptr) std::free(data_);
    data_ = nullptr;
    size_ = capacity_ = 0;
    return block;
  }

  T* data() { return data_; }
  const T* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::size_t capacity_bytes() const { return capacity_ * sizeof(T); }
  bool empty() const { return size_ == 0; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  T& back() { return data_[size_ - 1]; }

 private:
  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};
