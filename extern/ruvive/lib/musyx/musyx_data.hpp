#pragma once

// The sound library's data side: the registries of macros, keymaps, layers, tables, sample
// directories and effect tables that audio groups fill, and the sample memory slots with the
// stream-buffer requests of the hardware voices. All under the library lock.

#include <cstddef>
#include <cstdint>

#include "musyx/musyx_hw.hpp"

inline constexpr uint32_t kMacroCapacity = 2048;
inline constexpr uint32_t kKeymapCapacity = 256;
inline constexpr uint32_t kLayerCapacity = 256;
inline constexpr uint32_t kTableCapacity = 2048;
inline constexpr uint32_t kSampleDirCapacity = 128;
inline constexpr uint32_t kEffectTableCapacity = 128;
inline constexpr uint32_t kSampleMemorySlots = 64;

// Sample-directory entry (36 bytes, native byte order); a directory ends with id 0xFFFF.
#pragma pack(push, 4)
struct SampleDirEntry {
  uint16_t id;
  uint16_t refCount;
  uint32_t dataOffset;
  uint64_t address;
  uint32_t info;         // root key << 24 | rate
  uint32_t typeLength;   // compression type << 24 | length in samples
  uint32_t loopStart;
  uint32_t loopLength;
  uint32_t extraOffset;  // from the directory's start, 0 none
};
#pragma pack(pop)
static_assert(sizeof(SampleDirEntry) == 36);

// A macro's size bounds its commands: a step outside it ends the voice (size 0 runs nothing).
int RegisterMacro(uint16_t id, const void* data, uint32_t size = 0);
int UnregisterMacro(uint16_t id);
const void* FindMacro(uint16_t id);
const void* FindMacro(uint16_t id, uint32_t* size);
int RegisterKeymap(uint16_t id, const void* data);
int UnregisterKeymap(uint16_t id);
const void* FindKeymap(uint16_t id);
int RegisterLayer(uint16_t id, const void* data, uint16_t entryCount);
int UnregisterLayer(uint16_t id);
const void* FindLayer(uint16_t id, uint16_t* entryCount);
// A table's size bounds what envelope, curve and pitch commands read of it.
int RegisterTable(uint16_t id, const void* data, uint32_t size = 0);
int UnregisterTable(uint16_t id);
const void* FindTable(uint16_t id, uint32_t* size = nullptr);
bool RegisterSampleDirectory(SampleDirEntry* directory, const uint8_t* sampleBase);
bool UnregisterSampleDirectory(SampleDirEntry* directory);
bool ReleaseSample(uint16_t sampleId);
uint32_t FindSample(uint16_t sampleId, DspSampleInfo* out);
int RegisterEffectTable(uint16_t groupId, uint8_t* entries, uint16_t count);
int UnregisterEffectTable(uint16_t groupId);
uint8_t* FindEffect(uint16_t effectId);
void ResetRegistries();
using CompareFn = int (*)(const void* key, const void* entry);
const void* BinarySearch(const void* key, const void* base, size_t count, size_t entrySize, CompareFn compare);
uint32_t RegisteredMacroCount();

// Sample memory slots.
uint8_t AllocSampleMemory(uint32_t size);
void* GetSampleMemory(uint32_t slot, uint32_t* size);
void FreeSampleMemory(uint32_t slot);
void FreeAllSampleMemory();
void ClearSampleMemorySlots();
using CopyDoneCallback = void (*)(void* user);
void CopySampleData(const void* source, void* destination, uint32_t length, CopyDoneCallback callback, void* user);
uint32_t SoundMemoryBase();
uint32_t SoundMemoryFree();
const uint8_t* TranslateSampleBase(const uint8_t* base);
void UploadSample(uint16_t sampleId);

// Stream slots of the hardware voices (none configured here).
void ResetStreamSlots();
uint32_t RequestStreamBuffer(uint32_t voice);
void EndStreamOfVoice(uint32_t handle);
void UpdateStreams();
