#pragma once
// The least form of what material drawing asks of the world renderer: its reflection texture, the
// step texture of the plane cut, the frame's nearest reflection point and the shadow switch.
// Main thread only.
#include <cstdint>
#include <memory>

#include "engine/foundation/vector_math.hpp"

class CTexture;

// The frame's nearest reflection point (model space of the model that recorded it is not kept:
// the point and its distance are in world units relative to the viewer).
struct SReflectionPoint {
  CVector3f point;
  float distance = 0.0f;
  bool recorded = false;
};

class CZethRenderer {
 public:
  CZethRenderer();
  ~CZethRenderer();
  CZethRenderer(const CZethRenderer&) = delete;
  CZethRenderer& operator=(const CZethRenderer&) = delete;

  // Marks the frame as sampling the reflection (frame flag bit 0) and returns the texture.
  CTexture* GetReflectionTexture();
  // 16 x 16 I4: rows 0-7 black, rows 8-15 white.
  CTexture* GetStepTexture();
  std::uint8_t GetFrameFlags() const { return flags_; }
  // Keeps the nearest point of the frame.
  void RecordReflectionPoint(const CVector3f& point, float distance);
  const SReflectionPoint& GetReflectionPoint() const { return reflectionPoint_; }
  void ClearReflectionPoint() { reflectionPoint_ = {}; }
  bool AreShadowsEnabled() const { return shadows_; }
  void SetShadowsEnabled(bool on) { shadows_ = on; }

 private:
  std::unique_ptr<CTexture> defaultReflection_;
  std::unique_ptr<CTexture> step_;
  SReflectionPoint reflectionPoint_;
  std::uint8_t flags_ = 0;
  bool shadows_ = true;
};

// The process-wide renderer, null while none exists.
CZethRenderer* GetZethRenderer();
CZethRenderer* CreateZethRenderer();
void DestroyZethRenderer();
