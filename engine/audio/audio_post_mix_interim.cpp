#include "engine/audio/audio_post_mix_interim.hpp"

#include <algorithm>
#include <vector>

#include "engine/audio/audio_interface.hpp"

namespace {

std::vector<AudioPostMixHook> g_hooks;
AIBufferCallback g_gameCallback = nullptr;
bool g_armed = false;

void RunBlock() {
  if (g_gameCallback) g_gameCallback();
  // A hook may remove itself: run over a copy.
  const std::vector<AudioPostMixHook> hooks = g_hooks;
  for (AudioPostMixHook hook : hooks) hook();
}

}  // namespace

void AddAudioPostMixHook(AudioPostMixHook hook) {
  if (!hook) return;
  if (std::find(g_hooks.begin(), g_hooks.end(), hook) == g_hooks.end()) g_hooks.push_back(hook);
  // Re-arm: take over the block callback, keeping the game's own handler to run first.
  const AIBufferCallback previous = AIRegisterBufferCallback(RunBlock);
  if (previous != RunBlock) g_gameCallback = previous;
  g_armed = true;
}

void RemoveAudioPostMixHook(AudioPostMixHook hook) {
  const auto it = std::find(g_hooks.begin(), g_hooks.end(), hook);
  if (it == g_hooks.end()) return;
  g_hooks.erase(it);
  if (!g_hooks.empty() || !g_armed) return;
  g_armed = false;
  // Give the block callback back unless someone else took it meanwhile.
  const AIBufferCallback current = AIRegisterBufferCallback(g_gameCallback);
  if (current != RunBlock) AIRegisterBufferCallback(current);
  g_gameCallback = nullptr;
}

int AudioPostMixHookCount() { return static_cast<int>(g_hooks.size()); }

const void* AIGetCurrentDmaBuffer() { return AIGetBuffer(); }
std::int32_t AIGetCurrentDmaLength() { return AIGetBufferLength(); }

bool AISetDmaBuffer(const void* buffer, std::int32_t length) {
  AISetBuffer(buffer, length);
  return length % 4 == 0;
}
