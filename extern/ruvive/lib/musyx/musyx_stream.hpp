#pragma once

// Sample streams: the game's ring buffer played on one reserved voice through a sample-memory
// copy that loops over the whole ring; every fourth frame the played part is asked back from the
// game through the stream's callback and copied again. Under the library lock; the callbacks
// run on the audio thread with the lock held.

#include <cstdint>

inline constexpr uint32_t kStreamSlots = 64;

// Fills (first, firstCount) and, when the request wraps the ring, (second, secondCount), counts
// in samples; returns the samples written. Called with all zero when the stream's voice is taken.
using MxStreamCallback = uint32_t (*)(void* first, uint32_t firstCount, void* second, uint32_t secondCount, void* user);

enum : uint32_t { kStreamAdpcm = 1, kStreamNoStart = 0x10000, kStreamSelfCopy = 0x20000 };

uint32_t mxStreamAlloc(uint8_t priority, void* buffer, uint32_t length, uint32_t rate, uint8_t volume, uint8_t pan,
                       uint8_t span, uint8_t auxA, uint8_t auxB, uint8_t studio, uint32_t flags, MxStreamCallback callback,
                       void* user, const uint8_t* adpcmInfo);
bool mxStreamStart(uint32_t id);
void mxStreamStop(uint32_t id);
void mxStreamFree(uint32_t id);
void mxStreamMix(uint32_t id, uint8_t volume, uint8_t pan, uint8_t span, uint8_t auxA);
void mxStreamMixEx(uint32_t id, uint8_t volume, uint8_t pan, uint8_t span, uint8_t auxA, uint8_t auxB);
void mxStreamSetRate(uint32_t id, uint32_t rate);
void mxStreamSetFilter(uint32_t id, bool on, uint32_t cutoffHz);
void mxStreamSetAdpcmInfo(uint32_t id, const int16_t* coefficients);
void mxStreamUploadRange(uint32_t id, uint32_t offset1, uint32_t count1, uint32_t offset2, uint32_t count2);

void dspStreamsInit();
void dspStreamsUpdate();
void dspStreamsRemix();
void dspStreamEnded(uint32_t voice);
uint8_t dspStreamState(uint32_t id);  // 0 free or unknown, 1 start pending, 2 playing, 3 stopped
