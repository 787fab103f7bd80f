// Textures built by the resource factory from a fixture pak, against the recording fake GX.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/foundation/object_pool.hpp"
#include "engine/foundation/res_factory.hpp"
#include "engine/foundation/resource_loader.hpp"
#include "engine/graphics/texture.hpp"
#include "platform/crash_handler.hpp"
#include "recording_gx.hpp"
#include "tests/fixtures/engine_boot.hpp"
#include "tests/fixtures/game_heap.hpp"
#include "tests/fixtures/pak_writer.hpp"
#include "tests/fixtures/txtr_writer.hpp"

namespace {

using fixtures::fourcc;
using recording_gx::Count;
using recording_gx::Named;
using Bytes = std::vector<std::uint8_t>;

fixtures::TxtrImage Image(std::uint32_t format, std::uint16_t w, std::uint16_t h, std::uint32_t mips = 1) {
  fixtures::TxtrImage image;
  image.format = format;
  image.width = w;
  image.height = h;
  image.mip_count = mips;
  if (format == 4) image.palette_width = 16;
  if (format == 5) image.palette_width = 256;
  if (format == 6) image.palette_width = 512;
  return image;
}

// Ids 0x100 + format: one 8 x 8 texture of each of the eleven formats; then the special ones.
constexpr std::uint32_t kRgb256 = 0x200, kI4Mips = 0x201, kOdd = 0x202, kC8 = 0x203, kMips8 = 0x204;

fixtures::DiscLayout Disc() {
  fixtures::PakLayout layout;
  for (std::uint32_t format = 0; format <= 10; ++format) {
    layout.resources.push_back({fourcc("TXTR"), 0x100 + format, fixtures::write_txtr(Image(format, 8, 8))});
  }
  layout.resources.push_back({fourcc("TXTR"), kRgb256, fixtures::write_txtr(Image(7, 256, 256))});
  layout.resources.push_back({fourcc("TXTR"), kI4Mips, fixtures::write_txtr(Image(0, 64, 32, 3))});
  layout.resources.push_back({fourcc("TXTR"), kOdd, fixtures::write_txtr(Image(7, 6, 6))});
  layout.resources.push_back({fourcc("TXTR"), kC8, fixtures::write_txtr(Image(5, 8, 8))});
  fixtures::PakResource compressed{fourcc("TXTR"), kMips8, fixtures::write_txtr(Image(0, 8, 8, 3))};
  compressed.compress = true;
  layout.resources.push_back(compressed);
  fixtures::DiscLayout disc;
  disc.files.push_back({"/Tex.pak", fixtures::write_pak(layout).bytes});
  return disc;
}

fixtures::EngineBootOptions WithTex() {
  fixtures::EngineBootOptions o;
  o.startupPaks = false;
  o.paks = {"Tex"};
  return o;
}

class TextureTest : public ::testing::Test {
 protected:
  TextureTest() : boot(Disc(), WithTex()) {}
  void SetUp() override {
    ASSERT_TRUE(boot.ok()) << boot.error();
    for (std::uint32_t slot = 0; slot < 8; ++slot) InvalidateTextureSlot(slot);
    recording_gx::Clear();
  }
  CTexture* Load(std::uint32_t id) {
    tokens.push_back(boot.pool().GetObj({fourcc("TXTR"), id}));
    tokens.back().Lock();
    return tokens.back().GetObjAs<CTexture>();
  }
  fixtures::EngineBoot boot;
  std::vector<CToken> tokens;
};

TEST_F(TextureTest, ElevenFormatsReadTheirTexels) {
  static const std::uint32_t kGx[11] = {0, 1, 2, 3, 8, 9, 10, 4, 5, 6, 14};
  for (std::uint32_t format = 0; format <= 10; ++format) {
    SCOPED_TRACE(format);
    recording_gx::Clear();
    CTexture* t = Load(0x100 + format);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Format(), std::int32_t(format));
    EXPECT_EQ(t->BitsPerTexel(), fixtures::txtr_bits(format));
    const Bytes file = fixtures::write_txtr(Image(format, 8, 8));
    const std::uint64_t texels = fixtures::txtr_texel_bytes(format, 8, 8, 1);
    ASSERT_GE(t->DataSize(), texels);
    EXPECT_EQ(std::memcmp(t->PeekData(), file.data() + file.size() - texels, texels), 0);
    const bool indexed = format >= 4 && format <= 6;
    const auto init = Named(indexed ? "GXInitIndexedTextureObject" : "GXInitTextureObject");
    ASSERT_EQ(init.size(), 1u);
    EXPECT_EQ(init[0].args[3], kGx[format]);
    EXPECT_EQ(t->Palette() != nullptr, indexed);
  }
  CTexture* big = Load(kRgb256);
  EXPECT_EQ(big->DataSize(), 131072u);
  EXPECT_EQ(Named("GXSetTextureObjectFilter").back().args, (std::vector<double>{1, 1, 0, 0, 0, 0, 0, 0}));
}

