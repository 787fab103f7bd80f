#include "engine/foundation/builtin_resources.hpp"

#include <cstring>

#include "engine/graphics/model.hpp"
#include "engine/graphics/texture.hpp"

namespace port::pool {

namespace {

// Ids 0xF0000000-0xF000000A lie outside what the disc's paks use.
const SBuiltinResource kBuiltins[] = {
    {"STRG_Main", {FourCC("STRG"), 0xF0000000}, EBuiltinKind::EmptyStringTable},
    {"sound_lookup_ATBL", {FourCC("ATBL"), 0xF0000001}, EBuiltinKind::None},
    {"TXTR_BigRing", {FourCC("TXTR"), 0xF0000002}, EBuiltinKind::EmptyTexture},
    {"TXTR_DarkWorldCloud", {FourCC("TXTR"), 0xF0000003}, EBuiltinKind::EmptyTexture},
    {"TXTR_ScanSweepBar", {FourCC("TXTR"), 0xF0000004}, EBuiltinKind::EmptyTexture},
    {"CMDL_FlatSphere", {FourCC("CMDL"), 0xF0000005}, EBuiltinKind::EmptyModel},
    {"CMDL_FlatSphereLow", {FourCC("CMDL"), 0xF0000006}, EBuiltinKind::EmptyModel},
    {"CMDL_FlatCylinder", {FourCC("CMDL"), 0xF0000007}, EBuiltinKind::EmptyModel},
    {"CMDL_FlatCylinderLow", {FourCC("CMDL"), 0xF0000008}, EBuiltinKind::EmptyModel},
    {"TXTR_DarkLightworldPalette", {FourCC("TXTR"), 0xF0000009}, EBuiltinKind::EmptyTexture},
    {"DUMB_SnowForces", {FourCC("DUMB"), 0xF000000A}, EBuiltinKind::NoObject},
};

constexpr std::uint32_t kBlockBytes = 64;

}  // namespace

const SObjectTag* GetBuiltinResourceTag(const char* name) {
  if (!name) return nullptr;
  for (const SBuiltinResource& row : kBuiltins)
    if (std::strcmp(row.name, name) == 0) return &row.tag;
  return nullptr;
}

std::unique_ptr<IObj> MakeBuiltinResourceObject(const SObjectTag& tag) {
  if ((tag.id & 0xFFFFFFF0u) != 0xF0000000u) return nullptr;
  for (const SBuiltinResource& row : kBuiltins) {
    if (row.tag != tag) continue;
    switch (row.kind) {
      case EBuiltinKind::EmptyStringTable:
        return std::make_unique<COwnedStringTable>();
      case EBuiltinKind::EmptyTexture:
        return TObjOwnerDerivedFromIObj<CTexture>::Make(std::make_unique<CTexture>(std::uint32_t(-1), 0, 0, 0));
      case EBuiltinKind::EmptyModel:
        return TObjOwnerDerivedFromIObj<CModel>::Make(CModel::MakeEmpty());
      default:
        return nullptr;
    }
  }
  return nullptr;
}

COwnedStringTable::COwnedStringTable()
    : TObjOwnerDerivedFromIObj<CStringTable>(new CStringTable()), block_(new std::uint8_t[kBlockBytes]()) {}

COwnedStringTable::~COwnedStringTable() { delete[] block_; }

}  // namespace port::pool
