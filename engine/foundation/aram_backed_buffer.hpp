#pragma once
// A block of bytes that moves between main memory and ARAM on request; a mirrored block keeps
// its ARAM copy so that sending it out only frees main memory. Transfers finish when the block is
// updated; the main loop updates every block in transit once per frame.
#include <cstdint>

class CARAMBackedBuffer {
 public:
  enum EState : std::int32_t {
    kInARAM = 0,
    kResident = 1,
    kToARAM = 2,
    kFromARAM = 3,
    kToARAMWantedBack = 4,
    kFromARAMSentOut = 5,
    kEmpty = 6,
  };

  CARAMBackedBuffer();
  // Takes the data (game heap). A mirrored block copies it to ARAM at once; when ARAM refuses
  // the space the block stays an ordinary resident one.
  CARAMBackedBuffer(void* data, std::uint32_t size, bool notMirrored);
  CARAMBackedBuffer(CARAMBackedBuffer&& other) noexcept;
  CARAMBackedBuffer& operator=(CARAMBackedBuffer&& other) noexcept;
  CARAMBackedBuffer(const CARAMBackedBuffer&) = delete;
  CARAMBackedBuffer& operator=(const CARAMBackedBuffer&) = delete;
  ~CARAMBackedBuffer();

  bool MakeResident();
  bool Evict();
  bool Update();
  void* GetData();
  void* TakeData();
  void WaitForTransfer();
  static void UpdateAll();

  EState State() const { return state_; }
  bool IsMirrored() const { return mirrored_; }
  std::uint32_t Size() const { return size_; }
  std::uint32_t AramAddress() const { return aram_; }
  void* PeekData() const { return data_; }
  static std::uint32_t CountInState(EState state);

 private:
  void SetState(EState state);
  void Link();
  void Unlink();
  void Reset();
  void Destroy();
  bool TransferDone() const;

  EState state_ = kEmpty;
  void* data_ = nullptr;
  std::uint32_t aram_;
  std::uint32_t size_ = 0;
  std::int32_t transfer_ = -1;
  CARAMBackedBuffer* next_ = nullptr;
  CARAMBackedBuffer* prev_ = nullptr;
  bool mirrored_ = false;
};
