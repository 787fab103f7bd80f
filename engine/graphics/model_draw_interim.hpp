#pragma once
// The least form of the model layer's calls the area renderer makes, until areas build drawable models:
// an area instance's model with its surfaces, arrays and per-surface draws, the model layer's
// cached state and surface set-up switches, and a whole model's draw.
#include <cstdint>

#include "engine/foundation/geometry.hpp"
#include "engine/world/area_geometry_interim.hpp"

class CModel;
struct CModelFlags;

class CAreaInstanceModel {
 public:
  explicit CAreaInstanceModel(const SAreaModelInstance& instance) : instance_(instance) {}
  bool TryLockTextures() { return true; }
  // Binds the position array (attribute 9, stride 12, console byte order).
  void SetArrays() const;
  // The surface's display list with an untextured, lit-or-raster colour stage; nothing for a
  // surface index outside the model.
  void DrawSurface(std::uint32_t surface, const CModelFlags& flags) const;
  // Raw: the surface's display list alone, skipped when its material flags match the model
  // layer's skip mask.
  void DrawSurfaceGeometryOnly(std::uint32_t surface) const;

  std::uint32_t SurfaceCount() const { return std::uint32_t(instance_.surfaces.size()); }
  std::uint32_t MaterialFlags(std::uint32_t surface) const { return instance_.surfaces[surface].materialFlags; }
  const CAABox& SurfaceBounds(std::uint32_t surface) const { return instance_.surfaces[surface].bounds; }
  std::uint16_t SurfaceId(std::uint32_t surface) const { return instance_.surfaces[surface].id; }
  const SAreaModelInstance& Instance() const { return instance_; }

 private:
  const SAreaModelInstance& instance_;
};

// The model layer's cached vertex and material state is forgotten.
void ZethModelForgetCachedState();
// The model layer's default material state.
void ZethModelDefaultMaterialState();
// The surface set-up: 0 standard, 1 alternate.
void ZethModelUseSurfaceSetup(std::int32_t mode);
// The model layer's flag of SetModelLayerFlags.
void SetModelLayerFlag(bool on);
bool ModelLayerFlag();
// A whole model drawn with its flags (nothing while the model layer is absent).
void DrawModel(CModel* model, const CModelFlags& flags);
// Draw counters for tests: surfaces drawn through DrawSurface.
std::uint32_t ZethModelSurfaceDraws();
