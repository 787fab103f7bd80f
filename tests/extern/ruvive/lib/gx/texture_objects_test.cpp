// GX texture objects without a device (textures come from a creation double): the resolution
// order and its counters, the object map's and palettes' ageing, released objects and palettes,
// static and dynamic palette textures, EFB copies as sources, damaged objects, and the leak
// watcher's windows and line.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gfx/perf_counters.hpp"
#include "gfx/resources.hpp"
#include "gfx/texture_cache.hpp"
#include "gfx/texture_replacement_interim.hpp"
#include "gx/copy_textures.hpp"
#include "gx/main_memory.hpp"
#include "gx/texture_bindings.hpp"
#include "gx/texture_objects.hpp"
#include "kit_config.hpp"
#include "tests/extern/ruvive/lib/kit_test_support.hpp"
#include "processor_test_util.hpp"

namespace {

using namespace gxtest;
namespace gfx = ruvive::gfx;
namespace gx = ruvive::gx;

struct Made {
  uint32_t width, height, mips, format, size;
  bool tlut;
  std::string label;
  std::vector<uint8_t> bytes;
};

gfx::TextureHandle fake_texture(uint32_t w, uint32_t h, uint32_t mips, uint32_t format) {
  auto t = std::make_shared<gfx::TextureRef>();
  t->size = {w, h, 1};
  t->mipCount = mips;
  t->format = WGPUTextureFormat_RGBA8Unorm;
  t->gxFormat = format;
  return t;
}

class GxTextureObjects : public ProcessorTest {
 protected:
  void SetUp() override {
    ProcessorTest::SetUp();
    initialize_gx();
    start_test_frame();
    gx::reset_texture_state();
    gfx::set_replacement_answers({});
    gx::TextureFactory factory;
    factory.newStatic = [this](uint32_t w, uint32_t h, uint32_t mips, uint32_t format, const void* data, uint32_t size,
                               bool tlut, const char* label) {
      const auto* p = static_cast<const uint8_t*>(data);
      made.push_back({w, h, mips, format, size, tlut, label, std::vector<uint8_t>(p, p + size)});
      return fake_texture(w, h, mips, format);
    };
    factory.newDynamic = [this](uint32_t w, uint32_t h, uint32_t format, const char* label) {
      made.push_back({w, h, 1, format, 0, false, label, {}});
      return fake_texture(w, h, 1, format);
    };
    gx::set_texture_factory(factory);
  }
  void TearDown() override {
    gx::set_texture_factory({});
    gfx::set_replacement_answers({});
    gx::reset_texture_state();
    ProcessorTest::TearDown();
  }
  // Binds an object to a map and resolves the maps in `mask`.
  void bind(GXTextureObject& object, uint32_t map = 0) {
    GXBindTextureObject(&object, map);
    flush();
  }
  void resolve(uint32_t mask = 1) {
    gx::ShaderUsage usage{};
    usage.sampledTextures = mask;
    gx::resolve_texture_maps(usage);
  }
  const gfx::TextureHandle& bound(uint32_t map = 0) { return gx::texture_map_binding(map).texture; }
  size_t made_with(const std::string& label) const {
    size_t n = 0;
    for (const Made& m : made) n += m.label == label;
    return n;
  }
  std::vector<gfx::PaletteConversion> conversions() const {
    std::vector<gfx::PaletteConversion> out;
    for (const auto& pass : test_packet().passes) {
      for (const auto& c : pass->palette_conversions) out.push_back(c);
    }
    return out;
  }
  void end_frames(int n) {
    for (int i = 0; i < n; ++i) gx::texture_end_frame();
  }
  std::vector<Made> made;
};

alignas(32) uint8_t g_texels[4][256];

void fill(uint8_t* p, size_t n, uint8_t seed) {
  for (size_t i = 0; i < n; ++i) p[i] = uint8_t(seed + i * 7);
}

TEST_F(GxTextureObjects, ResolutionOrderAndItsCounters) {
  fill(g_texels[0], 256, 1);
  GXTextureObject a;
  GXInitTextureObject(&a, g_texels[0], 8, 8, 6, 0, 0, false);  // RGBA8 8x8: 256 bytes
  bind(a);
  resolve();
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].label, "GX Static Texture");
  EXPECT_EQ(made[0].size, 256u);
  EXPECT_EQ(gx::texture_frame_stats().created, 1u);
  EXPECT_TRUE(gx::has_object_binding(a.objectId));
  const gfx::TextureHandle first = bound();
  EXPECT_EQ(gx::map_texture(0).view.get(), first->sampleView.get());

  // Nothing changed: the binding record stays, no look-up at all.
  resolve();
  EXPECT_EQ(gx::texture_frame_stats().objectHits, 0u);
  // The generation moved: the object map answers, counted in the frame's performance counters
  // too (two maps of the same object: two hits).
  gfx::reset_perf_counters_for_testing();
  gx::bump_texture_generation();
  bind(a, 1);
  resolve(3);
  EXPECT_EQ(gx::texture_frame_stats().objectHits, 2u);
  EXPECT_EQ(bound(), first);
  EXPECT_EQ(bound(1), first);
  gfx::end_perf_frame();
  EXPECT_EQ(gfx::last_perf_frame().events[uint32_t(gfx::PerfEvent::TexHit)], 2u);
  gfx::reset_perf_counters_for_testing();

  // A new object with the same bytes: the content cache answers.
  GXTextureObject b;
  GXInitTextureObject(&b, g_texels[0], 8, 8, 6, 0, 0, false);
  bind(b);
  resolve();
  EXPECT_EQ(gx::texture_frame_stats().cacheHits, 1u);
  EXPECT_EQ(bound(), first);
  EXPECT_EQ(made.size(), 1u);

  // New data for the same object (its change count rises): missed by the object map, then made.
  fill(g_texels[1], 256, 9);
  GXSetTextureObjectData(&b, g_texels[1]);
  bind(b);
  resolve();
  EXPECT_EQ(made.size(), 2u);
  EXPECT_NE(bound(), first);
}