TEST_F(TextureTest, MipLevelsAndTheTwoOffsetRules) {
  CTexture* t = Load(kI4Mips);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->MipCount(), 3);
  const Bytes file = fixtures::write_txtr(Image(0, 64, 32, 3));
  ASSERT_EQ(fixtures::txtr_texel_bytes(0, 64, 32, 3), 1024u + 256u + 64u);
  EXPECT_EQ(std::memcmp(t->PeekData(), file.data() + 12, 1344), 0);
  EXPECT_EQ(Named("GXSetTextureObjectFilter").back().args, (std::vector<double>{5, 1, 0, 2, 0, 0, 0, 2}));
  // 8 x 8 I4 with three levels (from a compressed body): the plain offset sums w x h x bits / 8,
  // the bound level's offset rounds each level to 4 x 4 texels and 32 bytes.
  CTexture* small = Load(kMips8);
  ASSERT_NE(small, nullptr);
  const auto* base = static_cast<const std::uint8_t*>(small->PeekData());
  EXPECT_EQ(static_cast<std::uint8_t*>(small->GetMipData(2)) - base, 32 + 8);
  recording_gx::Clear();
  small->BindMipLevelToSlot(2, 3, 0);
  const auto init = Named("GXInitTextureObject");
  ASSERT_EQ(init.size(), 1u);
  EXPECT_EQ(std::uintptr_t(init[0].args[0]) - reinterpret_cast<std::uintptr_t>(base), 64u);
  EXPECT_EQ(init[0].args[1], 2);
}

TEST_F(TextureTest, OneBindPerSlotAndWrap) {
  CTexture* t = Load(kRgb256);
  recording_gx::Clear();
  t->BindToSlot(0, 1);
  t->BindToSlot(0, 1);
  EXPECT_EQ(Count("GXBindTextureObject"), 1u);
  EXPECT_EQ(Count("GXSetTextureObjectData"), 1u);
  t->BindToSlot(0, 0);
  EXPECT_EQ(Count("GXBindTextureObject"), 2u);
  EXPECT_EQ(Named("GXSetTextureObjectWrap")[0].args, (std::vector<double>{0, 0}));
  EXPECT_EQ(Count("GXSetTextureObjectData"), 1u);  // no longer dirty
  InvalidateTextureSlot(0);
  t->BindToSlot(0, 0);
  EXPECT_EQ(Count("GXBindTextureObject"), 3u);
}

TEST_F(TextureTest, NonPowerOfTwoIsClampedForGood) {
  CTexture* t = Load(kOdd);
  EXPECT_EQ(t->WrapMode(), 0u);
  EXPECT_EQ(Named("GXInitTextureObject").back().args[4], 0);
  t->BindToSlot(1, 1);
  EXPECT_EQ(Count("GXSetTextureObjectWrap"), 0u);
  EXPECT_EQ(t->WrapMode(), 0u);
}

TEST_F(TextureTest, IndexedTexturesStayDirtyAndLoadTheirPalette) {
  CTexture* t = Load(kC8);
  ASSERT_NE(t->Palette(), nullptr);
  EXPECT_EQ(t->Palette()->EntryCount(), 256u);
  recording_gx::Clear();
  t->BindToSlot(0, 1);
  t->BindToSlot(1, 1);
  EXPECT_EQ(Count("GXBindPaletteObject"), 2u);
  EXPECT_EQ(Count("GXSetTextureObjectData"), 2u);
  EXPECT_TRUE(t->Flags() & CTexture::kDirty);
}

TEST_F(TextureTest, TexelMemoryIsAnnouncedBeforeItGoes) {
  auto texture = std::make_unique<CTexture>(7, 16, 16, 1);
  const void* data = texture->PeekData();
  texture->BindToSlot(2, 1);
  recording_gx::Clear();
  texture.reset();
  const auto gone = Named("GXRuviveInvalidateTexData");
  ASSERT_EQ(gone.size(), 1u);
  EXPECT_EQ(std::uintptr_t(gone[0].args[0]), reinterpret_cast<std::uintptr_t>(data));
}

