#include "engine/gui/map_screen_box_interim.hpp"

namespace {
// Written once when the tweaks are published (main thread), read by the map screen.
CVector3f g_corners[kMapScreenBoxCorners];
}  // namespace

CVector3f* MapScreenBoxVertices() { return g_corners; }
