#pragma once
// Stand-in for the engine's memory streams and bit streams: bits are written and read most
// significant first, packed into 32-bit words stored big-endian.
#include <cstddef>
#include <cstdint>

// Writes bytes in order into a caller's buffer; bytes beyond its end are dropped.
class CMemoryStreamOut {
 public:
  CMemoryStreamOut(void* buffer, std::size_t size) : data_(static_cast<std::uint8_t*>(buffer)), size_(size) {}
  void Write(const void* bytes, std::size_t count);
  std::size_t Position() const { return pos_; }

 private:
  std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// Reads a caller's bytes in order; reads past the end give zero bytes.
class CMemoryInStream {
 public:
  CMemoryInStream(const void* data, std::size_t size) : data_(static_cast<const std::uint8_t*>(data)), size_(size) {}
  void Read(void* bytes, std::size_t count);

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

class CBitStreamOut {
 public:
  explicit CBitStreamOut(CMemoryStreamOut& out) : out_(out) {}
  ~CBitStreamOut() { Flush(); }
  // Writes the low `bits` bits of value (1 to 32), most significant first.
  void WriteBits(std::uint32_t value, int bits);
  // Writes the pending partial word.
  void Flush();

 private:
  void PutWord(std::uint32_t word);
  CMemoryStreamOut& out_;
  std::uint32_t word_ = 0;
  int used_ = 0;
};

class CBitStreamIn {
 public:
  explicit CBitStreamIn(CMemoryInStream& in) : in_(in) {}
  // Reads `bits` bits (1 to 32), most significant first.
  std::uint32_t ReadBits(int bits);

 private:
  CMemoryInStream& in_;
  std::uint32_t word_ = 0;
  int left_ = 0;
};
