#include "engine/graphics/material.hpp"

#include <cmath>
#include <cstring>

#include "engine/foundation/basics.hpp"
#include "engine/graphics/big_endian_bytes.hpp"
#include "engine/graphics/cgfx.hpp"
#include "engine/graphics/gx_cache.hpp"
#include "engine/graphics/material_set.hpp"
#include "engine/graphics/renderer.hpp"
#include "engine/graphics/texture.hpp"
#include "engine/graphics/zeth_model.hpp"
#include "gx/gx.hpp"
#include "gfx/gx_pixel_api.hpp"
#include "os/os_time.hpp"

namespace {

// GX's numbers.
enum : std::uint32_t {
  kBlendZero = 0, kBlendOne = 1, kBlendSrcAlpha = 4, kBlendInvSrcAlpha = 5,
  kCompareLess = 1, kCompareEqual = 2, kCompareLequal = 3, kCompareGreater = 4, kCompareGequal = 6, kCompareAlways = 7,
  kCPrev = 0, kAPrevC = 1, kC0 = 2, kTexC = 8, kRasC = 10, kOneC = 12, kKonstC = 14, kZeroC = 15,
  kAPrev = 0, kA0 = 1, kTexA = 4, kRasA = 5, kKonstA = 6, kZeroA = 7,
  kNone = 0xFF, kChannel0 = 4, kChannel1 = 5,
  kIdentity = 60, kPostIdentity = 125,
};

CColor KonstColor(std::uint32_t rgba) {
  return CColor(int(rgba >> 24), int((rgba >> 16) & 0xFF), int((rgba >> 8) & 0xFF), int(rgba & 0xFF));
}
constexpr std::uint8_t KonstColorSel(std::uint32_t reg) { return std::uint8_t(0x0C + reg); }
constexpr std::uint8_t KonstAlphaSel(std::uint32_t reg) { return std::uint8_t(0x1C + reg); }
constexpr std::uint32_t StandardOp(std::uint32_t output = 0) { return PackTevOperation(0, 0, 0, true, output); }

struct SMaterialState {
  const std::uint8_t* lastRecord = nullptr;
  CZethModel* lastModel = nullptr;
  std::int64_t lastGroup = -1;
  int reflectionState = 0;
  CZethModel* lastReflectionModel = nullptr;
  float reflectionStrength = 0.0f;
  CVector3f viewer;
  float scaleU = 1.0f, scaleV = 1.0f;
  bool shadowOn = false;
  CTexture* shadowTexture = nullptr;
  CTransform4f shadowProjection;
  std::uint8_t shadowLightMask = 0, channel1LightMask = 0;
  bool simple = false;
  bool singleStage = false;
  std::uint32_t skipMask = 0x8200;
  bool konstFold = false;
  bool reflectionUsedIndirect = false;
  std::int32_t reflectionIndirectStage = -1;
  std::uint32_t planeCutTexCoord = 255;
  std::uint32_t planeCutPost = 0;
  std::int32_t tintKonst = -1;
  float planeCutMatrix[3][4] = {{0, 0, 0, 0.5f}, {0, 0, 0, 0.5f}, {0, 0, 0, 1}};
};
// Main thread only.
SMaterialState g;

class CRecordReader {
 public:
  CRecordReader(const std::uint8_t* p, std::uint32_t size) : p_(p), size_(size) {}
  bool U32(std::uint32_t& v) {
    if (size_ - pos_ < 4) return false;
    v = LoadBe32(p_ + pos_);
    pos_ += 4;
    return true;
  }
  bool Skip(std::uint64_t bytes, const std::uint8_t** at) {
    if (bytes > size_ - pos_) return false;
    *at = p_ + pos_;
    pos_ += std::uint32_t(bytes);
    return true;
  }
  std::uint32_t Left() const { return size_ - pos_; }

