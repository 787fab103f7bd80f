// The kit's growable byte array: an owned heap buffer, or a window onto a mapped staging buffer
// that frame recording writes into directly. A window never grows.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ruvive::gfx {

class ByteBuffer {
 public:
  ByteBuffer() = default;
  ~ByteBuffer();
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  ByteBuffer(ByteBuffer&& other) noexcept;
  ByteBuffer& operator=(ByteBuffer&& other) noexcept;

  void append(const void* source, uint64_t n);
  // Grows by n bytes left as they were and returns their address.
  uint8_t* append_uninitialized(uint64_t n);
  // As append_uninitialized; memory obtained by this growth is zero-filled.
  uint8_t* append_zeroed(uint64_t n);
  // Makes room for n more bytes (zero-filling what it obtains); the size is unchanged.
  void reserve(uint64_t n);
  // Turns the buffer into a window onto `length` bytes at `mapped` (freeing owned memory).
  void make_window(uint8_t* mapped, uint64_t length);
  // Releases everything: no data, size and capacity 0.
  void clear();
  // Empties the buffer and keeps its memory (a window stays a window).
  void reset() { size_ = 0; }

  uint8_t* data() const { return data_; }
  uint64_t size() const { return size_; }
  uint64_t capacity() const { return capacity_; }
  bool owned() const { return owned_; }

 private:
  // Makes capacity at least `wanted` per the growth rule; a window that is too small aborts.
  void resize_for(uint64_t wanted, bool zero);
  // Grows the size by n and returns the address of the new bytes.
  uint8_t* grow_by(uint64_t n, bool zero);

  uint8_t* data_ = nullptr;
  uint64_t size_ = 0;
  uint64_t capacity_ = 0;
  bool owned_ = false;
};

}  // namespace ruvive::gfx
