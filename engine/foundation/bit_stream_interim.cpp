#include "engine/foundation/bit_stream_interim.hpp"

#include <cstring>

void CMemoryStreamOut::Write(const void* bytes, std::size_t count) {
  const auto* src = static_cast<const std::uint8_t*>(bytes);
  for (std::size_t i = 0; i < count; ++i, ++pos_) {
    if (pos_ < size_) data_[pos_] = src[i];
  }
}

void CMemoryInStream::Read(void* bytes, std::size_t count) {
  auto* dst = static_cast<std::uint8_t*>(bytes);
  for (std::size_t i = 0; i < count; ++i, ++pos_) dst[i] = pos_ < size_ ? data_[pos_] : 0;
}

void CBitStreamOut::PutWord(std::uint32_t word) {
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(word >> 24), static_cast<std::uint8_t>(word >> 16),
                                 static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word)};
  out_.Write(bytes, 4);
}

void CBitStreamOut::WriteBits(std::uint32_t value, int bits) {
  for (int i = bits - 1; i >= 0; --i) {
    word_ = (word_ << 1) | ((value >> i) & 1u);
    if (++used_ == 32) {
      PutWord(word_);
      word_ = 0;
      used_ = 0;
    }
  }
}

void CBitStreamOut::Flush() {
  if (used_ == 0) return;
  PutWord(word_ << (32 - used_));
  word_ = 0;
  used_ = 0;
}

std::uint32_t CBitStreamIn::ReadBits(int bits) {
  std::uint32_t value = 0;
  for (int i = 0; i < bits; ++i) {
    if (left_ == 0) {
      std::uint8_t bytes[4];
      in_.Read(bytes, 4);
      word_ = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
              bytes[3];
      left_ = 32;
    }
    value = (value << 1) | (word_ >> 31);
    word_ <<= 1;
    --left_;
  }
  return value;
}
