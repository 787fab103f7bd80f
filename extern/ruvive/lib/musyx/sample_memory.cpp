// Sample memory slots (ordinary memory in place of the console's sound memory, copies done at
// once) and the stream-slot table of the hardware voices, which has no slots here.

#include <cstring>

#include "musyx/musyx_data.hpp"

namespace {

// Under the library lock (game thread through the library interface).
struct Slot {
  void* memory;
  uint32_t size;
};
Slot g_slots[kSampleMemorySlots];

// Stream-slot layer, touched by the hardware voices on the frame thread.
uint8_t g_streamSlotCount = 0;
uint8_t g_voiceStreamSlot[kDspMaxVoices];
uint16_t g_streamIdCounter = 0;
void (*g_streamCallback)(uint32_t handle) = nullptr;

}  // namespace

uint8_t AllocSampleMemory(uint32_t size) {
  if (size > 0xFFFFFFE0u) return 255;
  const uint32_t rounded = (size + 31) & ~31u;
  if (rounded == 0) return 255;
  for (uint32_t i = 0; i < kSampleMemorySlots; ++i) {
    if (g_slots[i].memory) continue;
    void* block = AllocSynthMemory(rounded);
    if (!block) return 255;
    g_slots[i] = Slot{block, rounded};
    return static_cast<uint8_t>(i);
  }
  return 255;
}

void* GetSampleMemory(uint32_t slot, uint32_t* size) {
  if (slot >= kSampleMemorySlots || !g_slots[slot].memory) {
    if (size) *size = 0;
    return nullptr;
  }
  if (size) *size = g_slots[slot].size;
  return g_slots[slot].memory;
}

void FreeSampleMemory(uint32_t slot) {
  if (slot >= kSampleMemorySlots) return;
  FreeSynthMemory(g_slots[slot].memory);
  g_slots[slot] = Slot{nullptr, 0};
}

void FreeAllSampleMemory() {
  for (uint32_t i = 0; i < kSampleMemorySlots; ++i) FreeSampleMemory(i);
}

void ClearSampleMemorySlots() { std::memset(g_slots, 0, sizeof g_slots); }

void CopySampleData(const void* source, void* destination, uint32_t length, CopyDoneCallback callback, void* user) {
  if (source && destination && length) std::memcpy(destination, source, length);
  if (callback) callback(user);
}

uint32_t SoundMemoryBase() { return 0; }
uint32_t SoundMemoryFree() { return 0x7FFFFFFF; }
const uint8_t* TranslateSampleBase(const uint8_t* base) { return base; }
void UploadSample(uint16_t) {}

void ResetStreamSlots() {
  g_streamSlotCount = 0;
  std::memset(g_voiceStreamSlot, 255, sizeof g_voiceStreamSlot);
  g_streamIdCounter = 0;
  g_streamCallback = nullptr;
}

uint32_t RequestStreamBuffer(uint32_t voice) {
  if (voice < kDspMaxVoices) g_voiceStreamSlot[voice] = 255;  // no slot is ever free here
  if (voice < g_dspVoiceCount) dspVoiceSetStreamBuffer(voice, nullptr, 0);
  return 0xFFFFFFFFu;
}

void EndStreamOfVoice(uint32_t handle) {
  const uint32_t voice = handle & 0xFF;
  if (g_streamSlotCount == 0 || voice >= kDspMaxVoices || g_voiceStreamSlot[voice] == 255) return;
  if (g_streamCallback) g_streamCallback(handle);
  g_voiceStreamSlot[voice] = 255;
}

void UpdateStreams() {
  if (!g_streamCallback) return;
}