 private:
  const std::uint8_t* p_;
  std::uint32_t size_;
  std::uint32_t pos_ = 0;
};

// Words of each animation mode (the mode word included); 0 for an unknown mode.
std::uint32_t AnimationWords(std::uint32_t mode) {
  switch (mode) {
    case 0: case 1: case 6: return 1;
    case 2: case 4: case 5: return 5;
    case 3: case 7: return 3;
    default: return 0;
  }
}

void LoadMatrix(const CTransform4f& m, std::uint32_t id) { GXLoadTextureMatrix(&m.m[0][0], id, 0); }
void LoadRows(const float rows[3][4], std::uint32_t id) { GXLoadTextureMatrix(&rows[0][0], id, 0); }

const float kEnvScaleBias[3][4] = {{0.5f, 0, 0, 0.5f}, {0, 0, 0.5f, 0.5f}, {0, 0, 0, 1}};

CTransform4f ViewInverseTimesModel() {
  return CGfx::GetCameraTransform().InverseRigid() * CGfx::GetModelTransform();
}

float Frac(float x) { return x - std::floor(x); }

void LoadAnimations(const SMaterialRecord& r) {
  const std::uint8_t* p = r.animations;
  const float t = CGfx::GetWrappedClockSeconds();
  for (std::uint32_t k = 0; k < r.animationCount; ++k) {
    if (r.animationEnd - p < 4) return;
    const std::uint32_t mode = LoadBe32(p);
    const std::uint32_t words = AnimationWords(mode);
    if (words == 0 || std::uint32_t(r.animationEnd - p) < 4 * words) return;
    auto param = [&](int i) { return LoadBeF32(p + 4 + 4 * i); };
    const std::uint32_t tex = 30 + 3 * k, post = 64 + 3 * k;
    CTransform4f m;
    switch (mode) {
      case 0: case 1: {
        m = ViewInverseTimesModel();
        if (mode == 0) m.SetTranslation({0, 0, 0});
        LoadMatrix(m, tex);
        LoadRows(kEnvScaleBias, post);
        break;
      }
      case 2:
        m = CTransform4f::Translate(param(0) + t * param(2), param(1) + t * param(3), 0);
        LoadMatrix(m, tex);
        break;
      case 3: {
        const float a = param(0) + t * param(1);
        const float s = CMath::FastSinR(a), c = CMath::FastCosR(a);
        const float rows[3][4] = {{c, -s, 0, (1 + s - c) / 2}, {s, c, 0, (1 - s - c) / 2}, {0, 0, 1, 0}};
        LoadRows(rows, tex);
        break;
      }
      case 4: case 5: {
        const float rate = param(0), frames = param(1), step = param(2), phase = param(3);
        float frame = std::trunc(Frac((t + phase) * rate * step) * frames);
        if (std::isnan(frame)) frame = 0;
        if (frame > 32767.0f) frame = 32767.0f;
        if (frame < -32768.0f) frame = -32768.0f;
        const float offset = step * frame;
        m = mode == 4 ? CTransform4f::Translate(offset, 0, 0) : CTransform4f::Translate(0, offset, 0);
        LoadMatrix(m, tex);
        break;
      }
      case 6: {
        m = CGfx::GetModelTransform();
        const CVector3f mt = m.Translation();
        m.SetTranslation({0, 0, 0});
        LoadMatrix(m, tex);
        const float rows[3][4] = {{0.5f, 0, 0, 0.05f * mt.x}, {0, 0, 0.5f, 0.05f * mt.y}, {0, 0, 0, 1}};
        LoadRows(rows, post);
        break;
      }
      case 7: {
        m = ViewInverseTimesModel();
        m.SetTranslation({0, 0, 0});
        LoadMatrix(m, tex);
        const CVector3f vt = CGfx::GetCameraTransform().Translation();
        const float scale = param(0), speed = param(1);
        const float rows[3][4] = {{scale / 2, 0, 0, Frac((vt.x + vt.y) * 0.025f * speed)},
                                  {0, 0, scale / 2, Frac(vt.z * 0.05f * speed)},
                                  {0, 0, 0, 1}};
        LoadRows(rows, post);
        break;
      }
    }
    p += 4 * words;
  }
}

// The reflection placement (model-wide without a surface, per surface with one).
void PlaceReflection(const CZethSurface* surface, CZethModel* model) {
  if (!g.lastModel) return;
  if (!surface && g.lastModel == g.lastReflectionModel) return;
  g.reflectionState = surface ? 2 : 1;
  g.lastReflectionModel = g.lastModel;
  const CTransform4f& mm = CGfx::GetModelTransform();
  const CVector3f viewer = mm.InverseRotateVector(g.viewer - mm.Translation());
  CVector3f point;
  float radius = 0.0f;
  if (surface) {
    const CVector3f n = surface->Normal();
    const CVector3f c = surface->Centre();
    point = viewer - n * (n.Dot(viewer - c));
  } else {
    const CAABox& box = model->Bounds();
    const CVector3f centre = box.GetCenterPoint();
    point = {centre.x, centre.y, viewer.z};
    radius = ((box.max.y - box.min.y) + (box.max.x - box.min.x)) / 2;
  }
  const CVector3f toPoint = point - viewer;
  float d = toPoint.Magnitude() - radius / 2;
  if (!(d >= 1.1920929e-7f)) d = 1.1920929e-7f;
  if (CZethRenderer* renderer = GetZethRenderer()) renderer->RecordReflectionPoint(point, d);
  if (d >= 5.0f) {
    g.reflectionStrength = 0.0f;
    return;
  }
  g.reflectionStrength = (5.0f - d) / 5.0f;
  LoadMatrix(ViewInverseTimesModel(), 48);
  LoadRows(kEnvScaleBias, 82);
  CVector3f u = (toPoint * (1.0f / d)).Cross({0, 0, 1});
  const float mag = u.Magnitude();
  if (!std::isfinite(mag) || mag == 0.0f) u = {1, 0, 0};
  else u = u * (1.0f / mag);
  const float s = 1 + 0.02f * d;
  const float su = g.scaleU * s * 0.32258067f, sv = g.scaleV * s * 0.32258067f;
  const float rows[3][4] = {{su * u.x, su * u.y, 0, 0.5f - su * u.Dot(point)}, {0, 0, sv, -sv * viewer.z}, {0, 0, 0, 1}};
  LoadRows(rows, 51);
}

struct SStageCursor {
  std::uint32_t stage = 0, texGen = 0, slot = 0, konst = 0, indirect = 0;
};

void AddReflectionStage(const SMaterialRecord& r, SStageCursor& c) {
  if (c.stage >= 16 || c.slot >= 8 || c.texGen >= 8 || c.konst >= 4) return;
  const std::uint32_t k = c.konst;
  const std::uint8_t level = CColor::Channel(g.reflectionStrength);
  CGxCache::SetTevConstantColor(int(k), CColor(level, level, level, level));
  CGxCache::SelectTevConstantColor(int(c.stage), KonstColorSel(k));
  if (CZethRenderer* renderer = GetZethRenderer())
    if (CTexture* texture = renderer->GetReflectionTexture()) texture->BindToSlot(c.slot, 0);
  if ((r.flags & 0x400) && c.texGen + 1 < 8) {
    GXSetIndirectStageSources(0, c.texGen, r.indirectSlot & 7);
    CGxCache::SetTexCoordGen(int(c.texGen), 0, 0, 48, true, 82);
    CGxCache::SetTevStageIndirect(int(c.stage), 0, 0, 7, 1, 0, 0, false, false, 0);
    CGxCache::SetIndirectMatrixHalf(1, 0);
    if (g.reflectionIndirectStage > std::int32_t(c.stage)) CGxCache::ClearTevStageIndirect(g.reflectionIndirectStage);
    g.reflectionIndirectStage = std::int32_t(c.stage);
    g.reflectionUsedIndirect = true;
    c.indirect = 1;
    ++c.texGen;
  }
  CGxCache::SetTexCoordGen(int(c.texGen), 0, 0, 51, false, kPostIdentity);
  CGxCache::SetTevStageWords(int(c.stage), PackTevInputs(kZeroC, kKonstC, kTexC, kCPrev),
                             PackTevInputs(kZeroA, kZeroA, kZeroA, kAPrev), StandardOp(), StandardOp());
  CGxCache::SetTevStageSources(int(c.stage), c.texGen, c.slot, kNone);
  ++c.stage;
  ++c.texGen;
  ++c.slot;
  ++c.konst;
}

void ApplyTint(const SMaterialRecord& r, const CModelFlags& f, SStageCursor& c) {
  const std::uint32_t mode = f.blendMode;
  if (mode == 0) return;
  const std::uint32_t n = c.konst;
  if (f.flags & CModelFlags::kFoldTint) {
    if (r.stageCount == 1 && r.konstCount == 1 && (mode == 5 || mode == 7)) {
      const std::uint32_t ci = LoadBe32(r.stages), ai = LoadBe32(r.stages + 4);
      if (ci == PackTevInputs(kZeroC, kRasC, kKonstC, kZeroC) &&
          (ai == PackTevInputs(kZeroA, kKonstA, kTexA, kZeroA) || ai == PackTevInputs(kZeroA, kZeroA, kZeroA, kKonstA))) {
        CGxCache::SetTevConstantColor(0, CColor::Modulate(KonstColor(LoadBe32(r.konst)), f.color));
        g.konstFold = true;
        return;
      }
    }
  }
  if (mode == 2 && (r.blendFactors >> 16) == kBlendOne) return;
  if (n >= 4) return;
  if (mode == 3) {
    if (c.stage + 2 > 16) return;
    CGxCache::SetTevConstantColor(int(n), f.color);
    const int s0 = int(c.stage);
    CGxCache::SetTevStageWords(s0, PackTevInputs(kZeroC, kZeroC, kZeroC, kKonstC),
                               PackTevInputs(kZeroA, kZeroA, kZeroA, kAPrev), StandardOp(1), StandardOp());
    CGxCache::SetTevStageSources(s0, kNone, kNone, kNone);
    CGxCache::SelectTevConstantColor(s0, KonstAlphaSel(n));
    CGxCache::SelectTevConstantColor(s0, KonstColorSel(n));
    CGxCache::SetTevStageWords(s0 + 1, PackTevInputs(kCPrev, kC0, kKonstC, kZeroC),
                               PackTevInputs(kZeroA, kZeroA, kZeroA, kAPrev), StandardOp(), StandardOp());
    CGxCache::SetTevStageSources(s0 + 1, kNone, kNone, kNone);
    c.stage += 2;
  } else {
    if (c.stage >= 16) return;
    const int s = int(c.stage);
    CGxCache::SetTevConstantColor(int(n), f.color);
    CGxCache::SetTevStageWords(s,
                               mode == 2 ? PackTevInputs(kZeroC, kOneC, kCPrev, kKonstC)
                                         : PackTevInputs(kZeroC, kKonstC, kCPrev, kZeroC),
                               mode == 8 ? PackTevInputs(kZeroA, kZeroA, kZeroA, kKonstA)
                                         : PackTevInputs(kZeroA, kKonstA, kAPrev, kZeroA),
                               StandardOp(), StandardOp());
    CGxCache::SetTevStageSources(s, kNone, kNone, kNone);
    CGxCache::SelectTevConstantColor(s, KonstColorSel(n));
    CGxCache::SelectTevConstantAlpha(s, KonstAlphaSel(n));
    ++c.stage;
  }
  g.tintKonst = std::int32_t(n);
  ++c.konst;
}

void ApplyPlaneCut(const SMaterialRecord& r, SStageCursor& c) {
  CZethRenderer* renderer = GetZethRenderer();
  if (!renderer || c.stage >= 16 || c.slot >= 8 || c.texGen >= 8) return;
  if (CTexture* step = renderer->GetStepTexture()) step->BindToSlot(c.slot, 0);
  const int s = int(c.stage);
  CGxCache::SetTevStageWords(s, PackTevInputs(kZeroC, kCPrev, kTexC, kZeroC),
                             PackTevInputs(kZeroA, kAPrev, kTexA, kZeroA), StandardOp(), StandardOp());
  CGxCache::SetTevStageSources(s, c.texGen, c.slot, kNone);
  CGxCache::SetAlphaTest(kCompareGreater, 0, 0, kCompareAlways, 0);
  const std::uint32_t post = 64 + 3 * c.texGen;
  LoadRows(g.planeCutMatrix, post);
  GXSetTexCoordGenerator(c.texGen, 0, 0, 0, 0, post);  // position through position matrix 0
  CGxCache::State().texGens[c.texGen & 7] = 0xFFFFFFFF;
  g.planeCutPost = post;
  g.planeCutTexCoord = c.texGen;
  // The descriptor again; a per-vertex texture-matrix index 6 moves to this coordinate so the cut
  // follows skinning.
  std::uint32_t desc = r.vertexDescriptor;
  CGxCache::SetVertexDescriptorWord(desc);
  if ((desc & (1u << 31)) && c.texGen <= 7) {
    CGxCache::SetVertexDescriptor(7, 0);
    CGxCache::SetVertexDescriptor(1 + c.texGen, 1);
  }
  ++c.stage;
  ++c.texGen;
  ++c.slot;
}

void ApplyChannels(const SMaterialRecord& r) {
  const std::uint8_t lights = CGfx::GetActiveLightMask();
  if (r.channelCount == 0) {
    CGxCache::SetColorChannelControl(0, false, 0, 0, 0, 0, 0);
    CGxCache::SetColorChannelControl(1, false, 0, 0, 0, 0, 0);
    CGxCache::SetColorChannelCount(0);
    return;
  }
  const std::uint16_t word = std::uint16_t(LoadBe32(r.channels));
  if (g.shadowOn) {
    CGxCache::SetColorChannelControl(1, true, 0, 0, g.channel1LightMask, 2, 1);
    CGxCache::SetColorChannelControlMasked(0, lights & ~g.shadowLightMask, word);
  } else {
    if (r.channelCount == 1) CGxCache::SetColorChannelControl(1, false, 0, 0, 0, 0, 0);
    else {
      CGxCache::SetChannelAmbientColor(1, CColor(0, 0, 0, 255));
      CGxCache::SetChannelMaterialColor(1, CColor(255, 255, 255, 255));
    }
    CGxCache::SetColorChannelControlMasked(0, lights, word);
  }
  CGxCache::SetChannelMaterialColor(0, lights ? CColor(255, 255, 255, 255) : CGxCache::GetChannelAmbientColor(0));
  CGxCache::SetColorChannelCount(g.shadowOn ? 2 : std::uint8_t(r.channelCount));
}

void ApplyStandardStages(const SMaterialRecord& r, SStageCursor& c) {
  const std::uint32_t start = c.stage;
  for (std::uint32_t i = 0; i < r.stageCount; ++i) {
    const std::uint8_t* s = r.stages + 20 * i;
    const int stage = int(start + i);
    std::uint32_t colorInputs = LoadBe32(s);
    if (g.shadowOn && i == 0) colorInputs = PackTevInputs(kZeroC, kC0, kTexC, kZeroC);
    CGxCache::SetTevStageWords(stage, colorInputs, LoadBe32(s + 4), LoadBe32(s + 8), LoadBe32(s + 12));
    const std::uint32_t order = LoadBe32(r.orders + 4 * i);
    const std::uint32_t konst = LoadBe32(s + 16);
    CGxCache::SetTevStageSources(stage, order & 0xFF, (order >> 8) & 0xFF, konst & 0xFF);
    CGxCache::SelectTevConstantColor(stage, std::uint8_t(konst >> 8));
    CGxCache::SelectTevConstantAlpha(stage, std::uint8_t(konst >> 16));
  }
  for (std::uint32_t i = 0; i < r.texGenCount; ++i) CGxCache::SetTexCoordGenWord(int(i), LoadBe32(r.texGens + 4 * i));
  LoadAnimations(r);
  c.stage = start + r.stageCount;
  c.texGen = r.texGenCount;
}

void ApplySingleStage(const SMaterialRecord& r, SStageCursor& c) {
  if (r.stageCount == 0) {
    c.stage = 0;
    c.texGen = 0;
    LoadAnimations(r);
    return;
  }
  std::uint32_t i = 0;
  if (((LoadBe32(r.stages + 8) >> 9) & 3) == 1 && r.stageCount > 1) i = 1;
  const std::uint8_t* s = r.stages + 20 * i;
  const std::uint32_t ci = LoadBe32(s);
  const bool konstStage = ci == PackTevInputs(kZeroC, kC0, kKonstC, kZeroC);
  CGxCache::SetTevStageWords(0, konstStage ? PackTevInputs(kZeroC, kOneC, kKonstC, kZeroC) : PackTevInputs(kZeroC, kTexC, kTexC, kZeroC),
                             LoadBe32(s + 4), konstStage ? StandardOp() : PackTevOperation(0, 0, 1, true, 0), LoadBe32(s + 12));
  const std::uint32_t order = LoadBe32(r.orders + 4 * i);
  const std::uint32_t konst = LoadBe32(s + 16);
  CGxCache::SetTevStageSources(0, 0, (order >> 8) & 0xFF, kNone);
  CGxCache::SelectTevConstantColor(0, std::uint8_t(konst >> 8));
  CGxCache::SelectTevConstantAlpha(0, std::uint8_t(konst >> 16));
  const std::uint32_t coordinate = order & 0xFF;
  if (coordinate < r.texGenCount) CGxCache::SetTexCoordGenWord(0, LoadBe32(r.texGens + 4 * coordinate));
  LoadAnimations(r);
  c.stage = 1;
  c.texGen = 1;
}

void ApplyProjectedShadow(SStageCursor& c) {
  if (c.slot >= 8 || c.texGen >= 8) return;
  if (g.shadowTexture) g.shadowTexture->BindToSlot(c.slot, 1);
  LoadMatrix(g.shadowProjection, 45);
  CGxCache::SetTexCoordGen(int(c.texGen), 0, 0, 45, false, kPostIdentity);
  CGxCache::SetTevStageWords(0, PackTevInputs(kZeroC, kRasC, kTexC, kZeroC), PackTevInputs(kZeroA, kZeroA, kZeroA, kRasA),
                             StandardOp(1), StandardOp(1));
  CGxCache::SetTevStageSources(0, c.texGen, c.slot, kChannel1);
  CGxCache::SetTevStageWords(1, PackTevInputs(kC0, kZeroC, kZeroC, kRasC), PackTevInputs(kA0, kRasA, kKonstA, kZeroA),
                             StandardOp(1), StandardOp(1));
  CGxCache::SetTevStageSources(1, kNone, kNone, kChannel0);
  CGxCache::SelectTevConstantAlpha(1, KonstAlphaSel(1));
  ++c.texGen;
  ++c.slot;
}

void SilhouetteSetUp(const SMaterialRecord& r) {
  if (r.flags & 0x30) CGxCache::SetBlendMode(1, kBlendZero, kBlendOne, 0);
  else CGxCache::SetBlendMode(1, kBlendOne, kBlendZero, 0);
  CGxCache::SetVertexDescriptorWord(r.vertexDescriptor);
  CGxCache::SetTevStageWords(0, PackTevInputs(kZeroC, kZeroC, kZeroC, kZeroC), PackTevInputs(kZeroA, kZeroA, kZeroA, kZeroA),
                             StandardOp(), StandardOp());
  CGxCache::SetTevStageSources(0, kNone, kNone, kNone);
  CGxCache::SetTexCoordGen(0, 1, 0, kIdentity, false, kPostIdentity);
  CGxCache::SetTevStageCount(1);
  CGxCache::SetTexCoordGeneratorCount(1);
  CGxCache::SetColorChannelCount(0);
  CGxCache::SetIndirectStageCount(0);
}

}  // namespace

