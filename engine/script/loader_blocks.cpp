#include "engine/script/loader_blocks.hpp"

#include "engine/foundation/streams.hpp"

namespace {
// Moves past an unread property, never beyond the end of the data.
void SkipProperty(CInputStream& in, std::uint16_t size) {
  in.Read(nullptr, size < in.Remaining() ? size : in.Remaining());
}

// Reads a value into a temporary and stores it only when the whole value was there.
template <typename T, typename ReadFn>
void ReadKept(CInputStream& in, T& member, ReadFn read) {
  T value = read();
  if (!in.Failed()) member = std::move(value);
}

template <typename Handler>
void ReadPropertyStream(CInputStream& in, Handler handle) {
  const std::uint16_t count = in.ReadU16();
  for (std::uint16_t i = 0; i < count && !in.Failed(); ++i) {
    const std::uint32_t id = in.ReadU32();
    const std::uint16_t size = in.ReadU16();
    if (in.Failed()) return;
    if (!handle(id)) SkipProperty(in, size);
  }
}
}  // namespace

void SLdrDamageInfo::Read(CInputStream& in) {
  ReadPropertyStream(in, [&](std::uint32_t id) {
    switch (id) {
      case 0x119FBD31: ReadKept(in, mWeaponType, [&] { return in.ReadU32(); }); return true;
      case 0xF2D02613: ReadKept(in, mDamage, [&] { return in.ReadFloat(); }); return true;
      case 0xEE1BE914: ReadKept(in, mRadius, [&] { return in.ReadFloat(); }); return true;
      case 0x555FF80A: ReadKept(in, mKnockBackPower, [&] { return in.ReadFloat(); }); return true;
      default: return false;
    }
  });
}

void SLdrCameraShakerData::Read(CInputStream& in) {
  const auto spline = [&] { return CMayaSpline(in); };
  ReadPropertyStream(in, [&](std::uint32_t id) {
    switch (id) {
      case 0xC3E75C5F: ReadKept(in, mFlags, [&] { return in.ReadU32(); }); return true;
      case 0x4D283AC5: ReadKept(in, mDuration, [&] { return in.ReadFloat(); }); return true;
      case 0xF122CD97: ReadKept(in, mAxis1, spline); return true;
      case 0x2927E544: ReadKept(in, mAxis2, spline); return true;
      case 0x7CFA4678: ReadKept(in, mAxis3, spline); return true;
      case 0x8B51E23F: ReadKept(in, mValue, [&] { return in.ReadFloat(); }); return true;
      case 0x388D2E46: ReadKept(in, mId, [&] { return in.ReadU32(); }); return true;
      default: return false;
    }
  });
}

CDamageInfo MakeDamageInfo(const SLdrDamageInfo& block) {
  CDamageInfo info;
  info.mode.bits = (block.mWeaponType & CWeaponMode::kTypeMask) | (block.mWeaponType == 19 ? CWeaponMode::kBypass : 0);
  info.damage = block.mDamage;
  info.areaDamage = block.mDamage;
  info.radius = block.mRadius;
  info.knockBackPower = block.mKnockBackPower;
  return info;
}