TEST_F(GxTextureObjects, ReplacementAnswersComeBeforeTheContentCache) {
  struct Case {
    const char* name;
    bool byUserData, byImageData, byContent;
  };
  const Case cases[] = {{"user data", true, false, false},
                        {"image data", false, true, false},
                        {"content", false, false, true},
                        {"none", false, false, false}};
  fill(g_texels[2], 256, 3);
  uint64_t key = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gx::reset_texture_state();
    made.clear();
    const gfx::TextureHandle replacement = fake_texture(8, 8, 1, 0x46);
    static int userTag;
    ++key;
    gfx::ReplacementAnswers answers;
    answers.byAddress = [&](const gx::TextureMapState& o) {
      gfx::ReplacementLookup r;
      if ((c.byUserData && o.userData == reinterpret_cast<uintptr_t>(&userTag)) ||
          (c.byImageData && o.imageData == reinterpret_cast<uintptr_t>(g_texels[2]))) {
        r = {replacement, key, true};
      }
      return r;
    };
    answers.contentLookups = c.byContent;
    answers.byContent = [&](const gx::TextureMapState&, const gfx::ReplacementDescriptor& d) {
      gfx::ReplacementLookup r;
      if (d.present && d.width == 8) r = {replacement, key, true};
      return r;
    };
    gfx::set_replacement_answers(answers);
    GXTextureObject o;
    GXInitTextureObject(&o, g_texels[2], 8, 8, 6, 0, 0, false);
    if (c.byUserData) GXSetTextureObjectUserData(&o, &userTag);
    bind(o);
    resolve();
    const bool replaced = c.byUserData || c.byImageData || c.byContent;
    EXPECT_EQ(bound() == replacement, replaced);
    EXPECT_EQ(gx::texture_frame_stats().replacementHits, replaced ? 1u : 0u);
    EXPECT_EQ(made.size(), replaced ? 0u : 1u);
    EXPECT_EQ(gx::texture_object_counts().replacementKeys, replaced ? 1u : 0u);
    if (replaced) {
      // The texture behind the key changed: its objects resolve again.
      gx::forget_replacement_bindings(key);
      EXPECT_FALSE(gx::has_object_binding(o.objectId));
    }
  }
}

TEST_F(GxTextureObjects, ReplacementCounterDropsBindingsButKeepsCachedUploads) {
  fill(g_texels[0], 256, 4);
  GXTextureObject o;
  GXInitTextureObject(&o, g_texels[0], 8, 8, 6, 0, 0, false);
  bind(o);
  resolve();
  gx::bump_replacement_generation();
  resolve();
  EXPECT_EQ(gx::texture_frame_stats().cacheHits, 1u);
  EXPECT_EQ(made.size(), 1u);
}

