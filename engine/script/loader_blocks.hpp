#pragma once
// Shared script-property blocks read by the tweak records and, later, the script-object loaders:
// a damage description and a camera shake, each read from a nested property stream.
#include <cstdint>

#include "engine/entities/damage_records.hpp"
#include "engine/foundation/maya_spline.hpp"

class CInputStream;

struct SLdrDamageInfo {
  std::uint32_t mWeaponType = 0;
  float mDamage = 0.0f;
  float mRadius = 0.0f;
  float mKnockBackPower = 0.0f;

  // Reads one property stream, the stream at its count; unknown ids are skipped by size.
  void Read(CInputStream& in);
};

struct SLdrCameraShakerData {
  std::uint32_t mFlags = 16;
  float mDuration = 5.0f;
  CMayaSpline mAxis1{};
  CMayaSpline mAxis2{};
  CMayaSpline mAxis3{};
  float mValue = 1.0f;
  std::uint32_t mId = 0xFFFFFFFFu;

  void Read(CInputStream& in);
};

// Weapon mode = the type (plus the bypass bit for type 19); damage twice, radius, knock-back;
// ids -1; flag bits clear.
CDamageInfo MakeDamageInfo(const SLdrDamageInfo& block);