bool ReadMaterialRecord(const std::uint8_t* record, std::uint32_t size, std::uint32_t setTextures,
                        SMaterialRecord& out, const char** why) {
  auto fail = [&](const char* reason) {
    if (why) *why = reason;
    return false;
  };
  if (!record) return fail("no record");
  CRecordReader in(record, size);
  SMaterialRecord r;
  r.base = record;
  r.size = size;
  std::uint32_t hi = 0, lo = 0, animSize = 0;
  if (!in.U32(r.flags) || !in.U32(r.textureCount)) return fail("cut short");
  if (r.textureCount > kMaxMaterialTextures) return fail("more than 8 textures");
  if (!in.Skip(4ull * r.textureCount, &r.textureSlots)) return fail("cut short");
  for (std::uint32_t i = 0; i < r.textureCount; ++i)
    if (LoadBe32(r.textureSlots + 4 * i) >= setTextures) return fail("a texture slot past the set's list");
  if (!in.U32(r.vertexDescriptor) || !in.U32(hi) || !in.U32(lo) || !in.U32(r.group)) return fail("cut short");
  r.drawMask = std::uint64_t(hi) << 32 | lo;
  if (r.flags & 0x8) {
    if (!in.U32(r.konstCount)) return fail("cut short");
    if (r.konstCount > kMaxMaterialKonst) return fail("more than 4 constant colours");
    if (!in.Skip(4ull * r.konstCount, &r.konst)) return fail("cut short");
  }
  if (!in.U32(r.blendFactors)) return fail("cut short");
  if ((r.flags & 0x400) && !in.U32(r.indirectSlot)) return fail("cut short");
  if (!in.U32(r.channelCount)) return fail("cut short");
  if (r.channelCount > kMaxMaterialChannels) return fail("more than 2 channels");
  if (!in.Skip(4ull * r.channelCount, &r.channels)) return fail("cut short");
  if (!in.U32(r.stageCount)) return fail("cut short");
  if (r.stageCount > kMaxMaterialStages) return fail("more than 16 stages");
  if (!in.Skip(20ull * r.stageCount, &r.stages) || !in.Skip(4ull * r.stageCount, &r.orders)) return fail("cut short");
  if (!in.U32(r.texGenCount)) return fail("cut short");
  if (r.texGenCount > kMaxMaterialTexGens) return fail("more than 8 texture generators");
  if (!in.Skip(4ull * r.texGenCount, &r.texGens)) return fail("cut short");
  if (!in.U32(animSize)) return fail("cut short");
  const std::uint8_t* block = nullptr;
  if (!in.Skip(animSize, &block)) return fail("an animation block past the record");
  if (animSize >= 4) {
    r.animationCount = LoadBe32(block);
    if (r.animationCount > kMaxMaterialAnimations) return fail("more than 8 animations");
    r.animations = block + 4;
    r.animationEnd = block + animSize;
  }
  out = r;
  return true;
}

