#include "gfx/byte_buffer.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace ruvive::gfx {

ByteBuffer::~ByteBuffer() { clear(); }

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      owned_(std::exchange(other.owned_, false)) {}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
  if (this != &other) {
    clear();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    owned_ = std::exchange(other.owned_, false);
  }
  return *this;
}

void ByteBuffer::clear() {
  if (owned_) {
    std::free(data_);
  }
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
  owned_ = false;
}

void ByteBuffer::resize_for(uint64_t wanted, bool zero) {
  if (data_ == nullptr) {
    data_ = static_cast<uint8_t*>(zero ? std::calloc(wanted, 1) : std::malloc(wanted));
    owned_ = true;
    capacity_ = wanted;
    return;
  }
  if (capacity_ >= wanted) {
    return;
  }
  if (!owned_) {
    std::fprintf(stderr,
                 "[ruvive] ByteBuffer::resize: %zu bytes requested but the window is %zu bytes - a frame needs more "
                 "than its staging window (see StorageBufferSize in gfx/resources)\n",
                 static_cast<size_t>(wanted), static_cast<size_t>(capacity_));
    std::fflush(stderr);
    std::abort();
  }
  const uint64_t grown = std::max(wanted, capacity_ * 2);
  data_ = static_cast<uint8_t*>(std::realloc(data_, grown));
  if (zero) {
    std::memset(data_ + capacity_, 0, grown - capacity_);
  }
  capacity_ = grown;
}

uint8_t* ByteBuffer::grow_by(uint64_t n, bool zero) {
  if (size_ + n == 0) {
    size_ = 0;
    return data_;
  }
  resize_for(size_ + n, zero);
  uint8_t* start = data_ + size_;
  size_ += n;
  return start;
}

void ByteBuffer::append(const void* source, uint64_t n) {
  uint8_t* target = grow_by(n, false);
  if (n > 0) {
    std::memcpy(target, source, n);
  }
}

uint8_t* ByteBuffer::append_uninitialized(uint64_t n) { return grow_by(n, false); }

uint8_t* ByteBuffer::append_zeroed(uint64_t n) { return grow_by(n, true); }

void ByteBuffer::reserve(uint64_t n) {
  if (size_ + n == 0) {
    size_ = 0;
    return;
  }
  resize_for(size_ + n, true);
}

void ByteBuffer::make_window(uint8_t* mapped, uint64_t length) {
  clear();
  data_ = mapped;
  capacity_ = length;
}

}  // namespace ruvive::gfx
