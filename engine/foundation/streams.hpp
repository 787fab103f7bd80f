#pragma once
// Big-endian byte streams over memory, the buffered output stream with its memory sink, the bit
// streams layered on them, and compressed resource bodies. Every read is bounded by the buffer:
// a read that does not fit yields zeros, leaves the cursor where it was and sets the stream's
// sticky failure flag.
#include <cstdint>
#include <cstring>

// An owning (or borrowing) handle to a buffer.
struct SBufferHandle {
  bool owns = false;
  std::uint8_t* data = nullptr;
};

class CInputStream {
 public:
  CInputStream(const void* data, std::uint32_t length) : CInputStream(data, length, false) {}
  CInputStream(const void* data, std::uint32_t length, bool owned);
  CInputStream(SBufferHandle buffer, std::uint32_t length, bool owned);
  virtual ~CInputStream();
  CInputStream(const CInputStream&) = delete;
  CInputStream& operator=(const CInputStream&) = delete;

  // Copies exactly n bytes and advances; when fewer are left the destination gets zeros.
  void ReadBytes(void* destination, std::uint32_t n);
  // Returns the cursor and advances by n, or null (no move) when n bytes are not left.
  const std::uint8_t* Advance(std::uint32_t n);
  // Copies min(n, bytes left) and advances by that; a null destination skips the bytes.
  std::uint32_t Read(void* destination, std::uint32_t n);
  std::uint32_t ReadLong() { return ReadU32(); }
  std::uint8_t ReadU8();
  std::uint16_t ReadU16();
  std::uint32_t ReadU32();
  std::int16_t ReadS16() { return static_cast<std::int16_t>(ReadU16()); }
  std::int32_t ReadS32() { return static_cast<std::int32_t>(ReadU32()); }
  float ReadFloat();
  bool ReadBool() { return ReadU8() != 0; }

  // Gives the buffer away: clears the owned flag and returns the handle.
  SBufferHandle ReleaseBuffer();

  const std::uint8_t* Data() const { return data_; }
  const std::uint8_t* Cursor() const { return cursor_; }
  std::uint32_t Length() const { return length_; }
  std::uint32_t Position() const { return static_cast<std::uint32_t>(cursor_ - data_); }
  std::uint32_t Remaining() const { return length_ - Position(); }
  bool AtEnd() const { return Remaining() == 0; }
  bool Failed() const { return failed_; }
  void SetFailed() { failed_ = true; }

 protected:
  CInputStream() = default;
  void Reset(std::uint8_t* data, std::uint32_t length, bool owned);

 private:
  bool Fits(std::uint32_t n);

  std::uint8_t* data_ = nullptr;
  const std::uint8_t* cursor_ = nullptr;
  std::uint32_t length_ = 0;
  bool owned_ = false;
  bool failed_ = false;
};

class CMemoryInStream : public CInputStream {
 public:
  CMemoryInStream(const void* data, std::int32_t length) : CInputStream(data, ClampLength(length), false) {}
  // keep set: the caller keeps the buffer; clear: the stream owns it and frees it on the game heap.
  CMemoryInStream(const void* data, std::int32_t length, bool keep)
      : CInputStream(data, ClampLength(length), !keep) {}

 private:
  static std::uint32_t ClampLength(std::int32_t length) { return length < 0 ? 0 : static_cast<std::uint32_t>(length); }
};

struct SInputStreamHandle {
  bool owns = false;
  CInputStream* stream = nullptr;
};

// The largest uncompressed body a compressed resource may state.
inline constexpr std::uint32_t kMaxCompressedBodyBytes = 0x1000000;
// Each chunk of a compressed body decodes to at most this many bytes.
inline constexpr std::uint32_t kCompressedChunkBytes = 0x4000;

// Decompresses a body of big-endian u16-length-prefixed chunks into an owned buffer. A body that
// runs out, holds a chunk that yields nothing, or states more than the limit leaves the rest
// zero-filled and the stream failed.
class CLZOInputStream : public CInputStream {
 public:
  CLZOInputStream(SInputStreamHandle source, std::uint32_t compressedLength, std::uint32_t uncompressedLength);
};

// Decodes one LZO1X block; *destinationLength is the capacity on entry and the bytes produced on
// return. Stops at the block's end marker or at the first overrun of input, output or history.
void LzoDecompressChunk(const std::uint8_t* source, std::uint32_t sourceLength, std::uint8_t* destination,
                        std::uint32_t* destinationLength);

class COutputStream {
 public:
  explicit COutputStream(std::int32_t bufferSize);
  virtual ~COutputStream();
  COutputStream(const COutputStream&) = delete;
  COutputStream& operator=(const COutputStream&) = delete;

  void Write(const void* data, std::uint32_t n);
  void WriteU8(std::uint8_t v) { Write(&v, 1); }
  void WriteU16(std::uint16_t v);
  void WriteU32(std::uint32_t v);
  void WriteFloat(float v);
  void Flush();
  std::uint32_t Total() const { return total_; }
  std::uint32_t Used() const { return used_; }
  bool UsesScratch() const { return buffer_ == scratch_; }

 protected:
  virtual void DoWrite(const void* data, std::uint32_t n) = 0;

 private:
  std::uint32_t used_ = 0;
  std::int32_t size_;
  std::uint8_t* buffer_;
  std::uint32_t total_ = 0;
  alignas(8) std::uint8_t scratch_[64];
};

// Stores into a caller's memory; bytes beyond the capacity are dropped.
class CMemoryStreamOut : public COutputStream {
 public:
  CMemoryStreamOut(void* destination, std::uint32_t capacity, bool borrowed = true, std::int32_t bufferSize = 64);
  ~CMemoryStreamOut() override;
  std::uint32_t Position() const { return position_; }

 protected:
  void DoWrite(const void* data, std::uint32_t n) override;

 private:
  std::uint8_t* destination_;
  std::uint32_t capacity_;
  std::uint32_t position_ = 0;
  bool owned_;
};

class CBitStreamIn {
 public:
  explicit CBitStreamIn(CInputStream& stream) : stream_(&stream) {}
  // The next n bits (0 to 32), most significant first.
  std::uint32_t ReadBits(int n);
  void DiscardBits() {
    word_ = 0;
    held_ = 0;
  }
  CInputStream& DetachStream() {
    DiscardBits();
    return *stream_;
  }

 private:
  CInputStream* stream_;
  std::uint32_t word_ = 0;
  int held_ = 0;
};

class CBitStreamOut {
 public:
  explicit CBitStreamOut(COutputStream& stream) : stream_(&stream) {}
  ~CBitStreamOut() { FlushBits(); }
  CBitStreamOut(const CBitStreamOut&) = delete;
  CBitStreamOut& operator=(const CBitStreamOut&) = delete;

  // Appends the low n bits (0 to 32) of value.
  void WriteBits(std::uint32_t value, int n);
  void FlushBits();
  void FlushAll() {
    FlushBits();
    stream_->Flush();
  }
  COutputStream& DetachStream() {
    FlushBits();
    return *stream_;
  }
  std::uint32_t BitsWritten() const { return stream_->Total() * 8 + 32 - static_cast<std::uint32_t>(free_); }
  int FreeBits() const { return free_; }

 private:
  COutputStream* stream_;
  std::uint32_t word_ = 0;
  int free_ = 32;
};
