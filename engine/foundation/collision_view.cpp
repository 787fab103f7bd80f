#include "engine/foundation/collision_view.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/collision/collision_tree_interim.hpp"
#include "engine/entities/entities_interim.hpp"
#include "engine/graphics/cgfx.hpp"
#include "engine/graphics/gx_cache.hpp"
#include "engine/graphics/renderer.hpp"

namespace {

// The view's mode, read from the environment at static initialisation; main thread afterwards.
std::int32_t g_mode = ReadCollisionViewEnv();

const CVector3f& LightDirection() {
  static const CVector3f direction = CVector3f(0.35f, 0.55f, 0.76f).Normalized();
  return direction;
}

void SetCollisionViewDrawState(bool blend, bool depthWrite) {
  CGfx::TurnOffLights();
  CGxCache::SetTexCoordGeneratorCount(0);
  CGfx::ApplyTevStage(0, TevPassThrough);
  CGxCache::SetTevStageSources(0, 0xFF, 0xFF, 4);
  CGxCache::SetAlphaTest(7, 0, 0, 7, 0);
  if (blend) CGfx::SetBlending(1, 4, 5, 0);
  else CGfx::SetBlending(1, 1, 0, 0);
  CGfx::SetDepthState(true, 3, depthWrite);
}

void Triangle(std::uint32_t color, const CVector3f& a, const CVector3f& b, const CVector3f& c) {
  CGfx::ImmColorWord(color);
  CGfx::ImmPosition(a);
  CGfx::ImmPosition(b);
  CGfx::ImmPosition(c);
}

void Line(const CVector3f& a, const CVector3f& b) {
  CGfx::ImmPosition(a);
  CGfx::ImmPosition(b);
}

// Triangles whose vertex, edge or material indices reach outside the tree are skipped.
bool TriangleCorners(const COBBTree& tree, std::uint32_t i, CVector3f out[3], std::uint64_t& material) {
  std::uint16_t v[3];
  if (!tree.GetTriangleVertexIndices(i, v)) return false;
  material = tree.materials[tree.triangleMaterials[i]];
  for (int k = 0; k < 3; ++k) out[k] = tree.vertices[v[k]];
  return true;
}

void DrawAreaTriangles(const COBBTree& tree, bool opaque) {
  SetCollisionViewDrawState(!opaque, opaque);
  CGfx::ImmBegin(0x90);
  const std::uint32_t count = tree.TriangleCount();
  for (std::uint32_t i = 0; i < count; ++i) {
    CVector3f p[3];
    std::uint64_t material;
    if (!TriangleCorners(tree, i, p, material)) continue;
    const CVector3f n = (p[1] - p[0]).Cross(p[2] - p[0]);
    const float magSquared = n.Dot(n);
    float shade = 0.6f;
    if (!(magSquared < 1e-12f)) shade = ((n * (1.0f / std::sqrt(magSquared))).Dot(LightDirection()) * 0.5f + 0.5f) * 0.65f + 0.35f;
    Triangle(ScaleColorWord(CollisionMaterialColor(std::uint32_t(material)), shade, opaque ? 255 : 110), p[0], p[1], p[2]);
  }
  CGfx::ImmFlush();
  SetCollisionViewDrawState(true, false);
  CGfx::ImmBegin(0xA8);
  CGfx::ImmColorWord(opaque ? 0x202020FFu : 0x101010A0u);
  for (std::uint32_t i = 0; i < count; ++i) {
    CVector3f p[3];
    std::uint64_t material;
    if (!TriangleCorners(tree, i, p, material)) continue;
    Line(p[0], p[1]);
    Line(p[1], p[2]);
    Line(p[2], p[0]);
  }
  CGfx::ImmFlush();
}

void DrawActorBox(const CAABox& b) {
  SetCollisionViewDrawState(true, false);
  const CVector3f p[8] = {{b.min.x, b.min.y, b.min.z}, {b.max.x, b.min.y, b.min.z}, {b.max.x, b.max.y, b.min.z},
                          {b.min.x, b.max.y, b.min.z}, {b.min.x, b.min.y, b.max.z}, {b.max.x, b.min.y, b.max.z},
                          {b.max.x, b.max.y, b.max.z}, {b.min.x, b.max.y, b.max.z}};
  struct Face {
    int a, b, c, d, e, f;
    float shade;
  };
  static constexpr Face kFaces[6] = {{0, 1, 2, 0, 2, 3, 0.55f}, {4, 7, 6, 4, 6, 5, 1.0f}, {0, 4, 5, 0, 5, 1, 0.75f},
                                     {1, 5, 6, 1, 6, 2, 0.85f}, {2, 6, 7, 2, 7, 3, 0.7f}, {3, 7, 4, 3, 4, 0, 0.9f}};
  CGfx::ImmBegin(0x90);
  for (const Face& f : kFaces) {
    const std::uint32_t color = ScaleColorWord(0xFF8020, f.shade, 120);
    Triangle(color, p[f.a], p[f.b], p[f.c]);
    Triangle(color, p[f.d], p[f.e], p[f.f]);
  }
  CGfx::ImmFlush();
  static constexpr int kEdges[12][2] = {{0, 1}, {4, 5}, {0, 4}, {1, 2}, {5, 6}, {1, 5},
                                        {2, 3}, {6, 7}, {2, 6}, {3, 0}, {7, 4}, {3, 7}};
  CGfx::ImmBegin(0xA8);
  CGfx::ImmColorWord(0xFFA040FFu);
  for (const auto& e : kEdges) Line(p[e[0]], p[e[1]]);
  CGfx::ImmFlush();
}

void DrawActorBoxes(const CObjectList& list) {
  std::size_t steps = 0;  // a list whose links loop is walked at most once per entry
  for (std::int32_t i = list.FirstIndex(); i != -1 && steps < list.mEntries.size(); i = list.NextIndex(i), ++steps) {
    auto* actor = TEntityCast<CPhysicsActor>(list.GetObjectByIndex(i));
    if (!actor || !actor->mActive || actor->mIsPlayer || !actor->mSolid) continue;
    DrawActorBox(actor->GetBoundingBox());
  }
}

}  // namespace

