#include "platform/save_transfer/release_layouts.hpp"

#include <utility>

namespace save_transfer {
namespace {

constexpr uint32_t kWorld2Id = 0x3BFA3EFF;
constexpr uint32_t kLastWorldId = 0xE3B0C703;

const std::vector<uint8_t> kWorld0Layers = {
    3, 6, 14, 6, 5, 5, 4, 7, 4, 4, 9, 12, 6, 5, 4, 6, 5, 5, 6, 5, 17, 5, 4, 4, 6, 5, 4, 4, 4, 2, 6, 6, 6, 2,
    5, 4, 8, 6, 4, 6, 4, 4, 4, 4, 6, 4, 4, 8, 4, 4, 4, 5, 4, 15, 6, 13, 6, 6, 4, 5, 4, 3, 2, 4, 5, 11, 4};
const std::vector<uint8_t> kWorld2Layers = {
    11, 4, 6, 2, 9, 2, 8, 8, 2, 2, 13, 4, 8, 3, 5, 6, 6, 7, 2, 6, 6, 3, 3, 4, 7, 15, 2, 8, 3, 9, 2, 7,
    2, 2, 7, 4, 3, 3, 6, 9, 3, 2, 17, 18, 3, 8, 4, 3, 3, 8, 3, 2, 10, 2, 3, 6, 3, 5, 2, 3, 3, 5, 3};
const std::vector<uint8_t> kWorld3Layers = {
    4, 8, 10, 7, 5, 6, 2, 12, 5, 11, 5, 4, 4, 12, 4, 4, 4, 8, 4, 5, 5, 4, 5, 7, 9, 4, 4, 10, 8, 7, 4, 4, 19, 4, 4,
    4, 4, 4, 4, 4, 6, 13, 4, 5, 2, 4, 3, 2, 3, 2, 4, 4, 4, 4, 11, 8, 5, 6, 11, 7, 8, 2, 3, 2, 2, 4, 2, 4, 4, 4};
const std::vector<uint8_t> kWorld5Layers = {
    3, 7, 7, 2, 5, 4, 5, 6, 8, 4, 11, 5, 5, 5, 4, 5, 2, 6, 16, 5, 4, 2, 9, 2, 4, 8, 10, 4, 10, 7, 5, 5, 5, 4, 4, 5,
    18, 4, 7, 14, 2, 4, 8, 5, 2, 3, 9, 5, 3, 6, 9, 3, 3, 6, 9, 5, 7, 3, 4, 4, 5, 2, 6, 3, 5, 6, 6, 5, 5, 2, 5, 4};
const std::vector<uint8_t> kWorld8Layers = {4, 9, 13, 6, 7, 6, 2, 18, 2, 11, 3, 10};

// Default layer states the conversions may need; other areas default to layer 0 on, the rest off.
uint64_t DefaultMask(uint32_t world_id, size_t area, uint8_t layer_count) {
  const uint64_t above = layer_count >= 64 ? 0 : ~uint64_t(0) << layer_count;
  if (world_id == kWorld2Id && area == 6) return above | 0x25;      // on off on off off on off off (off)
  if (world_id == kLastWorldId && area == 0) return above | 0x0D;   // on off on on off
  return above | 1;
}

WorldLayout World(uint32_t id, uint16_t relays, uint16_t doors, uint16_t unmappable, uint32_t system_flags,
                  std::vector<uint8_t> layers) {
  WorldLayout w{id, relays, doors, unmappable, system_flags, std::move(layers), {}};
  for (size_t a = 0; a < w.layers.size(); ++a) w.default_masks.push_back(DefaultMask(id, a, w.layers[a]));
  return w;
}

std::vector<uint8_t> PalWorld2Layers() {
  std::vector<uint8_t> layers = kWorld2Layers;
  layers[6] = 9;
  return layers;
}

ReleaseLayout MakeUsa() {
  ReleaseLayout l;
  l.code = "HX4E";
  l.signature = 0x44BFC715;
  l.older_signature = 0x37D0412E;
  l.scans = 815;
  l.hints = 44;
  l.extra_bits = 1;
  l.system_flags = 1064;
  l.worlds = {
      World(0x1BAA96C2, 180, 124, 2, 228, kWorld0Layers),
      World(0x233E42BE, 0, 0, 0, 3, {5}),
      World(kWorld2Id, 216, 115, 7, 163, kWorld2Layers),
      World(0x3DFD2249, 138, 154, 2, 228, kWorld3Layers),
      World(0x406ADD7F, 0, 0, 0, 3, {4}),
      World(0x42B935E4, 238, 162, 2, 280, kWorld5Layers),
      World(0x69802220, 0, 0, 0, 1, {4}),
      World(0x7E19ED26, 0, 0, 0, 3, {4}),
      World(0x863FCD72, 22, 20, 3, 146, kWorld8Layers),
      World(0xA50A80CC, 0, 0, 0, 3, {4}),
      World(0xAE171602, 0, 0, 0, 3, {4}),
      World(kLastWorldId, 0, 0, 0, 3, {5}),
  };
  return l;
}

ReleaseLayout MakePal() {
  ReleaseLayout l = MakeUsa();
  l.code = "HX4P";
  l.signature = 0xC13C33F1;
  l.older_signature = 0x467484B3;
  l.scans = 818;
  // The PAL release keeps no system flags of its own; its worlds' shares are carried for symmetry.
  l.system_flags = 0;
  WorldLayout& w2 = l.worlds[2];
  w2 = World(w2.id, w2.relays, w2.doors, w2.unmappable, w2.system_flags, PalWorld2Layers());
  WorldLayout& w6 = l.worlds[6];
  w6 = World(0x7B6EAA68, w6.relays, w6.doors, w6.unmappable, w6.system_flags, w6.layers);
  return l;
}

ReleaseLayout MakeCompilation() {
  ReleaseLayout l;
  l.code = "UJ7E";
  l.signature = 0xFE44ECFE;
  l.scans = 817;
  l.hints = 42;
  l.extra_bits = 1;
  l.system_flags = 1030;
  l.worlds = {
      World(0x1BAA96C2, 181, 124, 2, 220, kWorld0Layers),
      World(0x233E42BE, 0, 0, 0, 3, {5}),
      World(kWorld2Id, 217, 115, 7, 161, PalWorld2Layers()),
      World(0x3DFD2249, 138, 154, 2, 218, kWorld3Layers),
      World(0x406ADD7F, 0, 0, 0, 3, {4}),
      World(0x42B935E4, 238, 162, 2, 270, kWorld5Layers),
      World(0x7E19ED26, 0, 0, 0, 3, {4}),
      World(0x863FCD72, 21, 20, 3, 142, kWorld8Layers),
      World(0xA50A80CC, 0, 0, 0, 3, {4}),
      World(0xAE171602, 0, 0, 0, 3, {4}),
      World(0xDAEA74A3, 0, 0, 0, 1, {4}),
      World(kLastWorldId, 0, 0, 0, 3, {5}),
  };
  return l;
}

}  // namespace

const ReleaseLayout& UsaLayout() {
  static const ReleaseLayout layout = MakeUsa();
  return layout;
}

const ReleaseLayout& PalLayout() {
  static const ReleaseLayout layout = MakePal();
  return layout;
}

const ReleaseLayout& CompilationLayout() {
  static const ReleaseLayout layout = MakeCompilation();
  return layout;
}

uint32_t LayerTotal(const WorldLayout& world) {
  uint32_t total = 0;
  for (const uint8_t count : world.layers) total += count > 0 ? count - 1u : 0u;
  return total;
}

uint32_t WorldRecordBits(const WorldLayout& world) {
  return 75u + 2u * world.Areas() + world.relays + world.doors + world.unmappable + LayerTotal(world);
}

const ReleaseLayout* LayoutForCode(std::string_view code) {
  if (code == "HX4E") return &UsaLayout();
  if (code == "HX4P") return &PalLayout();
  if (code == "UJ7E" || code == "UJ7P") return &CompilationLayout();
  return nullptr;
}

uint32_t SignatureForCode(std::string_view code) {
  if (code == "HX4E") return UsaLayout().signature;
  if (code == "UJ7E" || code == "UJ7P") return CompilationLayout().signature;
  return 0;
}

}  // namespace save_transfer
