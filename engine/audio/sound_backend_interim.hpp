#pragma once

// The least of the sound back end's start-up and shutdown: the audio-interface output and the
// sound library with studios 1 and 2 feeding studio 0's aux A bus. Emitter slots, listener and
// buffer-callback chain join with the back end itself.

#include <cstdint>

class CSoundBackEnd {
 public:
  static void Initialize(uint8_t voices, uint8_t musicVoices, uint8_t effectVoices, uint8_t emitterSlots,
                         uint32_t sampleMemorySize);
  static void Shutdown();
  static bool IsInitialized();
};
