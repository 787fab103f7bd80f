#include "engine/audio/sound_backend_interim.hpp"

#include <cstdlib>

#include "engine/audio/audio_interface.hpp"
#include "musyx/musyx.hpp"
#include "musyx/musyx_hw.hpp"

namespace {

bool g_initialised = false;  // main thread
constexpr uint32_t kStudioFlag = 0;
// Studio inputs stay linked while the library runs, so their descriptions live here.
const DspStudioInputDesc kStudio1ToAuxA{0, 127, 0, 1};
const DspStudioInputDesc kStudio2ToAuxA{0, 127, 0, 2};

void* ZeroFilledAlloc(size_t size) { return std::calloc(1, size); }

}  // namespace

void CSoundBackEnd::Initialize(uint8_t voices, uint8_t musicVoices, uint8_t effectVoices, uint8_t,
                               uint32_t sampleMemorySize) {
  g_initialised = true;
  AIStartUp(nullptr);
  mxSetAllocator(ZeroFilledAlloc, std::free);
  if (mxInit(voices, musicVoices, effectVoices, 3, kStudioFlag, sampleMemorySize) != 0) return;
  mxActivateStudio(1, false, kStudioFlag);
  mxActivateStudio(2, false, kStudioFlag);
  mxAddStudioInput(0, &kStudio1ToAuxA);
  mxAddStudioInput(0, &kStudio2ToAuxA);
}

void CSoundBackEnd::Shutdown() {
  if (!g_initialised) return;
  mxQuit();
  AIShutdown();
  g_initialised = false;
}

bool CSoundBackEnd::IsInitialized() { return g_initialised; }
