// GX shader modules on the CPU driver: every branch of the generator compiles in every text
// form, and the dump, the overrides and the draw-id registry behave.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "gfx/gx_shader_module.hpp"
#include "gfx/gx_wgsl.hpp"
#include "gx/gx.hpp"
#include "tests/fixtures/gpu_device.hpp"
#include "tests/fixtures/gx_shader_configs.hpp"
#include "tests/fixtures/temp_folder.hpp"

namespace ruvive::gfx {
namespace {

class GxShaderModuleTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(ruvive::testing::ensure_gpu_device()); }
};

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(GxShaderModuleTest, PbrKindsModesAndFlagsCompile) {
  // Every 11th entry of the kinds-by-variants table (all kinds, all variants, the mode taking
  // turns) in a validation scope, a third of them also in the fetch-texture and storage-clamp
  // forms; the slow tests compile the whole table.
  const auto table = fixtures::pbr_shader_config_table(false);
  for (size_t n = 0; n < table.size(); n += 11) {
    const auto& [name, config] = table[n];
    for (const WgslOptions& options : {WgslOptions{false, false, false}, WgslOptions{true, false, false}, WgslOptions{false, true, false}}) {
      if ((options.fetchTextures || options.storageClamp) && n % 3 != 0) continue;
      const WgslResult r = generate_gx_wgsl(config, options);
      ASSERT_TRUE(r.ok()) << name << ": " << r.error;
      std::string error;
      const auto module = create_validated_shader_module(r.text, name, error);
      ASSERT_TRUE(module) << name << ": " << error << "\n" << r.text;
    }
  }
}

TEST_F(GxShaderModuleTest, PbrKindBlocksCompile) {
  // Every material kind with a block of its own, on all eight maps (screen included), in the
  // HDR scene with fog, with five-vector normals, and the glass kinds without a layer; then the
  // macro normal, wind and the offset map.
  const uint8_t kinds[] = {4, 5, 6, 7, 8, 9, 11, 13, 14, 15, 18, 21, 22, 23, 27, 28, 29, 30, 31, 32, 33, 35, 43, 44, 45};
  std::vector<std::pair<std::string, gx::ShaderConfig>> configs;
  for (uint8_t kind : kinds) {
    gx::ShaderConfig all = fixtures::pbr_shader_config(1, kind, 0xFF);
    configs.emplace_back(fmt::format("kind {} all maps", kind), all);
    all.flags |= gx::kFlagsHdr;
    all.particleFogClass = 4;
    configs.emplace_back(fmt::format("kind {} hdr fog", kind), all);
    configs.emplace_back(fmt::format("kind {} five-vector", kind), fixtures::pbr_shader_config(1, kind, 0x77, 15));
    configs.emplace_back(fmt::format("kind {} unlayered screen", kind), fixtures::pbr_shader_config(1, kind, 0x85));
  }
  configs.emplace_back("macro map 6", fixtures::pbr_shader_config(1, 0, 0x47));
  configs.emplace_back("macro map 7", fixtures::pbr_shader_config(1, 24, 0xFF, 15));
  gx::ShaderConfig wind = fixtures::pbr_shader_config(1, 0, 0x03);
  wind.flags |= gx::kFlagsShadow;
  configs.emplace_back("wind, shadow entry and offset map", wind);
  for (const auto& [name, config] : configs) {
    const WgslResult r = generate_gx_wgsl(config, {});
    ASSERT_TRUE(r.ok()) << name << ": " << r.error;
    std::string error;
    ASSERT_TRUE(create_validated_shader_module(r.text, name, error)) << name << ": " << error << "\n" << r.text;
  }
}

TEST_F(GxShaderModuleTest, EveryConfigurationCompilesInEveryForm) {
  struct Form {
    const char* name;
    WgslOptions options;
    uint8_t dstAlpha;
  };
  std::vector<Form> forms = {
      {"storage", {false, false, false}, 0},
      {"fetch textures", {true, false, false}, 0},
      {"storage clamp", {false, true, false}, 0},
      {"alpha one", {false, false, false}, 1},
  };
  if (has_dual_source_blending) forms.push_back({"dual source", {false, false, false}, 2});
  if (has_immediate_data) forms.push_back({"immediates", {false, false, true}, 0});
  const auto table = fixtures::gx_shader_config_table();
  EXPECT_GE(table.size(), 80u);
  for (const Form& form : forms) {
    for (const auto& [name, config] : table) {
      WgslResult r = generate_gx_wgsl(config, form.options);
      ASSERT_TRUE(r.ok()) << name << ": " << r.error;
      if (form.dstAlpha != 0) {
        // Draw-id and decal texts replace the final return and keep plain blending.
        const bool replaced = name == "draw id" || name == "decal";
        EXPECT_EQ(rewrite_dst_alpha_output(r.text, form.dstAlpha), !replaced) << name;
      }
      std::string error;
      const auto module = create_validated_shader_module(r.text, name, error);
      EXPECT_TRUE(module) << form.name << " / " << name << ": " << error << "\n" << r.text;
    }
  }
}

