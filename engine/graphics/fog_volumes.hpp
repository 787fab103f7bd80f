#pragma once
// Fog volumes' geometry: the screen region a volume covers and the closed hull drawn for its
// depth passes (the renderer's queue and passes are CZethRenderer operations).
#include <cstdint>
#include <vector>

#include "engine/foundation/geometry.hpp"
#include "engine/foundation/object_pool.hpp"
#include "engine/foundation/transform.hpp"

struct SFogVolumeEntry {
  CTransform4f transform;
  std::uint32_t color;  // RGBA8 word
  CAABox box;
  CToken model;
  bool hasModel;
  std::uint32_t flag;
};

// A pixel rectangle of the viewport, top-left origin.
struct SFogRegion {
  std::int32_t left, top, width, height;
};

// The region the box (moved by the model transform) covers through the current camera and
// projection; the whole viewport when no corner or edge crossing is usable or in immersive VR.
SFogRegion FogVolumeRegion(const CAABox& box, const CTransform4f& model, std::int32_t width, std::int32_t height);
// The box's hull as polygons in world space: the six faces of the moved box and a plane 0.3
// units in front of the camera, each a large square clipped by the other six planes.
std::vector<std::vector<CVector3f>> BuildVolumeHull(const CAABox& box, const CTransform4f& transform,
                                                   const CTransform4f& camera);
