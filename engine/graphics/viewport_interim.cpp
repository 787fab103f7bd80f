#include "engine/graphics/viewport_interim.hpp"

namespace {
ViewportRecord gViewport;
}  // namespace

const ViewportRecord& EngineViewport() { return gViewport; }

void SetEngineViewport(const ViewportRecord& viewport) { gViewport = viewport; }

void SetViewportWidth(std::int16_t width) {
  if (width == 0 || width == gViewport.width) return;
  gViewport.left = 0;
  gViewport.top = 0;
  gViewport.width = width;
  // The GX viewport and scissor follow once the GX emulation takes them.
}