TEST_F(GxShaderModuleTest, HashesNameVariants) {
  const gx::ShaderConfig c = fixtures::textured_shader_config();
  const uint64_t h = shader_config_hash(c);
  EXPECT_EQ(h, shader_config_hash(c));
  EXPECT_NE(shader_variant_hash(h, 1), h);
  EXPECT_NE(shader_variant_hash(h, 1), shader_variant_hash(h, 2));
  uint8_t mode = 1;
  EXPECT_TRUE(create_gx_shader_module(c, mode));
  EXPECT_EQ(mode, 1);
  gx::ShaderConfig id = c;
  id.flags = gx::kFlagsDrawId;
  mode = 1;  // the draw-id text has no final return to rewrite
  EXPECT_TRUE(create_gx_shader_module(id, mode));
  EXPECT_EQ(mode, 0);
  gx::ShaderConfig bad = c;
  bad.tevStages[0].colorOut = 4;
  mode = 0;
  EXPECT_FALSE(create_gx_shader_module(bad, mode));
}

TEST_F(GxShaderModuleTest, DumpAndOverride) {
  fixtures::TempFolder dump;
  fixtures::TempFolder over;
  set_wgsl_dump_dir(dump.path().c_str());
  set_wgsl_override_dir(over.path().c_str());
  gx::ShaderConfig c = fixtures::textured_shader_config();
  c.vertexSize = 77;  // a configuration no other test compiles
  const uint64_t h = shader_config_hash(c);
  const auto file = std::filesystem::path(dump.path()) / fmt::format("{:016x}.wgsl", h);
  uint8_t mode = 0;
  ASSERT_TRUE(create_gx_shader_module(c, mode));
  ASSERT_TRUE(create_gx_shader_module(c, mode));
  const std::string dumped = read_file(file);
  EXPECT_TRUE(dumped.starts_with(fmt::format("// hash {:016x}\n// pbr 0 (off)", h)));
  EXPECT_NE(dumped.find("// stage 0: texCoord 0 texMap 0 channel 4\n\n"), std::string::npos);
  const std::string index = read_file(std::filesystem::path(dump.path()) / "index.tsv");
  // Shaders remembered earlier in the process are written when the folder is set; this one once.
  const std::string line = fmt::format("{:016x}\tgx\tpbrKind=0 volFog=0 tev=1 drawId=0\n", h);
  EXPECT_TRUE(index.ends_with(line)) << index;
  EXPECT_EQ(index.find(line), index.size() - line.size());

  // A new dump folder receives every shader seen so far.
  fixtures::TempFolder again;
  EXPECT_GE(set_wgsl_dump_dir(again.path().c_str()), 1u);
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(again.path()) / fmt::format("{:016x}.wgsl", h)));
  EXPECT_EQ(set_wgsl_dump_dir(nullptr), 0u);

  // An override with a WGSL error is refused; a good one is used.
  EXPECT_FALSE(has_wgsl_override(h));
  {
    std::ofstream(std::filesystem::path(over.path()) / fmt::format("{:016x}.wgsl", h)) << "fn broken( {";
  }
  EXPECT_TRUE(has_wgsl_override(h));
  std::string error;
  EXPECT_FALSE(create_validated_shader_module("fn broken( {", "broken", error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(create_gx_shader_module(c, mode));  // the generated module
  const std::string source = generate_gx_wgsl(c).text;
  {
    std::ofstream(std::filesystem::path(over.path()) / fmt::format("{:016x}.wgsl", h)) << source;
  }
  EXPECT_TRUE(create_gx_shader_module(c, mode));
  set_wgsl_override_dir(nullptr);
  EXPECT_FALSE(has_wgsl_override(h));
}

TEST(DrawShaderRegistryTest, IdsSharingLowBitsShareAnEntry) {
  const gx::ShaderConfig a = fixtures::textured_shader_config();
  const gx::ShaderConfig b = fixtures::base_shader_config();
  set_draw_shader_tracking(false);
  record_draw_shader(7, a);
  EXPECT_EQ(find_draw_shader(7), 0u);
  set_draw_shader_tracking(true);
  record_draw_shader(0, a);
  EXPECT_EQ(find_draw_shader(0), 0u);
  record_draw_shader(5, a);
  EXPECT_EQ(find_draw_shader(5), shader_config_hash(a));
  record_draw_shader(65541, b);
  EXPECT_EQ(find_draw_shader(5), 0u);
  EXPECT_EQ(find_draw_shader(65541), shader_config_hash(b));
  ASSERT_NE(draw_shader_entry(5), nullptr);
  EXPECT_EQ(draw_shader_entry(5)->drawId, 65541u);
  // The GX entry point answers only for the label its slot holds.
  EXPECT_EQ(GXRuviveGetDrawLabelEntry(5), nullptr);
  record_draw_shader(9, a);
  const auto* entry = static_cast<const DrawShaderEntry*>(GXRuviveGetDrawLabelEntry(9));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->hash, shader_config_hash(a));
  set_draw_shader_tracking(false);
}

}  // namespace
}  // namespace ruvive::gfx
