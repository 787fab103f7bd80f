#pragma once
// The engine's growable array: {allocator word, size, capacity, elements}; the buffer comes from
// the game heap and is replaced, never reallocated in place, when it grows.
#include <cstdint>
#include <new>
#include <utility>

#include "engine/foundation/rstl/rmemory_allocator.hpp"

namespace rstl {

template <typename T, typename Alloc = rmemory_allocator>
class vector {
 public:
  vector() = default;
  explicit vector(std::int32_t count) { resize(count); }
  vector(const vector& other) { *this = other; }
  vector(vector&& other) noexcept { swap(other); }
  ~vector() {
    clear();
    if (data_) Alloc::deallocate(data_);
  }
  vector& operator=(const vector& other) {
    if (this == &other) return *this;
    clear();
    reserve(other.size_);
    for (std::int32_t i = 0; i < other.size_; ++i) new (data_ + i) T(other.data_[i]);
    size_ = other.size_;
    return *this;
  }
  vector& operator=(vector&& other) noexcept {
    swap(other);
    return *this;
  }
  void swap(vector& other) noexcept {
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    std::swap(data_, other.data_);
  }

  void reserve(std::int32_t n) {
    if (n <= capacity_) return;
    T* fresh = static_cast<T*>(Alloc::allocate(static_cast<std::int32_t>(n * sizeof(T))));
    if (fresh == nullptr) return;
    for (std::int32_t i = 0; i < size_; ++i) {
      new (fresh + i) T(std::move(data_[i]));
      data_[i].~T();
    }
    if (data_) Alloc::deallocate(data_);
    data_ = fresh;
    capacity_ = n;
  }
  template <typename... Args>
  T& emplace_back(Args&&... args) {
    if (size_ == capacity_) reserve(capacity_ == 0 ? 4 : capacity_ * 2);
    T* slot = new (data_ + size_) T(std::forward<Args>(args)...);
    ++size_;
    return *slot;
  }
  void push_back(const T& value) { emplace_back(value); }
  void push_back(T&& value) { emplace_back(std::move(value)); }
  void pop_back() { data_[--size_].~T(); }
  void resize(std::int32_t n) {
    if (n > capacity_) reserve(n);
    while (size_ < n) new (data_ + size_++) T();
    while (size_ > n) data_[--size_].~T();
  }
  void clear() { resize(0); }
  T* erase(T* at) {
    for (T* p = at; p + 1 < end(); ++p) *p = std::move(p[1]);
    pop_back();
    return at;
  }

  std::int32_t size() const { return size_; }
  std::int32_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T& operator[](std::int32_t i) { return data_[i]; }
  const T& operator[](std::int32_t i) const { return data_[i]; }
  T& back() { return data_[size_ - 1]; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }

 private:
  [[no_unique_address]] std::uint32_t allocatorWord_ = 0;
  std::int32_t size_ = 0;
  std::int32_t capacity_ = 0;
  T* data_ = nullptr;
};

// A vector of at most N elements stored in place: {size, elements}.
template <typename T, int N>
class reserved_vector {
 public:
  reserved_vector() = default;
  reserved_vector(const reserved_vector& other) {
    for (const T& v : other) push_back(v);
  }
  reserved_vector& operator=(const reserved_vector& other) {
    if (this != &other) {
      clear();
      for (const T& v : other) push_back(v);
    }
    return *this;
  }
  ~reserved_vector() { clear(); }
  bool push_back(const T& value) {
    if (size_ >= N) return false;
    new (Slot(size_++)) T(value);
    return true;
  }
  void pop_back() { Slot(--size_)->~T(); }
  void clear() {
    while (size_ > 0) pop_back();
  }
  std::int32_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  bool full() const { return size_ == N; }
  T& operator[](std::int32_t i) { return *Slot(i); }
  const T& operator[](std::int32_t i) const { return *Slot(i); }
  T* begin() { return Slot(0); }
  T* end() { return Slot(size_); }
  const T* begin() const { return Slot(0); }
  const T* end() const { return Slot(size_); }

 private:
  T* Slot(std::int32_t i) { return std::launder(reinterpret_cast<T*>(storage_) + i); }
  const T* Slot(std::int32_t i) const { return std::launder(reinterpret_cast<const T*>(storage_) + i); }
  std::int32_t size_ = 0;
  alignas(T) unsigned char storage_[sizeof(T) * N];
};

}  // namespace rstl
