#include "engine/foundation/streams.hpp"

#include <algorithm>
#include <bit>

#include "engine/foundation/basics.hpp"
#include "engine/foundation/game_allocator.hpp"
#include "engine/foundation/zero_alloc.hpp"

CInputStream::CInputStream(const void* data, std::uint32_t length, bool owned) {
  Reset(static_cast<std::uint8_t*>(const_cast<void*>(data)), data ? length : 0, owned);
}

CInputStream::CInputStream(SBufferHandle buffer, std::uint32_t length, bool owned)
    : CInputStream(buffer.data, length, owned) {}

CInputStream::~CInputStream() {
  if (owned_) GameHeapFree(data_);
}

void CInputStream::Reset(std::uint8_t* data, std::uint32_t length, bool owned) {
  data_ = data;
  cursor_ = data;
  length_ = length;
  owned_ = owned;
}

bool CInputStream::Fits(std::uint32_t n) {
  if (n <= Remaining()) return true;
  failed_ = true;
  return false;
}

void CInputStream::ReadBytes(void* destination, std::uint32_t n) {
  if (n == 0) return;
  if (!Fits(n)) {
    if (destination) std::memset(destination, 0, n);
    return;
  }
  if (destination) std::memcpy(destination, cursor_, n);
  cursor_ += n;
}

const std::uint8_t* CInputStream::Advance(std::uint32_t n) {
  if (!Fits(n)) return nullptr;
  const std::uint8_t* at = cursor_;
  cursor_ += n;
  return at;
}

std::uint32_t CInputStream::Read(void* destination, std::uint32_t n) {
  const std::uint32_t count = std::min(n, Remaining());
  if (count == 0) return 0;
  if (destination) std::memcpy(destination, cursor_, count);
  cursor_ += count;
  return count;
}

std::uint8_t CInputStream::ReadU8() {
  if (!Fits(1)) return 0;
  return *cursor_++;
}

std::uint16_t CInputStream::ReadU16() {
  if (!Fits(2)) return 0;
  const std::uint16_t v = static_cast<std::uint16_t>((cursor_[0] << 8) | cursor_[1]);
  cursor_ += 2;
  return v;
}

std::uint32_t CInputStream::ReadU32() {
  if (!Fits(4)) return 0;
  const std::uint32_t v = (std::uint32_t{cursor_[0]} << 24) | (std::uint32_t{cursor_[1]} << 16) |
                          (std::uint32_t{cursor_[2]} << 8) | cursor_[3];
  cursor_ += 4;
  return v;
}

float CInputStream::ReadFloat() { return std::bit_cast<float>(ReadU32()); }

SBufferHandle CInputStream::ReleaseBuffer() {
  owned_ = false;
  return {data_ != nullptr, data_};
}

CLZOInputStream::CLZOInputStream(SInputStreamHandle source, std::uint32_t, std::uint32_t uncompressedLength) {
  bool failed = false;
  std::uint32_t size = uncompressedLength;
  if (size > kMaxCompressedBodyBytes) {
    PrintErrorLine("[res] compressed body states %u bytes, more than the limit of %u; cut to the limit", size,
                   kMaxCompressedBodyBytes);
    size = kMaxCompressedBodyBytes;
    failed = true;
  }
  auto* out = size ? static_cast<std::uint8_t*>(GameNew(static_cast<std::int32_t>(size))) : nullptr;
  if (size && out == nullptr) {
    size = 0;
    failed = true;
  }
  std::uint32_t produced = 0;
  CInputStream* in = source.stream;
  while (produced < size) {
    const std::uint16_t chunkLength = in ? in->ReadU16() : 0;
    const std::uint8_t* chunk = in && !in->Failed() ? in->Advance(chunkLength) : nullptr;
    if (chunk == nullptr) {
      failed = true;
      break;
    }
    std::uint32_t made = std::min(kCompressedChunkBytes, size - produced);
    LzoDecompressChunk(chunk, chunkLength, out + produced, &made);
    if (made == 0) {
      failed = true;
      break;
    }
    produced += made;
  }
  if (produced < size) std::memset(out + produced, 0, size - produced);
  if (failed) {
    PrintErrorLine("[res] compressed body is damaged: %u of %u bytes decoded; the rest reads as zeros", produced,
                   uncompressedLength);
    SetFailed();
  }
  Reset(out, size, true);
  if (source.owns) delete source.stream;
}