void CZethMaterial::SetCurrent(const SMaterialRecord& r, const CModelFlags& f, const CZethSurface* surface,
                               CZethModel* model) {
  if (r.base == g.lastRecord && r.base) {
    if (!(g.reflectionState == 2 || (g.reflectionState == 1 && g.lastReflectionModel != g.lastModel))) return;
  }
  if (g.simple) {
    SilhouetteSetUp(r);
    return;
  }
  g.lastRecord = r.base;
  g.lastModel = model;
  const bool reflective = (r.flags & 0x140) != 0;
  if (!reflective) g.reflectionState = 0;
  else if (model) PlaceReflection((r.flags & 0x100) ? surface : nullptr, model);

  if (!(f.flags & CModelFlags::kNoTextures) && model && model->MaterialSet()) {
    SMaterialSet* set = model->MaterialSet();
    for (std::uint32_t i = 0; i < r.textureCount; ++i) {
      const std::uint32_t index = LoadBe32(r.textureSlots + 4 * i);
      if (index >= set->textures.size()) continue;
      if (CTexture* texture = set->textures[index].Resolve()) texture->BindToSlot(i, 1);
    }
  }
  if (r.flags & 0x8)
    for (std::uint32_t k = 0; k < r.konstCount; ++k) CGxCache::SetTevConstantColor(int(k), KonstColor(LoadBe32(r.konst + 4 * k)));

  if (g.lastGroup != -1 && g.lastGroup == std::int64_t(r.group) && g.reflectionState == 0) {
    if (g.konstFold) CGxCache::SetTevConstantColor(0, CColor::Modulate(KonstColor(LoadBe32(r.konst)), f.color));
    return;
  }
  g.lastGroup = r.group;
  g.konstFold = false;
  CGxCache::SetVertexDescriptorWord(r.vertexDescriptor);
  if (model && ((r.flags & 0x2000) != 0) != CZethModel::IsTexCoord0Short()) model->SelectTexCoord0Array((r.flags & 0x2000) != 0);

  std::uint32_t src, dst;
  if (r.flags & 0x20) {
    src = kBlendOne;
    dst = kBlendZero;
    CGxCache::SetAlphaTest(kCompareGequal, 64, 0, kCompareAlways, 0);
  } else {
    src = r.blendFactors & 0xFFFF;
    dst = r.blendFactors >> 16;
    CGxCache::SetAlphaTest(kCompareAlways, 0, 0, kCompareAlways, 0);
  }
  if (f.blendMode > 4 && src == kBlendOne) {
    src = kBlendSrcAlpha;
    if (dst == 0) dst = f.blendMode < 7 ? kBlendInvSrcAlpha : kBlendOne;
  }
  CGxCache::SetBlendMode(1, src, dst, 0);

  std::uint32_t compare = kCompareAlways;
  if (f.flags & CModelFlags::kDepthTest) {
    if (!(f.flags & CModelFlags::kDepthCompareSelect)) compare = kCompareLequal;
    else {
      const bool a = f.flags & CModelFlags::kDepthCompareA, b = f.flags & CModelFlags::kDepthCompareB;
      compare = a && b ? kCompareGreater : a ? kCompareGequal : b ? kCompareLess : kCompareEqual;
    }
  }
  CGxCache::SetDepthState(true, compare, (f.flags & CModelFlags::kDepthWrite) && (r.flags & 0x80));

  ApplyChannels(r);
  SStageCursor c;
  c.stage = g.shadowOn && r.channelCount > 0 ? 2 : 0;
  c.konst = r.konstCount;
  c.slot = r.textureCount;
  if (g.singleStage) ApplySingleStage(r, c);
  else ApplyStandardStages(r, c);
  ApplyTint(r, f, c);
  if (f.flags & CModelFlags::kPlaneCut) ApplyPlaneCut(r, c);
  c.indirect = 0;
  if (reflective) {
    if (g.reflectionStrength > 0.0f) AddReflectionStage(r, c);
    else if (c.stage > 0 && c.stage < 16 && (CGxCache::State().tevStages[c.stage - 1].colorOperation & 3)) {
      CGxCache::SetTevStageWords(int(c.stage), PackTevInputs(kZeroC, kZeroC, kZeroC, kCPrev),
                                 PackTevInputs(kZeroA, kZeroA, kZeroA, kAPrev), StandardOp(), StandardOp());
      CGxCache::SetTevStageSources(int(c.stage), kNone, kNone, kNone);
      ++c.stage;
    }
  }
  if (g.shadowOn && r.channelCount > 0) ApplyProjectedShadow(c);
  CGxCache::SetIndirectStageCount(std::uint8_t(c.indirect));
  CGxCache::SetTevStageCount(std::uint8_t(c.stage == 0 ? 1 : c.stage));
  CGxCache::SetTexCoordGeneratorCount(std::uint8_t(c.texGen));
}