TEST_F(GxTextureObjects, ObjectsAgeOutAtTheEndOfTheSixHundredthFrame) {
  fill(g_texels[0], 256, 5);
  GXTextureObject o;
  GXInitTextureObject(&o, g_texels[0], 8, 8, 6, 0, 0, false);
  bind(o);
  resolve();  // last use at frame f = 0
  end_frames(600);
  EXPECT_EQ(gx::texture_frame_counter(), 600u);
  EXPECT_TRUE(gx::has_object_binding(o.objectId)) << "still there during frame f + 600";
  end_frames(1);
  EXPECT_FALSE(gx::has_object_binding(o.objectId));
}

TEST_F(GxTextureObjects, AReleasedObjectStillBoundGetsATextureButNoBindingNorUploadRecord) {
  fill(g_texels[3], 256, 6);
  GXTextureObject o;
  GXInitTextureObject(&o, g_texels[3], 8, 8, 6, 0, 0, false);
  bind(o);
  resolve();
  gx::texture_end_frame();
  const uint64_t generation = gx::current_texture_generation();
  GXRuviveReleaseTextureObject(&o);
  flush();
  EXPECT_EQ(gx::current_texture_generation(), generation) << "a release marks nothing dirty";
  EXPECT_FALSE(gx::has_object_binding(o.objectId));
  EXPECT_NE(ps().textureMaps[0].flags & 0x80, 0);
  gx::reset_texture_state();  // forget the cached upload too: the texture is made again
  made.clear();
  resolve();
  ASSERT_EQ(made.size(), 1u);
  EXPECT_NE(bound(), nullptr);
  EXPECT_FALSE(gx::has_object_binding(o.objectId));
  EXPECT_EQ(gx::texture_object_counts().pendingUploads, 0u);
  // Loading the map again clears the mark.
  GXTextureObject again;
  GXInitTextureObject(&again, g_texels[3], 8, 8, 6, 0, 0, false);
  bind(again);
  EXPECT_EQ(ps().textureMaps[0].flags & 0x80, 0);
}

TEST_F(GxTextureObjects, AnObjectMadeAndReleasedInOneFrameIsNotCounted) {
  fill(g_texels[0], 256, 7);
  GXTextureObject o;
  GXInitTextureObject(&o, g_texels[0], 8, 8, 6, 0, 0, false);
  bind(o);
  resolve();
  EXPECT_EQ(gx::texture_object_counts().pendingUploads, 1u);
  GXRuviveReleaseTextureObject(&o);
  flush();
  EXPECT_EQ(gx::texture_object_counts().pendingUploads, 0u);
}

TEST_F(GxTextureObjects, TheGenerationNeverBecomesZero) {
  EXPECT_EQ(gx::current_texture_generation(), 1u);
  gx::set_texture_generation_for_testing(~uint64_t{0});
  gx::bump_texture_generation();
  EXPECT_EQ(gx::current_texture_generation(), 1u) << "the wrap skips 0";
  gx::set_texture_generation_for_testing(~uint64_t{0} - 1);
  gx::bump_texture_generation();
  gx::bump_replacement_generation();
  EXPECT_EQ(gx::current_texture_generation(), 1u);
}

TEST_F(GxTextureObjects, EffectiveFormatOfTextures) {
  EXPECT_EQ(gx::effective_texture_format(nullptr), 6u);
  EXPECT_EQ(gx::effective_texture_format(fake_texture(1, 1, 1, gfx::kNoGxFormat)), 0x46u);
  EXPECT_EQ(gx::effective_texture_format(fake_texture(1, 1, 1, 14)), 14u);
}