TEST_F(TextureTest, FreeThenReloadFromThePak) {
  CTexture* t = Load(kI4Mips);
  const Bytes before(static_cast<const std::uint8_t*>(t->PeekData()),
                     static_cast<const std::uint8_t*>(t->PeekData()) + 1344);
  t->BindToSlot(0, 1);
  const std::uint32_t crumbs = CrumbCount();
  recording_gx::Clear();
  t->FreeData(kI4Mips);
  t->FreeData(kI4Mips);
  EXPECT_EQ(CrumbCount() - crumbs, 1u);
  EXPECT_EQ(recording_gx::Names().front(), "GXWaitDrawDone");
  EXPECT_EQ(Named("GXBindTextureObject").size(), 1u);  // the slot that held it is rebound
  EXPECT_EQ(t->GetResidency(), CTexture::kFreed);
  EXPECT_EQ(t->PeekData(), nullptr);
  ASSERT_TRUE(boot.PumpUntil([&] { return t->ReloadFreedData(boot.loader()); }));
  EXPECT_EQ(t->GetResidency(), CTexture::kInMainMemory);
  EXPECT_EQ(Bytes(static_cast<const std::uint8_t*>(t->PeekData()), static_cast<const std::uint8_t*>(t->PeekData()) + 1344),
            before);
}

TEST_F(TextureTest, StagedOutToAramAndBack) {
  CTexture* t = Load(kRgb256);
  const Bytes before(static_cast<const std::uint8_t*>(t->PeekData()),
                     static_cast<const std::uint8_t*>(t->PeekData()) + 4096);
  t->MoveDataToARAM();
  EXPECT_EQ(t->GetResidency(), CTexture::kInMainMemory);  // pinned
  t->Unpin();
  SetTextureFrameStamp(10);
  t->MoveDataToARAM();
  ASSERT_TRUE(boot.PumpUntil([&] { return t->GetResidency() == CTexture::kInARAM; }));
  EXPECT_FALSE(t->Flags() & CTexture::kResident);
  recording_gx::Clear();
  t->BindToSlot(0, 1);  // waits for the data to come back
  EXPECT_EQ(t->GetResidency(), CTexture::kInMainMemory);
  EXPECT_EQ(Count("GXBindTextureObject"), 1u);
  EXPECT_EQ(Bytes(static_cast<const std::uint8_t*>(t->PeekData()), static_cast<const std::uint8_t*>(t->PeekData()) + 4096),
            before);
  SetTextureFrameStamp(0);
}

TEST(TextureBadInput, BadHeadersGiveEmptyTextures) {
  fixtures::GameHeap heap(std::size_t{8} << 20);
  struct Case {
    const char* what;
    fixtures::TxtrImage image;
    std::size_t cut;  // bytes kept of the written resource; 0 keeps all
  };
  fixtures::TxtrImage paletteOverrun = Image(5, 8, 8);
  paletteOverrun.palette_width = 256;
  paletteOverrun.palette_height = 200;  // 51,200 entries, of which the resource holds 256
  fixtures::TxtrImage huge = Image(9, 65535, 65535);
  huge.texels = Bytes(64, 1);
  fixtures::TxtrImage zero = Image(7, 0, 16);
  zero.texels = Bytes(64, 1);
  fixtures::TxtrImage forty = Image(7, 64, 64, 40);
  forty.texels = Bytes(64, 1);
  fixtures::TxtrImage eleven = Image(11, 8, 8);
  eleven.texels = Bytes(64, 1);
  const Case cases[] = {
      {"format 11", eleven, 0},
      {"mip count 40", forty, 0},
      {"mip count 32 on a 1x1", Image(7, 1, 1, 32), 0},
      {"palette past the data", paletteOverrun, 12 + 8 + 512},
      {"zero width", zero, 0},
      {"huge dimensions", huge, 0},
      {"texels cut short", Image(7, 16, 16), 100},
      {"header only", Image(7, 16, 16), 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = fixtures::write_txtr(c.image);
    if (c.cut) bytes.resize(c.cut);
    testing::internal::CaptureStderr();
    CInputStream in(bytes.data(), std::uint32_t(bytes.size()));
    CTexture texture(in, 0x1234);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(texture.IsEmpty());
    EXPECT_EQ(texture.DataSize(), 0u);
    EXPECT_EQ(texture.PeekData(), nullptr);
    EXPECT_EQ(err.rfind("[res] TXTR 00001234: ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    recording_gx::Clear();
    texture.BindToSlot(0, 1);
    EXPECT_EQ(Count("GXBindTextureObject"), 0u);
  }
}

}  // namespace