void CZethMaterial::ResetCache() {
  g.lastReflectionModel = nullptr;
  g.reflectionState = 0;
}

void CZethMaterial::ResetAll() {
  ResetCache();
  g.lastModel = nullptr;
  g.lastRecord = nullptr;
  g.lastGroup = -1;
  g.konstFold = false;
}

void CZethMaterial::SetViewer(const CVector3f& viewer) {
  g.viewer = viewer;
  ResetCache();
  const std::int64_t m = OSGetTimeTicks() / 40 / 1000;
  const float t = float(m % 418879) / 1000.0f;
  g.scaleU = 1.0f / (1.0f - 0.05f * std::sin(1.5f * t));
  g.scaleV = 1.0f / (1.0f - 0.015f * std::sin(1.5f * t + 1.0f));
}

void CZethMaterial::BeginProjectedShadow(CTexture* texture, const CTransform4f& projection, std::uint8_t shadowLightMask,
                                         std::uint8_t channel1LightMask) {
  CZethRenderer* renderer = GetZethRenderer();
  if (!renderer || !renderer->AreShadowsEnabled()) return;
  g.shadowOn = true;
  g.shadowTexture = texture;
  g.shadowProjection = projection;
  g.shadowLightMask = shadowLightMask;
  g.channel1LightMask = channel1LightMask;
  g.lastGroup = -1;
}

