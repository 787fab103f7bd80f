// Benchmark of the world renderer, in one run:
// - sorting: 1,000 drawables queued, bucket-sorted and walked through the draw callback each
//   frame (512 of them fit the structure; the rest are dropped as the renderer drops them),
//   against std::sort of the 1,000 depths (goal: at most 2x);
// - visibility: PrepareAreaGeometry of an area of 200 groups lit by 16 lights, against a bare
//   loop doing the same box tests (frustum test of every group box and the light boxes against
//   every group box) (goal: at most 4x).
// Each side is timed in the thread's CPU time, best of five runs of the same frames, so that a
// loaded machine's preemption does not land on one side only.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "engine/graphics/cgfx.hpp"
#include "engine/graphics/renderer.hpp"
#include "gx/gx.hpp"
#include "tests/fixtures/area_geometry.hpp"
#include "tests/fixtures/game_heap.hpp"

namespace {

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Seconds per frame of `frame`, the best of five runs of `frames` frames.
template <typename Frame>
double BestPerFrame(int frames, Frame frame) {
  double best = 1e30;
  for (int run = 0; run < 5; ++run) {
    const double start = ThreadSeconds();
    for (int f = 0; f < frames; ++f) frame();
    best = std::min(best, (ThreadSeconds() - start) / frames);
  }
  return best;
}

std::uint64_t g_sink = 0;
void CountDraw(const void* object, const void*, std::int32_t) { g_sink += reinterpret_cast<std::uintptr_t>(object); }

CAABox Box(float x, float y, float z, float half) {
  return CAABox(CVector3f(x - half, y - half, z - half), CVector3f(x + half, y + half, z + half));
}

double BenchSorting(CZethRenderer& renderer, std::vector<unsigned char>& storage, int frames) {
  std::vector<CVector3f> points(1000);
  std::uint32_t seed = 12345;
  for (CVector3f& p : points) {
    seed = seed * 1103515245u + 12345u;
    p = CVector3f(float(seed % 200) - 100.0f, float((seed >> 8) % 1000) * 0.5f + 1.0f, float((seed >> 16) % 50));
  }
  renderer.SetDrawCallback(CountDraw, nullptr);
  const double ours = BestPerFrame(frames, [&] {
    renderer.InitSortBuckets(storage.data());
    for (std::size_t i = 0; i < points.size(); ++i) {
      renderer.QueueOrDrawNow(reinterpret_cast<const void*>(i + 1), points[i], Box(points[i].x, points[i].y, points[i].z, 0.5f), 0, 0);
    }
    renderer.DrawOneArea(0, -1);
    renderer.ReleaseSortBuckets();
  });

  std::vector<float> depths(points.size());
  const double base = BestPerFrame(frames, [&] {
    for (std::size_t i = 0; i < depths.size(); ++i) depths[i] = points[i].y;
    std::sort(depths.begin(), depths.end(), std::greater<float>());
    for (float d : depths) g_sink += std::uint64_t(d);
  });
  std::printf("sorting: 1000 queued (512 kept) %.2f us/frame, std::sort of their 1000 depths %.2f us: %.2fx (goal <= 2x)\n",
              ours * 1e6, base * 1e6, ours / base);
  return ours / base;
}

double BenchVisibility(CZethRenderer& renderer, int frames) {
  fixtures::AreaDesc desc;
  fixtures::AreaModelDesc model;
  for (int g = 0; g < 200; ++g) {
    fixtures::AreaSurfaceDesc s;
    s.group = g;
    const float x = float(g % 20) * 8.0f - 80.0f, y = float(g / 20) * 8.0f + 10.0f;
    s.bounds = Box(x, y, 0.0f, 3.0f);
    model.surfaces.push_back(s);
    model.lists.push_back({std::uint16_t(g)});
    desc.groups.push_back({s.bounds, 0, std::int16_t(g), -1});
  }
  desc.models.push_back(model);
  fixtures::AreaRenderData data;
  fixtures::write_area_render_data(desc, data);
  renderer.AddStaticGeometry(&data.instances, &data.octree, &data.groups, &data.ambientIds, &data.groupAmbientIndices, 0);
  std::vector<CLight> lights;
  for (int i = 0; i < 16; ++i) {
    CLight light = CLight::MakePoint(CVector3f(float(i % 4) * 40.0f - 60.0f, float(i / 4) * 20.0f + 15.0f, 2.0f),
                                     CColor::White());
    light.SetAttenuation(0.0f, 0.0f, 0.02f);
    lights.push_back(light);
  }
  CFrustum frustum;
  frustum.UpdatePerspective(CTransform4f(), 1.5f, 1.3f, 0.5f, true, 500.0f);
  const double ours =
      BestPerFrame(frames, [&] { renderer.PrepareAreaGeometry(nullptr, 0, frustum, nullptr, lights, nullptr, 0); });

  // The bare loop: the same frustum tests and light-box overlaps, straight over the boxes.
  std::vector<CAABox> lightBoxes;
  for (CLight& light : lights) {
    const float r = light.Radius();
    lightBoxes.push_back(CAABox(light.Position() - CVector3f(r, r, r), light.Position() + CVector3f(r, r, r)));
  }
  const double base = BestPerFrame(frames, [&] {
    for (const SAreaSurfaceGroup& group : data.groups) {
      if (!frustum.BoxInFrustum(group.box)) continue;
      for (const CAABox& box : lightBoxes) g_sink += box.Intersects(group.box) ? 1 : 0;
    }
  });
  std::printf("visibility: PrepareAreaGeometry 200 groups x 16 lights %.2f us/frame, bare box loop %.2f us: %.2fx "
              "(goal <= 4x)\n",
              ours * 1e6, base * 1e6, ours / base);
  renderer.RemoveStaticGeometry(&data.instances);
  return ours / base;
}

}  // namespace

int main() {
  fixtures::GameHeap heap(std::size_t{32} << 20);
  static std::vector<std::uint8_t> fifo(0x60000);
  GXInitialize(fifo.data(), std::uint32_t(fifo.size()));
  CZethRenderer* renderer = CreateZethRenderer(nullptr, nullptr);
  renderer->SetViewFromCamera(CTransform4f());
  std::vector<unsigned char> storage(CZethRenderer::SortBucketStorageSize());
  BenchSorting(*renderer, storage, 50);  // warm-up
  BenchSorting(*renderer, storage, 400);
  BenchVisibility(*renderer, 400);
  DestroyZethRenderer();
  std::printf("[%llu]\n", static_cast<unsigned long long>(g_sink & 0xFF));
  return 0;
}
