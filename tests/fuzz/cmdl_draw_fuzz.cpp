// libFuzzer target for CMDL models built from their bytes and drawn into the recording fake GX:
// every draw entry (all surfaces, opaque, sorted, masked, geometry only, wireframe), skinned models
// through the scratch heap, material sets chosen past the count, set release over frames.
//
// Input layout: blend mode, material set, draw flags (2 bytes, big-endian), a byte of switches
// (bit 0 wireframe, bits 1-2 the geometry-only mode, bit 3 diagnostics on, bits 4-7 a surface
// mask), then the CMDL resource. Nothing may read or write outside it; the fake's calls are cleared
// after each input.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/graphics/cgfx.hpp"
#include "engine/graphics/model.hpp"
#include "engine/graphics/model_diagnostics.hpp"
#include "engine/graphics/zeth_model.hpp"
#include "tests/engine/graphics_gx/recording_gx.hpp"
#include "tests/fuzz/fuzz_engine_graphics.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::Heap heap;
  if (size < 5) return 0;
  fuzz::QuietStderr quiet;
  const CModelFlags flags(data[0], data[1], std::uint16_t(data[2] << 8 | data[3]), CColor(0x80, 0x40, 0x20, 0xC0));
  const std::uint8_t switches = data[4];
  data += 5;
  size -= 5;

  fuzz::ResetGraphics();
  SDiagnosticsSwitches diagnostics;
  if (switches & 8) diagnostics = {EDiagnosticsLevel::All, EDiagnosticsLevel::All, 0.0};
  SetDiagnosticsSwitchesForTest(diagnostics);
  CZethModel::SetWireframe((switches & 1) != 0);

  std::unique_ptr<CModel> model = fuzz::BuildModel(data, size);
  if (!model) return 0;

  model->DrawWithFlags(flags);
  model->DrawOpaque(flags);
  model->DrawSorted(flags);
  model->DrawMasked(std::uint64_t(switches >> 4) * 0x1111111111111111ull, flags);
  model->DrawGeometryOnly((switches >> 1) & 3);
  (void)model->IsOpaque();
  (void)model->Touch(flags.materialSet);
  (void)model->IsMaterialSetLoaded(flags.materialSet);
  recording_gx::Clear();
  UpdateMaterialSetUse();
  UpdateMaterialSetUse();
  UpdateMaterialSetUse();
  if (model->GetZethModel()) (void)CheckModel(*model->GetZethModel());
  model.reset();
  CZethModel::SetWireframe(false);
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
