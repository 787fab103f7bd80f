#pragma once
// The least form of the map screen's static box vertices: eight corners filled when the tweaks
// are published.
#include "engine/foundation/vector_math.hpp"

inline constexpr int kMapScreenBoxCorners = 8;
CVector3f* MapScreenBoxVertices();
