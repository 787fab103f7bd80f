#include "engine/foundation/aram_backed_buffer.hpp"

#include <cstdio>
#include <utility>

#include "engine/foundation/aram_manager.hpp"
#include "engine/foundation/game_allocator.hpp"
#include "engine/foundation/gpu_free_queue.hpp"

namespace {

// One list per state, newest first. Main thread only.
CARAMBackedBuffer* g_lists[7] = {};

void* AllocMain(std::uint32_t size) {
  static const CAllocCallStack label{0, "CARAMBackedBuffer", "data"};
  return GameHeapAlloc(size, 0, 0, 0, &label);
}

}  // namespace

CARAMBackedBuffer::CARAMBackedBuffer() : aram_(CARAMManager::InvalidAddress()) { Link(); }

CARAMBackedBuffer::CARAMBackedBuffer(void* data, std::uint32_t size, bool notMirrored)
    : state_(kResident), data_(data), aram_(CARAMManager::InvalidAddress()), size_(size), mirrored_(!notMirrored) {
  Link();
  if (!mirrored_) return;
  aram_ = CARAMManager::Alloc(size_, 0);
  if (!CARAMManager::IsValidAddress(aram_)) {
    // No copy can be made: the block stays in main memory as an ordinary one.
    mirrored_ = false;
    return;
  }
  CARAMManager::WaitForDMA(CARAMManager::DMAToARAM(data_, aram_, size_, false));
}

CARAMBackedBuffer::CARAMBackedBuffer(CARAMBackedBuffer&& other) noexcept : aram_(CARAMManager::InvalidAddress()) {
  Link();
  *this = std::move(other);
}

CARAMBackedBuffer& CARAMBackedBuffer::operator=(CARAMBackedBuffer&& other) noexcept {
  if (this == &other) return *this;
  Destroy();
  data_ = other.data_;
  aram_ = other.aram_;
  size_ = other.size_;
  transfer_ = other.transfer_;
  mirrored_ = other.mirrored_;
  SetState(other.state_);
  other.Reset();
  return *this;
}

CARAMBackedBuffer::~CARAMBackedBuffer() {
  Destroy();
  Unlink();
}

void CARAMBackedBuffer::Destroy() {
  if (transfer_ != -1 && !TransferDone()) CARAMManager::WaitForDMA(transfer_);
  if (data_) FreeAfterGpu(1, data_);
  if (CARAMManager::IsValidAddress(aram_)) CARAMManager::Free(aram_, 0);
  Reset();
}

void CARAMBackedBuffer::Reset() {
  data_ = nullptr;
  aram_ = CARAMManager::InvalidAddress();
  size_ = 0;
  transfer_ = -1;
  mirrored_ = false;
  SetState(kEmpty);
}

void CARAMBackedBuffer::Link() {
  CARAMBackedBuffer*& head = g_lists[state_];
  prev_ = nullptr;
  next_ = head;
  if (head) head->prev_ = this;
  head = this;
}

void CARAMBackedBuffer::Unlink() {
  if (prev_) prev_->next_ = next_;
  else if (g_lists[state_] == this) g_lists[state_] = next_;
  if (next_) next_->prev_ = prev_;
  prev_ = next_ = nullptr;
}

void CARAMBackedBuffer::SetState(EState state) {
  Unlink();
  state_ = state;
  Link();
}

bool CARAMBackedBuffer::TransferDone() const { return transfer_ == -1 || CARAMManager::CheckDMA(transfer_); }

bool CARAMBackedBuffer::Update() {
  if (state_ == kInARAM || state_ == kResident) return true;
  if (!TransferDone()) return false;
  transfer_ = -1;
  switch (state_) {
    case kToARAM:
    case kFromARAMSentOut:
      if (data_) FreeAfterGpu(1, data_);
      data_ = nullptr;
      SetState(kInARAM);
      break;
    case kFromARAM:
    case kToARAMWantedBack:
      if (!mirrored_) {
        CARAMManager::Free(aram_, 0);
        aram_ = CARAMManager::InvalidAddress();
      }
      SetState(kResident);
      break;
    default:
      break;
  }
  return true;
}

bool CARAMBackedBuffer::MakeResident() {
  switch (state_) {
    case kInARAM:
      data_ = AllocMain(size_);
      transfer_ = CARAMManager::DMAFromARAM(aram_, data_, size_, false);
      SetState(kFromARAM);
      return Update();
    case kFromARAMSentOut:
      SetState(kFromARAM);
      return Update();
    case kToARAM:
      SetState(kToARAMWantedBack);
      if (TransferDone()) Update();
      return true;
    case kResident:
    case kToARAMWantedBack:
      return true;
    default:
      return Update();
  }
}

bool CARAMBackedBuffer::Evict() {
  switch (state_) {
    case kResident:
      if (!mirrored_) {
        aram_ = CARAMManager::Alloc(size_, 0);
        if (!CARAMManager::IsValidAddress(aram_)) return false;
        transfer_ = CARAMManager::DMAToARAM(data_, aram_, size_, false);
      }
      SetState(kToARAM);
      return Update();
    case kFromARAM:
      SetState(kFromARAMSentOut);
      if (TransferDone()) Update();
      return true;
    case kInARAM:
    case kFromARAMSentOut:
      return true;
    case kToARAMWantedBack:
      SetState(kToARAM);
      return Update();
    default:
      return Update();
  }
}

void* CARAMBackedBuffer::GetData() {
  if (state_ == kEmpty) return nullptr;
  if (state_ != kResident) {
    MakeResident();
    while (!Update()) {
    }
  }
  return data_;
}

void* CARAMBackedBuffer::TakeData() {
  void* data = GetData();
  data_ = nullptr;
  if (CARAMManager::IsValidAddress(aram_)) CARAMManager::Free(aram_, 0);
  Reset();
  return data;
}

void CARAMBackedBuffer::WaitForTransfer() {
  if (state_ < kToARAM || state_ > kFromARAMSentOut) return;
  if (transfer_ != -1) CARAMManager::WaitForDMA(transfer_);
  transfer_ = -1;
  Update();
}

void CARAMBackedBuffer::UpdateAll() {
  for (EState state : {kToARAM, kFromARAM, kToARAMWantedBack, kFromARAMSentOut}) {
    CARAMBackedBuffer* at = g_lists[state];
    while (at) {
      CARAMBackedBuffer* next = at->next_;
      at->Update();
      at = next;
    }
  }
}

std::uint32_t CARAMBackedBuffer::CountInState(EState state) {
  std::uint32_t n = 0;
  for (CARAMBackedBuffer* at = g_lists[state]; at; at = at->next_) ++n;
  return n;
}
