#pragma once
// The engine's colour value and its light description.
#include <cstdint>

#include "engine/foundation/vector_math.hpp"

class CInputStream;

// Four 8-bit channels in memory order r, g, b, a: the little-endian word 0xAABBGGRR.
struct CColor {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;

  constexpr CColor() = default;
  // Channel values 0..255 (only their low eight bits are kept).
  constexpr CColor(int ar, int ag, int ab, int aa)
      : r(std::uint8_t(ar)), g(std::uint8_t(ag)), b(std::uint8_t(ab)), a(std::uint8_t(aa)) {}
  // Four floats meant to lie in 0..1; each x 255, truncated, then held to 0..255 (NaN gives 0).
  CColor(float fr, float fg, float fb, float fa);
  // Four big-endian floats r, g, b, a.
  explicit CColor(CInputStream& in);

  static constexpr CColor FromWord(std::uint32_t word) {
    return CColor(int(word & 0xFF), int((word >> 8) & 0xFF), int((word >> 16) & 0xFF), int(word >> 24));
  }
  constexpr std::uint32_t Word() const {
    return std::uint32_t(r) | std::uint32_t(g) << 8 | std::uint32_t(b) << 16 | std::uint32_t(a) << 24;
  }
  // The channels as GX's vertex-colour word 0xRRGGBBAA.
  constexpr std::uint32_t RGBA() const {
    return std::uint32_t(r) << 24 | std::uint32_t(g) << 16 | std::uint32_t(b) << 8 | std::uint32_t(a);
  }
  constexpr bool operator==(const CColor& o) const { return Word() == o.Word(); }

  void GetRGBA(float& fr, float& fg, float& fb, float& fa) const;
  void GetRGB(float& fr, float& fg, float& fb) const;
  static CColor Lerp(const CColor& a, const CColor& b, float t);
  static std::uint32_t LerpPacked(std::uint32_t a, std::uint32_t b, float t);
  static CColor Modulate(const CColor& a, const CColor& b);
  static CColor AddClamped(const CColor& a, const CColor& b);
  std::uint16_t ToRGB5A3() const;
  std::uint16_t ToRGB565() const;
  static CColor FromRGB5A3(std::uint16_t v);
  // The float rule: x x 255 truncated toward zero and held to 0..255; NaN and values not above 0
  // give 0.
  static std::uint8_t Channel(float x);

  static const CColor& Black();
  static const CColor& White();
  static const CColor& Grey();
  static const CColor& Red();
  static const CColor& Green();
  static const CColor& Blue();
  static const CColor& Yellow();
  static const CColor& Purple();
  static const CColor& Orange();
};
static_assert(sizeof(CColor) == 4);

enum class ELightKind : std::int32_t { Spot = 0, Point = 1, Directional = 2, LocalAmbient = 3, Custom = 4, Ranged = 5 };

class CLight {
 public:
  CLight(ELightKind kind, const CVector3f& position, const CVector3f& direction, const CColor& color, float cutoff);
  CLight(ELightKind kind, const CVector3f& position, const CVector3f& direction, const CColor& color, float k0,
         float k1, float k2, float a0, float a1, float a2);

  static CLight MakeSpot(const CVector3f& position, const CVector3f& direction, const CColor& color, float cutoff);
  static CLight MakePoint(const CVector3f& position, const CColor& color);
  static CLight MakeDirectional(const CVector3f& direction, const CColor& color);
  static CLight MakeLocalAmbient(const CVector3f& position, const CColor& color);
  static CLight MakeCustom(const CVector3f& position, const CVector3f& direction, const CColor& color, float k0,
                           float k1, float k2, float a0, float a1, float a2);
  static CLight MakeRanged(const CVector3f& position, const CColor& color, float range);

  void SetAttenuation(float k0, float k1, float k2);
  void SetAngleAttenuation(float a0, float a1, float a2);
  void SetColor(const CColor& color);
  void SetSpotCutoff(float degrees);
  void SetPosition(const CVector3f& position) { position_ = position; }
  void SetDirection(const CVector3f& direction) { direction_ = direction; }
  // Lights sharing a non-zero id stand for one light source (the renderer keeps the nearest).
  void SetId(std::uint32_t id) { id_ = id; }
  std::uint32_t Id() const { return id_; }

  float Intensity();
  float Radius();
  CVector3f ColorAtPoint(const CVector3f& point) const;

  const CVector3f& Position() const { return position_; }
  const CVector3f& Direction() const { return direction_; }
  const CColor& Color() const { return color_; }
  ELightKind Kind() const { return kind_; }
  float SpotCutoff() const { return cutoff_; }
  float K0() const { return k0_; }
  float K1() const { return k1_; }
  float K2() const { return k2_; }
  float A0() const { return a0_; }
  float A1() const { return a1_; }
  float A2() const { return a2_; }

 private:
  CVector3f position_;
  CVector3f direction_;
  CColor color_;
  ELightKind kind_;
  float cutoff_ = 0.0f;
  float k0_ = 0.0f, k1_ = 1.0f, k2_ = 0.0f;
  float a0_ = 0.0f, a1_ = 1.0f, a2_ = 0.0f;
  std::uint32_t spare_[2]{};
  std::uint32_t id_ = 0;
  float radius_ = 0.0f;
  float intensity_ = 0.0f;
  std::uint8_t dirty_ = 3;
};
