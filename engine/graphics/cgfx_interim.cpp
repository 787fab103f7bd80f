#include "engine/graphics/cgfx_interim.hpp"

namespace {
bool gStarted = false;
bool gEverStarted = false;
}  // namespace

void CGfx::StartUp() {
  if (gEverStarted && gStarted) return;
  gStarted = gEverStarted = true;
}
void CGfx::ShutDown() { gStarted = false; }
bool CGfx::IsStarted() { return gStarted; }
