// libFuzzer target for the sound library's songs and macros: the input gives a macro (played by
// program 1) and song data; the song is started over them, with a transition to a second copy of
// itself waiting for its trigger event, and the library runs 40 frames of the sequencer and synth
// before every song is stopped.
//
// Input layout: a 16-bit macro size, the macro's bytes, then the song data.
#include "tests/fuzz/fuzz_kit.hpp"
#include "musyx/musyx.hpp"
#include "musyx/musyx_data.hpp"
#include "musyx/musyx_hw.hpp"
#include "musyx/sequencer.hpp"

#include <SDL3/SDL_hints.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>


namespace {
// Program 0 plays macro 1 (held until key-off), program 1 the input's macro 2.
const uint8_t kPrograms[] = {1, 0, 64, 255, 0, 0, 2, 0, 64, 255, 1, 0, 0, 0, 0, 0, 255, 0};
const uint32_t kHold[] = {4 | 0x100, 0xFFFFu << 16, 0, 0};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = [] {
    SDL_SetHint("SDL_AUDIO_DRIVER", "no-such-driver");  // frames run here and on the pacer
    if (mxInit(16, 16, 16, 2, 0, 1 << 20) != 0) return false;
    RegisterMacro(1, kHold, sizeof kHold);
    // Transitions start their songs with the same programs.
    SetSongStartHook([](uint16_t group, uint16_t, const uint8_t* arrangement, size_t size, const SongPlayParams* params,
                        uint8_t studio) {
      return StartSong(kPrograms, kPrograms, nullptr, arrangement, size, params, studio, group);
    });
    return true;
  }();
  if (!started || size < 2) return 0;
  uint16_t macroSize;
  std::memcpy(&macroSize, data, 2);
  data += 2;
  size -= 2;
  const size_t m = std::min<size_t>(macroSize, size);
  std::vector<uint32_t> macro((m + 3) / 4);
  if (m) std::memcpy(macro.data(), data, m);
  std::vector<uint8_t> song(data + m, data + size);
  dspLock();
  RegisterMacro(2, macro.data(), static_cast<uint32_t>(m & ~size_t{7}));
  const uint32_t id = StartSong(kPrograms, kPrograms, nullptr, song.data(), song.size(), nullptr, 0, 1);
  SongTransition change;
  change.fromSong = id;
  change.arrangement = song.data();
  change.arrangementSize = song.size();
  change.groupId = 1;
  change.flags = SongTransition::kWaitTrigger | (size & 1 ? SongTransition::kPauseOld : SongTransition::kMuteOld);
  uint32_t report = 0;
  if (id != kSongNone) StartTransition(change, &report, false);
  dspUnlock();
  mxVolume(127, 0, 255);
  for (int frame = 0; frame < 40; ++frame) mxFrame();
  mxSilence();  // stops the songs and every voice before the macro's and songs' data go
  UnregisterMacro(2);
  return 0;
}

// How tools/run-fuzzers.sh builds this target:
// fuzz-sources: extern/ruvive/lib/musyx/*.cpp extern/ruvive/lib/log.cpp
// fuzz-libs: @sdl3 -lfmt