// Damaged objects bind an empty texture (the LOD one a clamped chain) and never abort.
TEST_F(GxTextureObjects, DamagedObjectsBindNothingAndNeverAbort) {
  ruvive::testing::LogCapture capture;
  if (ruvive::main_memory_start() == nullptr) {
    ruvive::kit_config().mem1Size = 0x01800000;
    ruvive::allocate_main_memory();
  }
  uint8_t* end = ruvive::main_memory_end();
  alignas(32) static uint8_t indices[64];
  alignas(32) static uint8_t palette[32];
  struct Case {
    const char* name;
    std::function<void(GXTextureObject&, GXPaletteObject&)> make;
    uint32_t expectedMips;  // 0: no texture
  };
  const Case cases[] = {
      {"data below 0x10000",
       [](GXTextureObject& o, GXPaletteObject&) {
         GXInitTextureObject(&o, reinterpret_cast<void*>(uintptr_t{0x8000}), 8, 8, 6, 0, 0, false);
       },
       0},
      {"width 0",
       [](GXTextureObject& o, GXPaletteObject&) {
         GXInitTextureObject(&o, g_texels[0], 8, 8, 6, 0, 0, false);
       },
       0},
      {"format 7", [](GXTextureObject& o, GXPaletteObject&) { GXInitTextureObject(&o, g_texels[0], 8, 8, 7, 0, 0, false); },
       0},
      {"TLUT name 20",
       [](GXTextureObject& o, GXPaletteObject&) {
         GXInitIndexedTextureObject(&o, indices, 8, 8, 9, 0, 0, false, 20);
       },
       0},
      {"TLUT format 3",
       [](GXTextureObject& o, GXPaletteObject& p) {
         GXInitPaletteObject(&p, palette, 3, 16);
         GXBindPaletteObject(&p, 1);
         GXInitIndexedTextureObject(&o, indices, 8, 8, 9, 0, 0, false, 1);
       },
       0},
      {"maxLOD 160 on 8x8",
       [](GXTextureObject& o, GXPaletteObject&) {
         GXInitTextureObject(&o, g_texels[1], 8, 8, 6, 0, 0, true);
         GXSetTextureObjectFilter(&o, 5, 1, 0.0f, 10.0f, 0.0f, false, false, 0);
       },
       4},
      {"chain crossing main memory's end",
       [end](GXTextureObject& o, GXPaletteObject&) { GXInitTextureObject(&o, end - 128, 8, 8, 6, 0, 0, false); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gx::reset_texture_state();
    made.clear();
    GXTextureObject o;
    GXPaletteObject p;
    c.make(o, p);
    bind(o);
    if (std::string(c.name) == "width 0") {
      // The API always sends a size; a damaged record has none anywhere.
      ps().textureMaps[0].width = 0;
      ps().textureMaps[0].image0 = 0xFFFFFFFF;
    }
    resolve();
    if (c.expectedMips == 0) {
      EXPECT_EQ(bound(), nullptr);
      EXPECT_EQ(gx::texture_map_binding(0).format, 6u);
    } else {
      ASSERT_NE(bound(), nullptr);
      ASSERT_EQ(made.size(), 1u);
      EXPECT_EQ(made[0].mips, c.expectedMips);
      EXPECT_EQ(made[0].size, 256u + 64 + 64 + 64) << "whole 4x4 blocks of 8x8, 4x4, 2x2 and 1x1";
    }
  }
  EXPECT_EQ(capture.count("runs past the end of main memory"), 1);
}

// Palettes: the 16-bit entries, big-endian.
struct PaletteCase {
  const char* name;
  uint32_t tlutFormat;
  uint16_t entries[4];
  uint8_t expected[4][4];
};
const PaletteCase kPalettes[] = {
    {"IA8", 0, {0x80FF, 0x4010, 0x0000, 0xFF7F}, {{255, 255, 255, 128}, {16, 16, 16, 64}, {0, 0, 0, 0}, {127, 127, 127, 255}}},
    {"RGB565", 1, {0xF800, 0x07E0, 0x001F, 0xFFFF}, {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}}},
    {"RGB5A3", 2, {0xFC00, 0x83E0, 0x0F0F, 0x7000}, {{255, 0, 0, 255}, {0, 255, 0, 255}, {255, 0, 255, 0}, {0, 0, 0, 255}}},
};

void store_palette(uint8_t* out, const uint16_t (&entries)[4]) {
  for (int i = 0; i < 4; ++i) {
    out[2 * i] = uint8_t(entries[i] >> 8);
    out[2 * i + 1] = uint8_t(entries[i]);
  }
}

// Index images of 8x8 texels cycling 0..3: C4 (8x8 blocks of 4 bits), C8 (8x4 blocks), C14X2
// (4x4 blocks of 16 bits).
std::vector<uint8_t> index_image(uint32_t format) {
  std::vector<uint8_t> out;
  auto index = [](uint32_t x, uint32_t y) { return (x + y) & 3; };
  if (format == 8) {
    for (uint32_t y = 0; y < 8; ++y) {
      for (uint32_t x = 0; x < 8; x += 2) out.push_back(uint8_t(index(x, y) << 4 | index(x + 1, y)));
    }
  } else if (format == 9) {
    for (uint32_t by = 0; by < 8; by += 4) {
      for (uint32_t y = by; y < by + 4; ++y) {
        for (uint32_t x = 0; x < 8; ++x) out.push_back(uint8_t(index(x, y)));
      }
    }
  } else {
    for (uint32_t by = 0; by < 8; by += 4) {
      for (uint32_t bx = 0; bx < 8; bx += 4) {
        for (uint32_t y = by; y < by + 4; ++y) {
          for (uint32_t x = bx; x < bx + 4; ++x) {
            out.push_back(0);
            out.push_back(uint8_t(index(x, y)));
          }
        }
      }
    }
  }
  return out;
}

TEST_F(GxTextureObjects, StaticPaletteTexturesExpandEachIndexFormatThroughEachPaletteFormat) {
  for (uint32_t format : {8u, 9u, 10u}) {
    for (const PaletteCase& c : kPalettes) {
      SCOPED_TRACE(fmt::format("format {} palette {}", format, c.name));
      gx::reset_texture_state();
      made.clear();
      alignas(32) static uint8_t palette[64];
      std::memset(palette, 0, sizeof palette);
      store_palette(palette, c.entries);
      alignas(32) static uint8_t indices[128];
      const std::vector<uint8_t> image = index_image(format);
      std::memcpy(indices, image.data(), image.size());
      GXPaletteObject p;
      GXInitPaletteObject(&p, palette, c.tlutFormat, 16);
      GXBindPaletteObject(&p, 2);
      GXTextureObject o;
      GXInitIndexedTextureObject(&o, indices, 8, 8, format, 0, 0, false, 2);
      bind(o);
      resolve();
      ASSERT_EQ(made.size(), 1u);
      EXPECT_EQ(made[0].label, "GX Static Palette Texture");
      EXPECT_EQ(made[0].format, 0x46u);
      ASSERT_EQ(made[0].bytes.size(), 8u * 8 * 4);
      int wrong = 0;
      for (uint32_t y = 0; y < 8; ++y) {
        for (uint32_t x = 0; x < 8; ++x) {
          const uint8_t* px = &made[0].bytes[(y * 8 + x) * 4];
          wrong += std::memcmp(px, c.expected[(x + y) & 3], 4) != 0;
        }
      }
      EXPECT_EQ(wrong, 0);
      EXPECT_EQ(gx::palette_bound_ids(p.objectId), std::vector<uint32_t>{o.objectId});
    }
  }
}

TEST_F(GxTextureObjects, NewPaletteDataRecoloursAndAnUnchangedPaletteInAnotherSlotKeepsTheBinding) {
  alignas(32) static uint8_t palette[32], other[32];
  store_palette(palette, kPalettes[1].entries);
  store_palette(other, {0x001F, 0xF800, 0x07E0, 0x0000});
  alignas(32) static uint8_t indices[64];
  const std::vector<uint8_t> image = index_image(9);
  std::memcpy(indices, image.data(), image.size());
  GXPaletteObject p;
  GXInitPaletteObject(&p, palette, 1, 4);
  GXBindPaletteObject(&p, 0);
  GXTextureObject o;
  GXInitIndexedTextureObject(&o, indices, 8, 8, 9, 0, 0, false, 0);
  bind(o);
  resolve();
  const gfx::TextureHandle first = bound();
  ASSERT_NE(first, nullptr);
  // The same palette loaded into slot 5 and drawn from there: the binding holds.
  GXBindPaletteObject(&p, 5);
  GXInitIndexedTextureObject(&o, indices, 8, 8, 9, 0, 0, false, 5);
  bind(o);
  resolve();
  EXPECT_EQ(bound(), first);
  // New data: the next draw gets the new colours.
  GXSetPaletteObjectData(&p, other);
  GXBindPaletteObject(&p, 5);
  bind(o);
  resolve();
  ASSERT_NE(bound(), nullptr);
  EXPECT_NE(bound(), first);
  ASSERT_EQ(made.size(), 2u);
  const uint8_t blue[4] = {0, 0, 255, 255};
  EXPECT_EQ(std::memcmp(made[1].bytes.data(), blue, 4), 0);
}

TEST_F(GxTextureObjects, PaletteEdgeCases) {
  alignas(32) static uint8_t palette[32];
  store_palette(palette, kPalettes[0].entries);
  alignas(32) static uint8_t indices[64];
  // A palette of no entries gives no palette texture.
  GXPaletteObject empty;
  GXInitPaletteObject(&empty, palette, 0, 0);
  GXBindPaletteObject(&empty, 3);
  flush();
  EXPECT_EQ(gx::load_palette_texture(ps().tluts[3]), nullptr);
  // One wider than the device takes is cut to its limit.
  {
    alignas(32) static uint8_t wide[64];
    GXPaletteObject w;
    GXInitPaletteObject(&w, wide, 1, 32);
    GXBindPaletteObject(&w, 7);
    flush();
    uint32_t& limit = gfx::shared_resources()->limits.maxTextureDimension2D;
    const uint32_t saved = limit;
    limit = 16;
    made.clear();
    EXPECT_NE(gx::load_palette_texture(ps().tluts[7]), nullptr);
    limit = saved;
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].label, "Loaded TLUT");
    EXPECT_EQ(made[0].width, 16u);
    EXPECT_EQ(made[0].size, 32u);
  }
  // A released palette still loaded marks its slot; objects through it get no binding.
  GXPaletteObject p;
  GXInitPaletteObject(&p, palette, 0, 4);
  GXBindPaletteObject(&p, 4);
  GXTextureObject o;
  GXInitIndexedTextureObject(&o, indices, 8, 8, 9, 0, 0, false, 4);
  bind(o);
  resolve();
  EXPECT_TRUE(gx::has_object_binding(o.objectId));
  const uint64_t generation = gx::current_texture_generation();
  GXRuviveReleasePaletteObject(&p);
  flush();
  EXPECT_NE(gx::current_texture_generation(), generation);
  EXPECT_FALSE(gx::has_object_binding(o.objectId));
  EXPECT_NE(ps().tluts[4].flags & 0x80, 0);
  resolve();
  EXPECT_NE(bound(), nullptr);
  EXPECT_FALSE(gx::has_object_binding(o.objectId));
}

