#include "engine/graphics/color.hpp"

#include <algorithm>
#include <cmath>

#include "engine/foundation/streams.hpp"

namespace {
constexpr float kInv255 = 0.003921569f;
}  // namespace

std::uint8_t CColor::Channel(float x) {
  const float scaled = x * 255.0f;
  if (!(scaled > 0.0f)) return 0;  // NaN too
  if (scaled >= 255.0f) return 255;
  return static_cast<std::uint8_t>(scaled);
}

CColor::CColor(float fr, float fg, float fb, float fa) : r(Channel(fr)), g(Channel(fg)), b(Channel(fb)), a(Channel(fa)) {}

CColor::CColor(CInputStream& in) {
  const float fr = in.ReadFloat(), fg = in.ReadFloat(), fb = in.ReadFloat(), fa = in.ReadFloat();
  *this = CColor(fr, fg, fb, fa);
}

void CColor::GetRGBA(float& fr, float& fg, float& fb, float& fa) const {
  GetRGB(fr, fg, fb);
  fa = a * kInv255;
}

void CColor::GetRGB(float& fr, float& fg, float& fb) const {
  fr = r * kInv255;
  fg = g * kInv255;
  fb = b * kInv255;
}

CColor CColor::Lerp(const CColor& a, const CColor& b, float t) {
  auto mix = [t](std::uint8_t x, std::uint8_t y) { return Channel(x / 255.0f * (1.0f - t) + y / 255.0f * t); };
  return {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), mix(a.a, b.a)};
}

std::uint32_t CColor::LerpPacked(std::uint32_t a, std::uint32_t b, float t) {
  const float scaled = t * 256.0f;
  const std::uint32_t c = std::isfinite(scaled) && std::fabs(scaled) < 2.1e9f
                              ? static_cast<std::uint32_t>(static_cast<std::int32_t>(scaled))
                              : 0u;
  auto lo = [](std::uint32_t x) { return x & 0x00FF00FFu; };
  auto hi = [](std::uint32_t x) { return (x >> 8) & 0x00FF00FFu; };
  const std::uint32_t low = ((((lo(b) - lo(a)) * c) >> 8) + lo(a)) & 0x00FF00FFu;
  const std::uint32_t high = ((hi(b) - hi(a)) * c + (hi(a) << 8)) & 0xFF00FF00u;
  return low | high;
}

CColor CColor::Modulate(const CColor& a, const CColor& b) {
  auto m = [](std::uint32_t x, std::uint32_t y) { return std::uint8_t((x * y * 32897u) >> 23); };
  return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b), m(a.a, b.a)};
}

CColor CColor::AddClamped(const CColor& a, const CColor& b) {
  auto s = [](int x, int y) { return std::uint8_t(std::min(x + y, 255)); };
  return {s(a.r, b.r), s(a.g, b.g), s(a.b, b.b), s(a.a, b.a)};
}

std::uint16_t CColor::ToRGB5A3() const {
  if (a == 255) return std::uint16_t(0x8000 | (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
  return std::uint16_t((a >> 5) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | (b >> 4));
}

std::uint16_t CColor::ToRGB565() const { return std::uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3)); }

CColor CColor::FromRGB5A3(std::uint16_t v) {
  if (v & 0x8000) {
    const int r5 = (v >> 10) & 31, g5 = (v >> 5) & 31, b5 = v & 31;
    return {std::uint8_t(r5 << 3 | r5 >> 3), std::uint8_t(g5 << 3 | g5 >> 2), std::uint8_t(b5 << 3 | b5 >> 2), 255};
  }
  const int a3 = (v >> 12) & 7;
  return {std::uint8_t(((v >> 8) & 15) * 17), std::uint8_t(((v >> 4) & 15) * 17), std::uint8_t((v & 15) * 17),
          std::uint8_t(a3 << 5 | a3 << 2)};
}

#define ZK2_NAMED_COLOR(name, r, g, b)     \
  const CColor& CColor::name() {           \
    static const CColor value(r, g, b, 255); \
    return value;                          \
  }
ZK2_NAMED_COLOR(Black, 0, 0, 0)
ZK2_NAMED_COLOR(White, 255, 255, 255)
ZK2_NAMED_COLOR(Grey, 128, 128, 128)
ZK2_NAMED_COLOR(Red, 255, 0, 0)
ZK2_NAMED_COLOR(Green, 0, 255, 0)
ZK2_NAMED_COLOR(Blue, 0, 0, 255)
ZK2_NAMED_COLOR(Yellow, 255, 255, 0)
ZK2_NAMED_COLOR(Purple, 160, 0, 255)
ZK2_NAMED_COLOR(Orange, 255, 112, 0)
#undef ZK2_NAMED_COLOR

