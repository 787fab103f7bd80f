#pragma once
// The least form of a particle generator as the renderer sorts it, until the particle system
// lands: its optional bounds, its draw and the VR draw-class flag byte.
#include <cstdint>
#include <optional>

#include "engine/foundation/geometry.hpp"
#include "engine/graphics/sort_buckets.hpp"

class CParticleGen : public IRenderObject {
 public:
  virtual std::optional<CAABox> BoundsIfAny() const = 0;
  virtual void DrawParticles() const = 0;
  void Render() const override { DrawParticles(); }
  std::uint8_t VrDrawClassFlag() const override { return vrDrawClass; }

  std::uint8_t vrDrawClass = 0;  // 1: bracket the draw with the VR draw-class hooks

 protected:
  ~CParticleGen() = default;
};