TEST_F(GxTextureObjects, PaletteRecordsAgeOutWithTheirTexture) {
  alignas(32) static uint8_t palette[32];
  store_palette(palette, kPalettes[0].entries);
  GXPaletteObject p;
  GXInitPaletteObject(&p, palette, 0, 4);
  GXBindPaletteObject(&p, 6);
  flush();
  ASSERT_NE(gx::load_palette_texture(ps().tluts[6]), nullptr);  // last use at frame 0
  EXPECT_EQ(gx::texture_object_counts().palettes, 1u);
  end_frames(600);
  EXPECT_EQ(gx::texture_object_counts().palettes, 1u);
  end_frames(1);
  EXPECT_EQ(gx::texture_object_counts().palettes, 0u);
}

class CopySources : public GxTextureObjects {
 protected:
  void copy(void* destination, uint16_t width, uint16_t height) {
    GXSetTextureCopySource(0, 0, width, height);
    GXSetTextureCopyTarget(width, height, 6, 0);
    GXCopyToTexture(destination, 0);
    flush();
  }
};

TEST_F(CopySources, ACopyIsSampledAtItsSizeAndAnotherSizeLoadsFromMemory) {
  alignas(32) static uint8_t destination[64 * 64 * 4];
  copy(destination, 64, 64);
  GXTextureObject o;
  GXInitTextureObject(&o, destination, 64, 64, 6, 0, 0, false);
  bind(o);
  resolve();
  EXPECT_EQ(bound(), gx::latest_copy(reinterpret_cast<uintptr_t>(destination))->texture);
  EXPECT_TRUE(made.empty());
  GXInitTextureObject(&o, destination, 32, 32, 6, 0, 0, false);
  bind(o);
  resolve();
  EXPECT_NE(bound(), gx::latest_copy(reinterpret_cast<uintptr_t>(destination))->texture);
  EXPECT_EQ(made_with("GX Static Texture"), 1u);
}

