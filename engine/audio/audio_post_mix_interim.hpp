#pragma once
// The least of the audio output's post-mix hooks: functions run after each output block that the
// game's own block handler has queued, and the calls they use to take over the next block.
// Main thread only, like the audio interface's per-frame pump that asks for the blocks.

#include <cstdint>

using AudioPostMixHook = void (*)();

// Adds `hook` once (an existing entry is not added twice) and makes the block callback run the
// list after the game's handler.
void AddAudioPostMixHook(AudioPostMixHook hook);
// Removes `hook`; the game's own block callback is restored when the list becomes empty.
void RemoveAudioPostMixHook(AudioPostMixHook hook);
// Hooks on the list (for tests).
int AudioPostMixHookCount();

// The block most recently queued (the game's mixed audio for the next block), or null.
const void* AIGetCurrentDmaBuffer();
// Its length in bytes.
std::int32_t AIGetCurrentDmaLength();
// Queues `buffer` as the next block (16-bit stereo); a null buffer or a length that is not a
// positive multiple of 4 falls back to the output's own silent block. True when the length was a
// multiple of 4.
bool AISetDmaBuffer(const void* buffer, std::int32_t length);
