#include "engine/graphics/model_draw_interim.hpp"

#include "engine/graphics/gx_cache.hpp"
#include "engine/graphics/material.hpp"
#include "engine/graphics/renderer.hpp"

namespace {
bool g_layerFlag = false;        // main thread
std::uint32_t g_surfaceDraws = 0;  // main thread
std::int32_t g_surfaceSetup = 0;   // main thread
}  // namespace

void CAreaInstanceModel::SetArrays() const {
  CGxCache::SetArraySized(9, instance_.positions, instance_.positionsSize, 12);
}

void CAreaInstanceModel::DrawSurface(std::uint32_t surface, const CModelFlags&) const {
  if (surface >= instance_.surfaces.size()) return;
  ++g_surfaceDraws;
  DrawSurfaceGeometryOnly(surface);
}

void CAreaInstanceModel::DrawSurfaceGeometryOnly(std::uint32_t surface) const {
  if (surface >= instance_.surfaces.size()) return;
  const SAreaSurface& s = instance_.surfaces[surface];
  if (s.displayList.empty() || (s.materialFlags & CZethMaterial::GetSkipMask())) return;
  CGxCache::SetDefaultVertexDescriptor();  // indexed positions alone
  CGxCache::CallDisplayList(s.displayList.data(), std::uint32_t(s.displayList.size()));
}

void ZethModelForgetCachedState() {}
void ZethModelDefaultMaterialState() {}
void ZethModelUseSurfaceSetup(std::int32_t mode) { g_surfaceSetup = mode; }
void SetModelLayerFlag(bool on) { g_layerFlag = on; }
bool ModelLayerFlag() { return g_layerFlag; }
void DrawModel(CModel*, const CModelFlags&) {}
std::uint32_t ZethModelSurfaceDraws() { return g_surfaceDraws; }