TEST_F(CopySources, ACopyThroughTwoPalettesInOneFrameRecordsTwoConversions) {
  alignas(32) static uint8_t destination[32 * 32 * 4];
  alignas(32) static uint8_t paletteA[32], paletteB[32];
  store_palette(paletteA, kPalettes[1].entries);
  store_palette(paletteB, kPalettes[2].entries);
  copy(destination, 32, 32);
  GXPaletteObject a, b;
  GXInitPaletteObject(&a, paletteA, 1, 4);
  GXInitPaletteObject(&b, paletteB, 2, 4);
  GXBindPaletteObject(&a, 0);
  GXBindPaletteObject(&b, 1);
  GXTextureObject o0, o1;
  GXInitIndexedTextureObject(&o0, destination, 32, 32, 9, 0, 0, false, 0);
  GXInitIndexedTextureObject(&o1, destination, 32, 32, 9, 0, 0, false, 1);
  bind(o0, 0);
  bind(o1, 1);
  resolve(3);
  const auto recorded = conversions();
  ASSERT_EQ(recorded.size(), 2u);
  EXPECT_EQ(recorded[0].kind, 1) << "FromFloat8 for 8-bit indices";
  EXPECT_NE(recorded[0].textures[1], recorded[1].textures[1]);
  EXPECT_EQ(recorded[0].textures[0], gx::latest_copy(reinterpret_cast<uintptr_t>(destination))->texture);
  EXPECT_EQ(gx::texture_object_counts().conversions, 2u);
  // Unchanged copy and palettes: nothing converts again.
  gx::bump_texture_generation();
  resolve(3);
  EXPECT_EQ(conversions().size(), 2u);
  // A new copy into the same texture converts again.
  copy(destination, 32, 32);
  resolve(3);
  EXPECT_EQ(conversions().size(), 4u);
  // 4-bit indices use FromFloat4.
  GXInitIndexedTextureObject(&o0, destination, 32, 32, 8, 0, 0, false, 0);
  bind(o0, 0);
  resolve(1);
  EXPECT_EQ(conversions().back().kind, 2);
}