COutputStream::COutputStream(std::int32_t bufferSize) : size_(bufferSize < 1 ? 1 : bufferSize) {
  buffer_ = size_ <= 64 ? scratch_ : static_cast<std::uint8_t*>(ZeroAlloc(static_cast<std::size_t>(size_)));
}

COutputStream::~COutputStream() {
  if (buffer_ != scratch_) ::operator delete(buffer_);
}

void COutputStream::Write(const void* data, std::uint32_t n) {
  if (n == 0) return;
  total_ += n;
  const auto* src = static_cast<const std::uint8_t*>(data);
  const auto capacity = static_cast<std::uint32_t>(size_);
  if (used_ + n <= capacity) {
    std::memcpy(buffer_ + used_, src, n);
    used_ += n;
    return;
  }
  while (n > 0) {
    if (used_ == capacity) {
      Flush();
      continue;
    }
    const std::uint32_t part = std::min(n, capacity - used_);
    std::memcpy(buffer_ + used_, src, part);
    used_ += part;
    src += part;
    n -= part;
  }
}

void COutputStream::WriteU16(std::uint16_t v) {
  const std::uint8_t b[2] = {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
  Write(b, 2);
}

void COutputStream::WriteU32(std::uint32_t v) {
  const std::uint8_t b[4] = {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                             static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
  Write(b, 4);
}

void COutputStream::WriteFloat(float v) { WriteU32(std::bit_cast<std::uint32_t>(v)); }

void COutputStream::Flush() {
  if (used_ == 0) return;
  DoWrite(buffer_, used_);
  used_ = 0;
}

CMemoryStreamOut::CMemoryStreamOut(void* destination, std::uint32_t capacity, bool borrowed, std::int32_t bufferSize)
    : COutputStream(bufferSize),
      destination_(static_cast<std::uint8_t*>(destination)),
      capacity_(destination ? capacity : 0),
      owned_(!borrowed) {}

CMemoryStreamOut::~CMemoryStreamOut() {
  Flush();
  if (owned_) delete[] destination_;
}

void CMemoryStreamOut::DoWrite(const void* data, std::uint32_t n) {
  const std::uint32_t part = std::min(n, capacity_ - position_);
  if (part) std::memcpy(destination_ + position_, data, part);
  position_ += part;
}

std::uint32_t CBitStreamIn::ReadBits(int n) {
  if (n <= 0) return 0;
  if (n > 32) n = 32;
  if (n <= held_) {
    const std::uint32_t result = word_ >> (32 - n);
    word_ = n == 32 ? 0 : word_ << n;
    held_ -= n;
    return result;
  }
  const int d = n - held_;
  const int k = (d + 7) / 8;
  std::uint8_t bytes[4] = {0, 0, 0, 0};
  stream_->ReadBytes(bytes, static_cast<std::uint32_t>(k));
  const std::uint32_t fresh = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
                              (std::uint32_t{bytes[2]} << 8) | bytes[3];
  const std::uint32_t heldPart = held_ == 0 ? 0 : (word_ >> (32 - held_));
  const std::uint32_t result = (d == 32 ? 0 : heldPart << d) | (fresh >> (32 - d));
  word_ = d == 32 ? 0 : fresh << d;
  held_ = 8 * k - d;
  return result;
}

void CBitStreamOut::WriteBits(std::uint32_t value, int n) {
  if (n <= 0) return;
  if (n > 32) n = 32;
  if (n < 32) value &= (1u << n) - 1;
  if (n <= free_) {
    if (n == 32) word_ = value;
    else word_ |= value << (free_ - n);
    free_ -= n;
    return;
  }
  const int r = n - free_;
  word_ |= r == 32 ? 0 : value >> r;
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(word_ >> 24), static_cast<std::uint8_t>(word_ >> 16),
                                 static_cast<std::uint8_t>(word_ >> 8), static_cast<std::uint8_t>(word_)};
  stream_->Write(bytes, 4);
  word_ = value << (32 - r);
  free_ = 32 - r;
}

void CBitStreamOut::FlushBits() {
  if (free_ >= 32) return;
  const int count = (32 - free_ + 7) / 8;
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(word_ >> 24), static_cast<std::uint8_t>(word_ >> 16),
                                 static_cast<std::uint8_t>(word_ >> 8), static_cast<std::uint8_t>(word_)};
  stream_->Write(bytes, static_cast<std::uint32_t>(count));
  word_ = 0;
  free_ = 32;
}
