#pragma once
// The engine's copy-on-write string: {characters, shared block, size}. Literals are wrapped
// without a block; a block {capacity, reference count, characters} is shared by copies and
// copied on the first change of a shared or literal-backed string.
#include <cstdint>
#include <cstring>

#include "engine/foundation/rstl/rmemory_allocator.hpp"

class CInputStream;
class COutputStream;

namespace rstl {

template <typename CharT>
class basic_string {
 public:
  struct block {
    std::uint32_t capacity;
    std::uint32_t refs;
    CharT* chars() { return reinterpret_cast<CharT*>(this + 1); }
  };
  struct range {
    std::int32_t begin;
    const basic_string* string;
    std::int32_t end;
  };

  basic_string() : data_(Empty()) {}
  // Wraps a zero-terminated literal without copying it.
  basic_string(const CharT* literal) : data_(literal ? literal : Empty()), size_(literal ? Length(literal) : 0) {}
  basic_string(const CharT* text, std::int32_t n) : data_(Empty()) { assign(text, n); }
  basic_string(const basic_string& other) : data_(other.data_), block_(other.block_), size_(other.size_) {
    if (block_) ++block_->refs;
  }
  explicit basic_string(CInputStream& in);
  ~basic_string() { Release(); }

  basic_string& operator=(const basic_string& other) {
    if (block_ == nullptr || block_ != other.block_) {
      if (other.block_) ++other.block_->refs;
      Release();
      data_ = other.data_;
      block_ = other.block_;
      size_ = other.size_;
    }
    return *this;
  }

  basic_string& append(const basic_string& other) { return AppendChars(other.data_, other.size_); }
  basic_string& append(const CharT* text, std::int32_t n) { return AppendChars(text, RangeLength(text, n)); }
  basic_string& append(std::int32_t n, CharT c) {
    if (n <= 0) return *this;
    Reserve(size_ + n, true);
    CharT* out = block_->chars();
    for (std::int32_t i = 0; i < n; ++i) out[size_ + i] = c;
    size_ += n;
    out[size_] = 0;
    return *this;
  }
  basic_string& assign(const CharT* text, std::int32_t n) {
    const std::int32_t length = RangeLength(text, n);
    if (length == 0) {
      if (block_ == nullptr || block_->refs > 1) {
        Release();
        data_ = Empty();
        size_ = 0;
        return *this;
      }
    }
    const basic_string keep = Holding(text) ? *this : basic_string();
    Reserve(length, false);
    CharT* out = block_->chars();
    std::memmove(out, text, sizeof(CharT) * static_cast<std::size_t>(length));
    size_ = length;
    out[size_] = 0;
    return *this;
  }

  // Makes the string writable for n characters; an unshared block with capacity above n stays.
  void Reserve(std::int32_t n, bool keepContents) {
    if (block_ && block_->refs == 1 && block_->capacity > static_cast<std::uint32_t>(n)) return;
    std::uint32_t capacity;
    if (block_) {
      capacity = block_->capacity >= 5 ? block_->capacity : 4;
      while (capacity <= static_cast<std::uint32_t>(n)) capacity *= 2;
    } else {
      capacity = static_cast<std::uint32_t>(n) + 1;
    }
    auto* fresh = static_cast<block*>(
        rmemory_allocator::allocate(static_cast<std::int32_t>(capacity * sizeof(CharT) + sizeof(block))));
    if (fresh == nullptr) return;
    fresh->capacity = capacity;
    fresh->refs = 1;
    if (keepContents) {
      std::memcpy(fresh->chars(), data_, sizeof(CharT) * static_cast<std::size_t>(size_));
      fresh->chars()[size_] = 0;
    } else {
      fresh->chars()[0] = 0;
    }
    const std::int32_t size = keepContents ? size_ : 0;
    Release();
    block_ = fresh;
    data_ = fresh->chars();
    size_ = size;
  }

  void WriteTo(COutputStream& out) const;
  range Substring(std::int32_t start, std::int32_t count) const {
    const std::int32_t begin = (start < size_ && start != -1) ? start : size_;
    // The end never passes the string's end (a start of -1 with a count would otherwise do so).
    std::int32_t end = (count != -1 && start + count < size_) ? begin + count : size_;
    if (end > size_) end = size_;
    return {begin, this, end};
  }

  const CharT* c_str() const { return data_; }
  const CharT* data() const { return data_; }
  std::int32_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  CharT operator[](std::int32_t i) const { return data_[i]; }
  const block* shared_block() const { return block_; }
  bool operator==(const basic_string& other) const {
    return size_ == other.size_ && std::memcmp(data_, other.data_, sizeof(CharT) * static_cast<std::size_t>(size_)) == 0;
  }
  bool operator<(const basic_string& other) const {
    const std::int32_t n = size_ < other.size_ ? size_ : other.size_;
    for (std::int32_t i = 0; i < n; ++i)
      if (data_[i] != other.data_[i]) return data_[i] < other.data_[i];
    return size_ < other.size_;
  }

 private:
  static const CharT* Empty() {
    static const CharT empty[1] = {0};
    return empty;
  }
  static std::int32_t Length(const CharT* text) {
    std::int32_t n = 0;
    while (text[n] != 0) ++n;
    return n;
  }
  // n = -1: to the terminator; n >= 1: up to n or the first 0; anything else: 0.
  static std::int32_t RangeLength(const CharT* text, std::int32_t n) {
    if (text == nullptr) return 0;
    if (n == -1) return Length(text);
    std::int32_t length = 0;
    while (length < n && text[length] != 0) ++length;
    return length;
  }
  basic_string& AppendChars(const CharT* text, std::int32_t n) {
    if (n <= 0) return *this;
    const basic_string keep = Holding(text) ? *this : basic_string();
    Reserve(size_ + n, true);
    CharT* out = block_->chars();
    std::memmove(out + size_, text, sizeof(CharT) * static_cast<std::size_t>(n));
    size_ += n;
    out[size_] = 0;
    return *this;
  }
  // A source inside this string's own block keeps that block alive while it is copied.
  bool Holding(const CharT* text) const {
    return block_ && text >= block_->chars() && text < block_->chars() + block_->capacity;
  }
  void Release() {
    if (block_ && block_->refs-- == 1) rmemory_allocator::deallocate(block_);
    block_ = nullptr;
  }

  const CharT* data_;
  block* block_ = nullptr;
  std::int32_t size_ = 0;
};

using string = basic_string<char>;
using wstring = basic_string<char16_t>;

extern template class basic_string<char>;
extern template class basic_string<char16_t>;

}  // namespace rstl