TEST_F(CopySources, APaletteWithoutIdUploadsEachTime) {
  alignas(32) static uint8_t destination[32 * 32 * 4];
  alignas(32) static uint8_t palette[32];
  store_palette(palette, kPalettes[1].entries);
  copy(destination, 32, 32);
  GXPaletteObject p;
  GXInitPaletteObject(&p, palette, 1, 4);
  p.objectId = 0;
  GXBindPaletteObject(&p, 0);
  GXTextureObject o;
  GXInitIndexedTextureObject(&o, destination, 32, 32, 9, 0, 0, false, 0);
  bind(o);
  for (int i = 0; i < 3; ++i) {
    gx::bump_texture_generation();
    resolve();
  }
  EXPECT_EQ(made_with("Loaded TLUT"), 3u);
  EXPECT_EQ(conversions().size(), 3u);
}

TEST_F(CopySources, ConversionsAgeAndAreNotHandedOverInTheFrameTheyServed) {
  alignas(32) static uint8_t destination[32 * 32 * 4];
  alignas(32) static uint8_t palette[32];
  store_palette(palette, kPalettes[1].entries);
  copy(destination, 32, 32);
  GXPaletteObject a, b;
  GXInitPaletteObject(&a, palette, 1, 4);
  GXInitPaletteObject(&b, palette, 1, 4);
  GXBindPaletteObject(&a, 0);
  GXBindPaletteObject(&b, 1);
  GXTextureObject o0, o1;
  GXInitIndexedTextureObject(&o0, destination, 32, 32, 9, 0, 0, false, 0);
  GXInitIndexedTextureObject(&o1, destination, 32, 32, 9, 0, 0, false, 1);
  bind(o0, 0);
  resolve(1);
  bind(o1, 1);
  resolve(2);
  EXPECT_EQ(made_with("GX Dynamic Palette Texture"), 2u) << "a conversion used this frame stays with its palette";
  // A frame later, a third palette may take over a conversion the others no longer use.
  end_frames(1);
  GXPaletteObject c;
  GXInitPaletteObject(&c, palette, 1, 4);
  GXBindPaletteObject(&c, 2);
  GXTextureObject o2;
  GXInitIndexedTextureObject(&o2, destination, 32, 32, 9, 0, 0, false, 2);
  bind(o2, 2);
  resolve(4);
  EXPECT_EQ(made_with("GX Dynamic Palette Texture"), 2u);
  // Last used at frame 1: gone at the end of frame 9.
  end_frames(8);
  EXPECT_EQ(gx::texture_object_counts().conversions, 1u);
  end_frames(1);
  EXPECT_EQ(gx::texture_object_counts().conversions, 0u);
}

