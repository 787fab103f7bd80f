// libFuzzer target for the model diagnostics: the one-time check of a drawable model's display
// lists, vertex indices and box (on construction and through CheckModel), the per-draw checks with
// a pose and a transform taken from the input, and the transform check itself.
//
// Input layout: a byte of switches (bit 0 skinned pose given, bit 1 "bad" levels in place of
// "all"), 48 bytes of a 3 x 4 matrix (native floats, used as the pose's bones and the transform),
// then the CMDL resource. Nothing may read or write outside it; the text's length is bounded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/foundation/transform.hpp"
#include "engine/graphics/cgfx.hpp"
#include "engine/graphics/model.hpp"
#include "engine/graphics/model_diagnostics.hpp"
#include "engine/graphics/zeth_model.hpp"
#include "tests/engine/graphics_gx/recording_gx.hpp"
#include "tests/fuzz/fuzz_engine_graphics.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::Heap heap;
  constexpr std::size_t kPrefix = 1 + 48;
  if (size < kPrefix) return 0;
  fuzz::QuietStderr quiet;
  const std::uint8_t switches = data[0];
  float bones[4][3][4];
  for (auto& bone : bones) std::memcpy(bone, data + 1, sizeof bone);
  data += kPrefix;
  size -= kPrefix;

  fuzz::ResetGraphics();
  const EDiagnosticsLevel level = (switches & 2) ? EDiagnosticsLevel::Bad : EDiagnosticsLevel::All;
  SetDiagnosticsSwitchesForTest({level, level, 0.0});

  std::unique_ptr<CModel> model = fuzz::BuildModel(data, size);
  if (!model) return 0;
  if (CZethModel* zeth = model->GetZethModel()) {
    NameModelResource(zeth, 0x1234);
    if (switches & 1) NotePose(zeth, bones, 4);
    const SModelCheck check = CheckModel(*zeth);
    if (check.text.size() > 4096) std::abort();
  }
  CTransform4f transform;
  std::memcpy(transform.m, bones[0], sizeof transform.m);
  CGfx::SetModelTransform(transform);
  model->DrawWithFlags(CModelFlags(0, 0, CModelFlags::kNoTextures, CColor()));
  float lengths[3];
  (void)CheckTransform(bones[0], lengths);
  model.reset();
  SetDiagnosticsSwitchesForTest(SDiagnosticsSwitches{});
  recording_gx::Clear();
  return 0;
}

// How tools/run-fuzzers.sh builds this target:
// fuzz-sources: tests/engine/graphics_gx/recording_gx.cpp tests/fuzz/fuzz_engine_stubs.cpp
// fuzz-sources: tests/fuzz/platform_stand_in.cpp
// fuzz-sources: extern/ruvive/lib/os/mtx.cpp
// fuzz-libs: @lib:zk2_engine_graphics @lib:zk2_engine_foundation @lib:zk2_engine_world
// fuzz-libs: @lib:zk2_engine_collision @sdl3-headers
// fuzz-max-len: 16384