void CZethMaterial::EndProjectedShadow() {
  g.shadowOn = false;
  g.shadowTexture = nullptr;
  g.lastGroup = -1;
}

void CZethMaterial::SetSimpleMode(bool on) { g.simple = on; }
bool CZethMaterial::IsSimpleMode() { return g.simple; }

void CZethMaterial::ClearReflectionIndirect() {
  if (!g.reflectionUsedIndirect) return;
  CGxCache::SetIndirectStageCount(0);
  if (g.reflectionIndirectStage >= 0) CGxCache::ClearTevStageIndirect(g.reflectionIndirectStage);
  g.reflectionUsedIndirect = false;
}

void CZethMaterial::UseStandardStages() { g.singleStage = false; }
void CZethMaterial::UseSingleStage() { g.singleStage = true; }

void CZethMaterial::SetDrawHiddenMaterials(bool draw) {
  if (draw) g.skipMask &= ~0x200u;
  else g.skipMask |= 0x200u;
}

std::uint32_t CZethMaterial::GetSkipMask() { return g.skipMask; }
float CZethMaterial::GetReflectionStrength() { return g.reflectionStrength; }

void CZethMaterial::StartUp() {
  if (CZethRenderer* renderer = GetZethRenderer()) renderer->ClearReflectionPoint();
  g = SMaterialState{};
}