TEST_F(CopySources, InvalidationTrimmingAndResize) {
  alignas(32) static uint8_t destination[32 * 32 * 4], nothing[16];
  // Nothing at an address: no bump.
  uint64_t generation = gx::current_texture_generation();
  gx::invalidate_texture_data(reinterpret_cast<uintptr_t>(nothing));
  EXPECT_EQ(gx::current_texture_generation(), generation);

  // Five copies of five sizes: three stay plus the current one, the oldest going first.
  const uint64_t address = reinterpret_cast<uintptr_t>(destination);
  for (uint16_t size : {8, 16, 24, 28, 32}) copy(destination, size, size);
  EXPECT_EQ(gx::copy_texture_count(address), 4u);
  EXPECT_EQ(gx::find_copy_texture(address, 32, 32), gx::latest_copy(address)->texture);
  // Drawing the current copy through a palette, then a resize: conversions go, the copy stays.
  alignas(32) static uint8_t palette[32];
  store_palette(palette, kPalettes[1].entries);
  GXPaletteObject p;
  GXInitPaletteObject(&p, palette, 1, 4);
  GXBindPaletteObject(&p, 0);
  GXTextureObject o;
  GXInitIndexedTextureObject(&o, destination, 32, 32, 9, 0, 0, false, 0);
  bind(o);
  resolve();
  EXPECT_EQ(gx::texture_object_counts().conversions, 1u);
  generation = gx::current_texture_generation();
  gx::request_drop_stale_copy_textures();
  EXPECT_GT(gx::current_texture_generation(), generation);
  EXPECT_EQ(gx::texture_object_counts().conversions, 0u);
  ASSERT_NE(gx::latest_copy(address), nullptr);
  EXPECT_EQ(gx::copy_texture_count(address), 1u);
  resolve();
  EXPECT_EQ(conversions().size(), 2u) << "converted again on its next use";

  // Invalidation removes the copy and its conversions and bumps.
  generation = gx::current_texture_generation();
  GXRuviveInvalidateTexData(destination);
  flush();
  EXPECT_GT(gx::current_texture_generation(), generation);
  EXPECT_EQ(gx::latest_copy(address), nullptr);
  EXPECT_EQ(gx::texture_object_counts().conversions, 0u);
}

TEST_F(CopySources, TrimmingKeepsTheCurrentCopy) {
  alignas(32) static uint8_t destination[16];
  const uint64_t address = reinterpret_cast<uintptr_t>(destination);
  for (uint16_t size : {8, 16, 24}) copy(destination, size, size);
  copy(destination, 8, 8);  // the first entry serves again and becomes the current copy
  EXPECT_EQ(gx::copy_texture_count(address), 3u);
  gx::trim_copy_history(address, 1);
  ASSERT_EQ(gx::copy_texture_count(address), 1u);
  EXPECT_NE(gx::find_copy_texture(address, 8, 8), nullptr);
  EXPECT_EQ(gx::find_copy_texture(address, 8, 8), gx::latest_copy(address)->texture);
}

// The leak watcher, fed directly.
class LeakDetector : public GxTextureObjects {
 protected:
  // One window of 300 frames, uploading on the first `uploading` frames.
  void window(int uploading) {
    for (int f = 0; f < 300; ++f) {
      if (f < uploading) {
        gx::TextureMapState o{};
        o.objectId = 1000 + f;
        o.width = 8;
        o.height = 8;
        o.format = 6;
        o.imageData = 0x123400;
        gx::record_new_upload(o, fake_texture(8, 8, 1, 6));  // 256 bytes
      }
      gx::leak_detector_frame();
    }
  }
};

TEST_F(LeakDetector, WarnsAtTheSecondAndFourteenthQualifyingWindow) {
  ruvive::testing::LogCapture capture;
  window(150);
  EXPECT_EQ(gx::leak_report_count(), 0u);
  window(150);
  EXPECT_EQ(gx::leak_report_count(), 1u);
  EXPECT_EQ(capture.count("Possible texture leak: new texture objects with new content were uploaded on 150/300 "
                          "frames for 2 windows in a row (150 uploads, 37 KiB this window). Most uploaded: 8x8 "
                          "format 6 mips 1 (150 uploads, 37 KiB, last data 0x123400). Object cache: 0 entries, 0 "
                          "MiB of distinct textures."),
            1);
  for (int i = 0; i < 11; ++i) window(200);
  EXPECT_EQ(gx::leak_report_count(), 1u);
  window(200);  // streak 14
  EXPECT_EQ(gx::leak_report_count(), 2u);
  // 149 frames reset the streak: two more qualifying windows are needed.
  window(149);
  window(150);
  EXPECT_EQ(gx::leak_report_count(), 2u);
  window(150);
  EXPECT_EQ(gx::leak_report_count(), 3u);
}

}  // namespace
