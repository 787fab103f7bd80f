#pragma once
// The model effects' holder and the fixed data of their recipes.
#include <cstdint>

#include "engine/foundation/geometry.hpp"
#include "engine/foundation/transform.hpp"
#include "engine/foundation/vector_math.hpp"
#include "engine/graphics/color.hpp"
#include "engine/graphics/model_flags.hpp"

class CModel;
class CTexture;

// An animated model as the model effects draw it: the animation layer draws it with a mode
// value (8 + 2 x colour + 4 x alpha) and gives the bounds of its first model.
class IAnimatedModelDraw {
 public:
  virtual ~IAnimatedModelDraw() = default;
  virtual void DrawWithMode(std::int32_t modeValue, const CModelFlags& flags) = 0;
  virtual CAABox FirstModelBounds() const = 0;
};

// The first argument of the model effects: a static model or an animated one.
struct SModelHolder {
  CModel* model = nullptr;
  IAnimatedModelDraw* animated = nullptr;
  bool Empty() const { return !model && !animated; }
  CAABox Bounds() const;
};

// The static model's draw mode: 2 with colour and alpha, 0 with colour only, 1 with alpha only,
// -1 (nothing drawn) with neither.
std::int32_t ModelHolderDrawMode(bool drawColor, bool drawAlpha);
// The animated model's mode value.
inline std::int32_t AnimatedModelModeValue(bool drawColor, bool drawAlpha) {
  return 8 + 2 * std::int32_t(drawColor) + 4 * std::int32_t(drawAlpha);
}

// The ramp fade's texture matrix: scale 5 / extent after moving the box's minimum to the
// origin, both in the frame turned -45 degrees about x.
CTransform4f RampFadeTextureMatrix(const CAABox& bounds);
// The ramp fade's two post matrices (rows 0 and 1; row 2 is (0, 0, 0, 1)).
void RampFadePostMatrices(float t, float first[3][4], float second[3][4]);
// The flat colour's blending (type, source, destination) for a blend mode.
struct SBlendFactors {
  std::uint32_t type, source, destination;
};
SBlendFactors FlatColorBlending(std::uint8_t blendMode);

// The glowing flat shape's arguments.
struct SFlatShapeEffect {
  CVector3f position;
  CVector3f scale{1.0f, 1.0f, 1.0f};
  std::uint8_t blendLevel = 255;  // a
  std::uint8_t grey = 255;        // b
  bool inside = false;
  float levelOfDetail = 1.0f;
  CVector2f scrollP, scrollQ;     // scroll speeds
  CVector2f scaleR{1, 1}, scaleS{1, 1};
  CTexture* textures[3] = {nullptr, nullptr, nullptr};
  CColor colorE = CColor::White();
  CColor colorF = CColor::White();
  bool cylinder = false;
  bool noAlpha = false;
};
// Which built-in model the shape draws: 3 sphere, 4 low sphere, 5 cylinder, 6 low cylinder.
inline int FlatShapeBuiltin(bool cylinder, float levelOfDetail) {
  return (cylinder ? 5 : 3) + (levelOfDetail > 0.5f ? 0 : 1);
}
// The heading (about z) that turns the shape's forward axis toward the camera; 0 when the
// direction is not finite or zero; never more than 2 pi either way.
float FlatShapeHeading(const CVector3f& position, const CVector3f& camera);