bool ParseCollisionViewMode(const char* text, std::int32_t& mode) {
  if (!text) return false;
  static constexpr struct {
    const char* text;
    std::int32_t mode;
  } kNames[] = {{"off", 0}, {"0", 0}, {"overlay", 1}, {"only", 2}, {"on", 2}, {"1", 2}};
  for (const auto& n : kNames) {
    if (std::strcmp(text, n.text) == 0) {
      mode = n.mode;
      return true;
    }
  }
  return false;
}

std::int32_t ReadCollisionViewEnv() {
  std::int32_t mode = 0;
  ParseCollisionViewMode(std::getenv("ZK2_COLLISION_VIEW"), mode);
  return mode;
}

std::int32_t GetCollisionViewMode() { return g_mode; }
void SetCollisionViewMode(std::int32_t mode) { g_mode = mode; }

const char* CollisionViewModeName(std::int32_t mode) {
  static constexpr const char* kNames[3] = {"off", "overlay", "only"};
  return mode >= 0 && mode < 3 ? kNames[mode] : "off";
}

std::uint32_t ScaleColorWord(std::uint32_t rgb, float factor, std::uint8_t alpha) {
  auto channel = [factor](std::uint32_t c) -> std::uint32_t {
    const float v = float(c) * factor;
    if (!(v > 0.0f)) return 0;
    return v > 255.0f ? 255u : std::uint32_t(v);
  };
  return channel((rgb >> 16) & 0xFF) << 24 | channel((rgb >> 8) & 0xFF) << 16 | channel(rgb & 0xFF) << 8 | alpha;
}

std::uint32_t CollisionMaterialColor(std::uint32_t flags) {
  if (flags & 0x200) return 0xE0602A;
  if (flags & 0x80) return 0x30C0D0;
  if (flags & 0x4100000) return 0xD8C860;
  if (flags & 0x80000000u) return 0x6C8CB4;
  if (flags & 0x20000000) return 0xA86868;
  return 0xA0A0A0;
}

void DrawCollisionView(const CStateManager&, const CGameArea* const* areas, int count) {
  if (g_mode == 0) return;
  if (CZethRenderer* renderer = GetZethRenderer()) {
    renderer->SetModelMatrix(CTransform4f());
    renderer->SetFog(0, 0.0f, 1.0f, CColor::Black());
  } else {
    CGfx::SetIdentityModel();
  }
  CGfx::SetFaceCulling(0);
  CGfx::SetViewportDepthRange(0.12498f, 0.99998f);
  for (int i = 0; i < count && areas; ++i) {
    const CGameArea* area = areas[i];
    if (!area || area->mState != CGameArea::kLoaded || !area->mPostConstructed) continue;
    if (const COBBTree* tree = area->mPostConstructed->mCollision) DrawAreaTriangles(*tree, g_mode == 2);
  }
  for (int i = 0; i < count && areas; ++i) {
    const CGameArea* area = areas[i];
    if (!area || area->mState != CGameArea::kLoaded || !area->mPostConstructed) continue;
    if (const CObjectList* objects = area->mPostConstructed->mObjects) DrawActorBoxes(*objects);
  }
  CGfx::SetViewportDepthRange(0.125f, 1.0f);
  CGfx::SetFaceCulling(1);
  CGfx::SetDepthState(true, 3, true);
  CGfx::SetBlending(1, 1, 0, 0);
}
