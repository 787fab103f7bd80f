#pragma once
// A non-intrusive counted pointer: {object, count}; the count is a separately allocated 32-bit
// integer shared by all holders. The last holder deletes the object, then the count.
#include <cstdint>
#include <utility>

namespace rstl {

template <typename T>
class ncrc_ptr {
 public:
  ncrc_ptr() = default;
  explicit ncrc_ptr(T* object) : object_(object), count_(new std::int32_t(1)) {}
  ncrc_ptr(const ncrc_ptr& other) : object_(other.object_), count_(other.count_) {
    if (count_) ++*count_;
  }
  ncrc_ptr(ncrc_ptr&& other) noexcept
      : object_(std::exchange(other.object_, nullptr)), count_(std::exchange(other.count_, nullptr)) {}
  ncrc_ptr& operator=(ncrc_ptr other) noexcept {
    std::swap(object_, other.object_);
    std::swap(count_, other.count_);
    return *this;
  }
  ~ncrc_ptr() { Release(); }

  // Drops this holder's reference; the holder is empty afterwards.
  void Release() {
    static_assert(sizeof(T) > 0, "the object's type must be complete where a holder is released");
    if (count_ == nullptr) return;
    if ((*count_)-- <= 1) {
      delete object_;
      delete count_;
    }
    object_ = nullptr;
    count_ = nullptr;
  }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }
  std::int32_t use_count() const { return count_ ? *count_ : 0; }

 private:
  T* object_ = nullptr;
  std::int32_t* count_ = nullptr;
};

}  // namespace rstl
