#include "gx/processor_state.hpp"

#include <cstring>

namespace ruvive::gx {

ProcessorState g_processorState;
uint32_t pbrResourceChanges = 0;

namespace {

void reset_texture_map(TextureMapState& map) {
  map = TextureMapState{};
  map.image0 = 0xFFFFFFFF;
  map.format = -1;
}

void set4(float (&v)[4], float a, float b, float c, float d) {
  v[0] = a;
  v[1] = b;
  v[2] = c;
  v[3] = d;
}

struct StartUpDefaults {
  StartUpDefaults() { reset_processor_state(g_processorState); }
} g_defaults;

}  // namespace

void reset_processor_state(ProcessorState& s) {
  std::memset(&s, 0, sizeof s);
  s.fogB = 0.5f;
  s.cullMode = 2;
  s.blendSrcFactor = 4;
  s.blendDstFactor = 5;
  s.depthFunc = 3;
  set4(s.clearColor, 0, 0, 0, 1);
  s.clearDepth = 0xFFFFFF;
  s.alphaCompare.comp0 = 7;
  s.alphaCompare.comp1 = 7;
  for (ColorChannelConfig& c : s.channelConfigs) c.attnFn = 2;
  for (TevStage& t : s.tevStages) {
    for (uint32_t& v : t.colorInputs) v = 15;
    for (uint32_t& v : t.alphaInputs) v = 7;
    t.colorOp.clamp = 1;
    t.alphaOp.clamp = 1;
    t.texCoord = 255;
    t.texMap = 255;
    t.channel = 255;
  }
  for (TextureMapState& m : s.textureMaps) reset_texture_map(m);
  for (TexGenState& g : s.texGens) {
    g.type = 1;
    g.source = 21;
    g.matrix = 60;
    g.postMatrix = 125;
  }
  constexpr TevSwapTable kSwaps[4] = {{0, 1, 2, 3}, {0, 0, 0, 3}, {1, 1, 1, 3}, {2, 2, 2, 3}};
  for (int i = 0; i < 4; ++i) s.swapTables[i] = kSwaps[i];
  for (AttributeArray& a : s.arrays) a.littleEndian = 1;
  s.depthTest = 1;
  s.depthUpdate = 1;
  s.colorUpdate = 1;
  s.alphaUpdate = 1;
  s.drawIdentity.index = -1;
  set4(s.pbrMaterial[0], 1, 1, 1, 0);
  set4(s.pbrMaterial[3], 1, 0, 1, 0);
  set4(s.pbrMaterial[5], 0, 1, 0, 0);
  s.pbrLightmapTexCoord = 255;
  set4(s.pbrLightSkipFactors, 1, 1, 1, 0);
  set4(s.pbrLightScale, 1, 1, 0, 0);
  set4(s.pbrModel[0], 1, 1, 1, 1);
  set4(s.pbrModel[1], 0, 0, 0, 1);
  set4(s.pbrModel[2], 1, 0, 0, 0);
  s.shadowCasterLayer = -1;
  reset_texture_map(s.shell.savedMaps[0]);
  reset_texture_map(s.shell.savedMaps[1]);
  s.gxViewport = s.viewport = Viewport{0, 0, 640, 480, 0, 1};
  s.gxScissor = s.scissor = Scissor{0, 0, 640, 480};
  s.cachedVertexSizeFormat = 8;
  s.dirty = DirtyAll;
  s.bpRegisters[0xFE] = 0xFFFFFF;
}

}  // namespace ruvive::gx
