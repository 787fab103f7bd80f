// libFuzzer target for CMDL bytes built into a model and drawn: the model is constructed (its own
// checks first), its drawable model checked by the draw diagnostics, and it is drawn with several
// flag sets (blend modes, depth-only, the single-stage and wireframe paths) and with its material
// sets touched, into a GX that only records the calls.
//
// Input layout: one byte of draw variant bits, then the CMDL resource itself. Nothing may read or
// write outside the model's bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/foundation/resource_loader.hpp"
#include "engine/graphics/cgfx.hpp"
#include "engine/graphics/gx_cache.hpp"
#include "engine/graphics/model.hpp"
#include "engine/graphics/model_diagnostics.hpp"
#include "engine/graphics/zeth_model.hpp"
#include "tests/engine/graphics_gx/recording_gx.hpp"
#include "tests/fixtures/game_heap.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fixtures::GameHeap heap{std::size_t{32} << 20};
  static const bool ready = [] {
    CGfx::ResetForTest();
    CGxCache::ResetAllState();
    SDiagnosticsSwitches on;
    on.draw = EDiagnosticsLevel::All;
    on.bounds = EDiagnosticsLevel::All;
    SetDiagnosticsSwitchesForTest(on);
    return true;
  }();
  (void)ready;
  if (size < 1) return 0;
  recording_gx::Clear();
  const std::uint8_t variant = data[0];
  const std::uint32_t bytes = std::uint32_t(size - 1);
  // The model owns its buffer from here on.
  std::uint8_t* buffer = AllocResourceBuffer(bytes);
  if (!buffer) return 0;
  if (bytes) std::memcpy(buffer, data + 1, bytes);
  SetModelBuildContext(0x00C0FFEE, -1, -1);
  CModel model(buffer, bytes, nullptr);
  SetModelBuildContext(0xFFFFFFFF, -1, -1);
  if (CZethModel* zeth = model.GetZethModel()) (void)CheckModel(*zeth);
  const CModelFlags flags[] = {
      CModelFlags(0, 0, 0x3, CColor::White()),
      CModelFlags(std::uint8_t(5 + (variant & 3)), std::uint8_t(variant >> 2 & 3), 0x1, CColor(0x80, 0x40, 0x20, 0x80)),
      CModelFlags(0, 0, std::uint16_t(0x1 | 0x2 | 0x20), CColor::White()),
      CModelFlags(1, 0, std::uint16_t(variant << 4), CColor::Black()),
  };
  CZethModel::SetWireframe((variant & 0x80) != 0);
  for (const CModelFlags& f : flags) model.DrawWithFlags(f);
  (void)model.Touch(variant & 7);
  CZethModel::SetWireframe(false);
  return 0;
}

// How tools/run-fuzzers.sh builds this target (the engine's graphics over the recording GX):
// fuzz-sources: tests/engine/graphics_gx/recording_gx.cpp tests/fixtures/game_heap.cpp
// fuzz-sources: engine/graphics/*.cpp engine/world/*.cpp engine/collision/*.cpp
// fuzz-sources: engine/foundation/*.cpp
// fuzz-libs: @sdl3-headers -lfmt
// fuzz-max-len: 16384
