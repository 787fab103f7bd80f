// libFuzzer target for animation curves read from script data, and for the motion paths built
// from the same bytes taken as points.
//
// Input layout: the curve's disk form; the same bytes, read as big-endian float triples, are also
// the points of a motion path whose kind and closure come from the first byte.
// Every curve is evaluated and queried at times taken from the data; every path is measured and
// queried. Nothing may crash, hang or take memory beyond what the data can describe.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/foundation/maya_spline.hpp"
#include "engine/foundation/motion_spline.hpp"
#include "engine/foundation/streams.hpp"
#include "tests/fuzz/fuzz_heap.hpp"

namespace {

float FloatAt(const std::uint8_t* data, std::size_t size, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t k = 0; k < 4; ++k) v = (v << 8) | data[(at + k) % size];
  return std::bit_cast<float>(v);
}

void Curve(const std::uint8_t* data, std::size_t size) {
  CMemoryInStream in(data, static_cast<std::int32_t>(size));
  CMayaSpline curve(in);
  const std::int32_t knots = curve.GetKnotCount();
  if (static_cast<std::size_t>(knots) * CMayaSpline::kMinKnotBytes > size) std::abort();
  for (std::size_t i = 0; i < 8; ++i) {
    const float t = FloatAt(data, size, i * 4);
    (void)curve.GetValue(t);
    (void)curve.GetValue(curve.GetMaximumTime() * 0.37f + static_cast<float>(i));
    curve.SetPostInfinity(static_cast<std::int32_t>(i % 5));
    curve.SetPreInfinity(static_cast<std::int32_t>((i + 2) % 5));
  }
  if (knots < 64) {
    (void)curve.FindValueTimes(FloatAt(data, size, 3));
    (void)curve.FindLastValueTime(FloatAt(data, size, 7));
    (void)curve.FindMaxAbsValue();
    SCurveTimes<8> times;
    for (int k = 0; k < 8; ++k) times.Add(FloatAt(data, size, 11 + k * 4));
    (void)curve.KeepMovingTimesForward(times);
    (void)curve.KeepMovingTimesBackward(times);
  }
}

void Path(const std::uint8_t* data, std::size_t size) {
  const std::int32_t kind = data[0] % 6;
  const bool closed = (data[0] & 0x80) != 0;
  rstl::vector<CVector3f> points;
  for (std::size_t at = 1; at + 12 <= size && points.size() < 48; at += 12) {
    points.push_back({FloatAt(data, size, at), FloatAt(data, size, at + 4), FloatAt(data, size, at + 8)});
  }
  CMotionSpline path(closed, 5.0f, kind);
  const float total = path.SetPoints(points);
  for (int k = 0; k < 4; ++k) {
    const float d = FloatAt(data, size, 2 + k * 5);
    (void)path.GetPointAtDistance(d);
    (void)path.GetPointAtDistance(total * 0.25f * static_cast<float>(k));
    (void)path.GetDirectionAtDistance(d);
    (void)path.ClampDistance(d);
    (void)path.GetPointAtTime(d);
  }
  (void)path.FindNearestDistance({FloatAt(data, size, 5), FloatAt(data, size, 9), 0.0f}, total * 0.5f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::Heap heap;
  if (size == 0) return 0;
  Curve(data, size);
  Path(data, size);
  return 0;
}

// How tools/run-fuzzers.sh builds this target:
// fuzz-sources: engine/foundation/maya_spline.cpp engine/foundation/maya_spline_queries.cpp
// fuzz-sources: engine/foundation/motion_spline.cpp engine/foundation/curves.cpp
// fuzz-sources: engine/foundation/vector_math.cpp engine/foundation/matrix.cpp
// fuzz-sources: engine/foundation/transform.cpp engine/foundation/streams.cpp
// fuzz-sources: engine/foundation/lzo_chunk.cpp engine/foundation/game_allocator.cpp
// fuzz-sources: engine/foundation/zero_alloc.cpp
// fuzz-max-len: 4096
