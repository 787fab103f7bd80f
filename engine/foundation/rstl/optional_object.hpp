#pragma once
// A value that may be absent: the value's storage, then a presence byte (1 = present).
#include <cstdint>
#include <new>
#include <utility>

namespace rstl {

template <typename T>
class optional_object {
 public:
  optional_object() = default;
  optional_object(const T& value) : present_(1) { new (storage_) T(value); }
  optional_object(const optional_object& other) {
    if (other.present_ == 1) emplace(*other);
  }
  optional_object& operator=(const optional_object& other) {
    if (this != &other) {
      reset();
      if (other.present_ == 1) emplace(*other);
    }
    return *this;
  }
  ~optional_object() { reset(); }

  template <typename... Args>
  T& emplace(Args&&... args) {
    reset();
    T* value = new (storage_) T(std::forward<Args>(args)...);
    present_ = 1;
    return *value;
  }
  void reset() {
    if (present_ == 1) Value()->~T();
    present_ = 0;
  }
  bool has_value() const { return present_ == 1; }
  explicit operator bool() const { return has_value(); }
  T& operator*() { return *Value(); }
  const T& operator*() const { return *Value(); }
  T* operator->() { return Value(); }
  const T* operator->() const { return Value(); }

 private:
  T* Value() { return std::launder(reinterpret_cast<T*>(storage_)); }
  const T* Value() const { return std::launder(reinterpret_cast<const T*>(storage_)); }

  alignas(T) unsigned char storage_[sizeof(T)];
  std::uint8_t present_ = 0;
};

}  // namespace rstl
