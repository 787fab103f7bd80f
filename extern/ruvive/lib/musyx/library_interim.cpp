#include "musyx/library_interim.hpp"

#include "musyx/musyx_data.hpp"
#include "musyx/musyx_hw.hpp"

int mxInit(uint32_t voices, uint32_t, uint32_t, uint32_t studios, uint32_t studioFlags, uint32_t) {
  if (dspIsInstalled()) return 0;
  voices = voices > kDspMaxVoices ? kDspMaxVoices : voices;
  studios = studios == 0 ? 1 : (studios > kDspMaxStudios ? kDspMaxStudios : studios);
  uint32_t rate = kDspSampleRate;
  if (dspInit(&rate, voices, studios, studioFlags) != 0) return -1;
  ResetRegistries();
  ResetStreamSlots();
  dspSetInstalled(true);
  return 0;
}

void mxQuit() {
  if (!dspIsInstalled()) return;
  dspSetInstalled(false);
  dspQuit();
  FreeAllSampleMemory();
}