std::uint32_t GetPlaneCutPostMatrixId() { return g.planeCutPost; }
std::uint32_t GetPlaneCutTexCoord() { return g.planeCutTexCoord; }
void ResetPlaneCutTexCoord() { g.planeCutTexCoord = 255; }
std::int32_t GetTintKonstRegister() { return g.tintKonst; }
void ResetTintKonstRegister() { g.tintKonst = -1; }

void ComputePlaneCutTexMatrix(const float plane[4], const CTransform4f& modelView, const CTransform4f& model) {
  const CTransform4f inverse = model.GetInverse();
  const CVector3f v{plane[0], plane[1], plane[2]};
  const CVector3f d = inverse.Rotate(v).Normalized();
  const CVector3f p = inverse * (v * plane[3]);
  CTransform4f cut = CTransform4f::FromRows({0, 0, 0}, d, {0, 0, 0}, {0.5f, 0.5f - d.Dot(p), 0});
  cut = cut * modelView.GetInverse();
  for (int row = 0; row < 2; ++row)
    for (int col = 0; col < 4; ++col) g.planeCutMatrix[row][col] = cut.m[row][col];
  g.planeCutMatrix[2][0] = g.planeCutMatrix[2][1] = g.planeCutMatrix[2][2] = 0;
  g.planeCutMatrix[2][3] = 1;
}
