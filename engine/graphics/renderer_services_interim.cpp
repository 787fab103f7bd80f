#include "engine/graphics/renderer_services_interim.hpp"

#include <cstring>

#include "engine/graphics/texture.hpp"

namespace {
// Main thread only.
CZethRenderer* g_renderer = nullptr;
}  // namespace

CZethRenderer::CZethRenderer()
    : defaultReflection_(std::make_unique<CTexture>(7, 4, 4, 1)), step_(std::make_unique<CTexture>(0, 16, 16, 1)) {
  std::uint32_t size = 0;
  if (void* data = defaultReflection_->LockData(&size)) std::memset(data, 0, size);
  if (auto* data = static_cast<std::uint8_t*>(step_->LockData(&size))) {
    // I4 tiles are 8 x 8 texels in 32 bytes: the top two tiles black, the bottom two white.
    std::memset(data, 0, size);
    if (size >= 128) std::memset(data + 64, 0xFF, 64);
  }
}

CZethRenderer::~CZethRenderer() = default;

CTexture* CZethRenderer::GetReflectionTexture() {
  flags_ |= 1;
  return defaultReflection_.get();
}

CTexture* CZethRenderer::GetStepTexture() { return step_.get(); }

void CZethRenderer::RecordReflectionPoint(const CVector3f& point, float distance) {
  if (reflectionPoint_.recorded && distance >= reflectionPoint_.distance) return;
  reflectionPoint_ = {point, distance, true};
}

CZethRenderer* GetZethRenderer() { return g_renderer; }

CZethRenderer* CreateZethRenderer() {
  if (!g_renderer) g_renderer = new CZethRenderer();
  return g_renderer;
}

void DestroyZethRenderer() {
  delete g_renderer;
  g_renderer = nullptr;
}