CLight::CLight(ELightKind kind, const CVector3f& position, const CVector3f& direction, const CColor& color, float cutoff)
    : position_(position), direction_(direction), color_(color), kind_(kind), cutoff_(cutoff) {}

CLight::CLight(ELightKind kind, const CVector3f& position, const CVector3f& direction, const CColor& color, float k0,
               float k1, float k2, float a0, float a1, float a2)
    : position_(position), direction_(direction), color_(color), kind_(kind), cutoff_(0.0f), k0_(k0), k1_(k1),
      k2_(k2), a0_(a0), a1_(a1), a2_(a2) {}

CLight CLight::MakeSpot(const CVector3f& position, const CVector3f& direction, const CColor& color, float cutoff) {
  return CLight(ELightKind::Spot, position, direction, color, cutoff);
}
CLight CLight::MakePoint(const CVector3f& position, const CColor& color) {
  return CLight(ELightKind::Point, position, {0.0f, -1.0f, 0.0f}, color, 180.0f);
}
CLight CLight::MakeDirectional(const CVector3f& direction, const CColor& color) {
  return CLight(ELightKind::Directional, {0.0f, 0.0f, 0.0f}, direction, color, 180.0f);
}
CLight CLight::MakeLocalAmbient(const CVector3f& position, const CColor& color) {
  return CLight(ELightKind::LocalAmbient, position, {0.0f, -1.0f, 0.0f}, color, 180.0f);
}
CLight CLight::MakeCustom(const CVector3f& position, const CVector3f& direction, const CColor& color, float k0, float k1,
                          float k2, float a0, float a1, float a2) {
  return CLight(ELightKind::Custom, position, direction, color, k0, k1, k2, a0, a1, a2);
}
CLight CLight::MakeRanged(const CVector3f& position, const CColor& color, float range) {
  return CLight(ELightKind::Ranged, position, {0.0f, 0.0f, 1.0f}, color, range * 0.0001f, -0.0001f, 0.0f, 1.0f, 0.0f,
                0.0f);
}

void CLight::SetAttenuation(float k0, float k1, float k2) {
  k0_ = k0, k1_ = k1, k2_ = k2;
  dirty_ = 3;
}
void CLight::SetAngleAttenuation(float a0, float a1, float a2) {
  a0_ = a0, a1_ = a1, a2_ = a2;
  dirty_ = 3;
}
void CLight::SetColor(const CColor& color) {
  color_ = color;
  dirty_ = 3;
}
void CLight::SetSpotCutoff(float degrees) {
  cutoff_ = degrees;
  dirty_ = 3;
}

float CLight::Intensity() {
  if (!(dirty_ & 1)) return intensity_;
  dirty_ &= ~1;
  const float brightest = std::max({color_.r, color_.g, color_.b}) * kInv255;
  intensity_ = brightest * (kind_ == ELightKind::Custom ? a0_ : 1.0f);
  return intensity_;
}

float CLight::Radius() {
  if (!(dirty_ & 2)) return radius_;
  float radius;
  if (kind_ == ELightKind::Ranged) {
    radius = -k0_ / k1_;
  } else if (k1_ < kEpsilon && k2_ < kEpsilon) {
    radius = 3e36f;
  } else {
    const float intensity = Intensity();
    if (k2_ > kEpsilon) radius = intensity > kEpsilon ? std::sqrt(intensity / (k2_ * 0.05882353f)) : 0.0f;
    else if (k1_ > kEpsilon) radius = intensity / (k1_ * 0.05882353f);
    else radius = 0.0f;
  }
  radius_ = radius;
  dirty_ &= ~2;
  return radius_;
}

CVector3f CLight::ColorAtPoint(const CVector3f& point) const {
  float fr, fg, fb;
  color_.GetRGB(fr, fg, fb);
  const CVector3f c{fr, fg, fb};
  if (kind_ == ELightKind::LocalAmbient) return c;
  const float d = std::max((position_ - point).Magnitude(), kEpsilon);
  const float f = 1.0f / (k2_ * d * d + (k1_ * d + k0_));
  return c * f;
}
