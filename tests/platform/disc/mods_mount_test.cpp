#include "platform/disc/mods_mount.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "dvd/dvd.hpp"
#include "engine/foundation/disc_pak_listing.hpp"
#include "tests/fixtures/disc_image_writer.hpp"
#include "tests/fixtures/pak_writer.hpp"
#include "platform/console/console_queue_interim.hpp"
#include "platform/savestate/savestate_interim.hpp"
#include "platform/textures/texture_settings_interim.hpp"
#include "tests/fixtures/temp_folder.hpp"

namespace fs = std::filesystem;
using fixtures::Bytes;
using fixtures::fourcc;

namespace {

constexpr std::uint32_t kTxtr = fourcc("TXTR");
constexpr std::uint32_t kCmdl = fourcc("CMDL");

Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

fixtures::BuiltPak Pak(std::vector<fixtures::PakResource> resources) {
  fixtures::PakLayout l;
  l.resources = std::move(resources);
  return fixtures::write_pak(l);
}

// Reads a whole disc file through the DVD emulation; empty when it does not open.
Bytes ReadDisc(const std::string& path) {
  DVDFileRecord r;
  if (!DVDOpen(path.c_str(), &r)) return {};
  Bytes out(r.fileLength);
  const int32_t n = out.empty() ? 0 : DVDReadSync(&r, out.data(), int32_t(out.size()), 0);
  DVDCloseFile(&r);
  out.resize(n < 0 ? 0 : std::size_t(n));
  return out;
}

// The record of a tag in a pak's bytes: {size, offset}, or {0, 0} when not listed.
std::pair<std::uint32_t, std::uint32_t> Record(const Bytes& pak, std::uint32_t type, std::uint32_t id) {
  const std::uint32_t named = fixtures::read_be32(pak.data() + 8);
  std::size_t pos = 12;
  for (std::uint32_t i = 0; i < named; ++i) pos += 12 + fixtures::read_be32(pak.data() + pos + 8);
  const std::uint32_t count = fixtures::read_be32(pak.data() + pos);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* rec = pak.data() + pos + 4 + 20 * i;
    if (fixtures::read_be32(rec + 4) == type && fixtures::read_be32(rec + 8) == id)
      return {fixtures::read_be32(rec + 12), fixtures::read_be32(rec + 16)};
  }
  return {0, 0};
}

class ModsMount : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("ZK2_MODS");
    ResetModsForTest();
    area1 = Pak({{kTxtr, 0x1A2B3C4D, B("disc texture one")}, {kCmdl, 7, B("model")}});
    area2 = Pak({{kTxtr, 0x1A2B3C4D, B("disc texture two")}});
    modArea2 = Pak({{kCmdl, 9, B("mod model")}, {kTxtr, 0x1A2B3C4D, B("mod A texture")}});
    fixtures::DiscLayout layout;
    layout.files = {{"/Audio/x.dsp", B("disc x")},
                    {"/Worlds/Area1.pak", area1.bytes},
                    {"/Worlds/Area2.PAK", area2.bytes},
                    {"/Worlds/Area2.pak.bak", B("not a pak")},
                    {"/Video/Old.thp", B("old movie")}};
    const auto disc = fixtures::build_disc(layout);
    ASSERT_TRUE(fixtures::write_file(user.path() + "disc.iso", disc.image));
    ASSERT_TRUE(ruvive_dvd_mount((user.path() + "disc.iso").c_str()));
  }
  void TearDown() override {
    ResetModsForTest();
    ruvive_dvd_unmount();
  }
  std::string Mod(const std::string& relative, const std::string& bytes) {
    return user.write("mods/" + relative, bytes);
  }
  std::string UserFolder() const { return user.path().substr(0, user.path().size() - 1); }

  fixtures::TempFolder user;
  fixtures::BuiltPak area1, area2, modArea2;
};

TEST_F(ModsMount, DiscPakListingLowersPathsAndSkipsOtherNames) {
  const auto paks = ListDiscPaks(false);
  ASSERT_EQ(paks.size(), 2u);
  EXPECT_EQ(paks[0].path, "/worlds/area1.pak");
  EXPECT_EQ(paks[1].path, "/worlds/area2.pak");
  EXPECT_EQ(paks[0].entry, DVDPathToEntry("/Worlds/Area1.pak"));
}

TEST_F(ModsMount, LaterModsWinAndTheTableSaysWhat) {
  Mod("A/Audio/x.dsp", "from A");
  Mod("A/Worlds/Area2.pak", std::string(modArea2.bytes.begin(), modArea2.bytes.end()));
  Mod("A/00000055.TXTR", "");
  Mod("B/Audio/x.dsp", "from B");
  Mod("B/textures/1a2b3c4d.txtr", "12345");
  Mod("B/DEADBEEF.TXTR", "nowhere");
  Mod("B/Video/New.thp", "new movie");
  Mod("B/Extra/new.bin", "?");
  Mod("B/readme.TXT", "");
  Mod("B/LICENSE", "");
  Mod("B/.secret/Audio/x.dsp", "hidden file");
  Mod("a/Audio/x.dsp", "from a");
  Mod(".hidden/Audio/x.dsp", "hidden mod");
  Mod("z/Audio/x.dsp", "from disabled z");
  fs::create_symlink(user.path() + "mods/A", user.path() + "mods/zz-link");
  fs::create_symlink(user.path() + "mods/a/Audio/x.dsp", user.path() + "mods/B/Video/Old.thp");
  SetDisabledModsSetting("/z//nosuchmod");

  MountMods(UserFolder());
  const auto& t = ModsTable();
  EXPECT_EQ(t.folder, UserFolder() + "/mods");
  EXPECT_TRUE(t.enabled);
  ASSERT_EQ(t.mods.size(), 4u);
  struct Want { const char* name; bool loaded; std::uint32_t files, resources; };
  const Want want[] = {{"A", true, 1, 0}, {"B", true, 1, 1}, {"a", true, 1, 0}, {"z", false, 0, 0}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(t.mods[i].name, want[i].name);
    EXPECT_EQ(t.mods[i].loaded, want[i].loaded) << want[i].name;
    EXPECT_EQ(t.mods[i].files, want[i].files) << want[i].name;
    EXPECT_EQ(t.mods[i].resources, want[i].resources) << want[i].name;
  }
  EXPECT_EQ(t.servedCount, 4u);
  EXPECT_EQ(t.messages, (std::vector<std::string>{"A: 00000055.TXTR is empty; ignored",
                                                  "B: Extra/new.bin is not a disc file; ignored",
                                                  "B: DEADBEEF.TXTR is in no PAK; ignored"}));

  EXPECT_EQ(ReadDisc("/audio/X.DSP"), B("from a"));
  EXPECT_EQ(ReadDisc("/Video/New.thp"), B("new movie"));
  EXPECT_EQ(ReadDisc("/Video/Old.thp"), B("old movie"));

  // Area1: the disc's pak with B's texture appended at the next multiple of 32.
  const Bytes p1 = ReadDisc("/Worlds/Area1.pak");
  const std::uint32_t end1 = std::uint32_t((area1.bytes.size() + 31) & ~std::size_t(31));
  ASSERT_EQ(p1.size(), end1 + 32u);
  EXPECT_TRUE(std::equal(p1.begin() + std::ptrdiff_t(area1.table_end), p1.begin() + std::ptrdiff_t(area1.bytes.size()),
                         area1.bytes.begin() + std::ptrdiff_t(area1.table_end)));
  EXPECT_EQ(Record(p1, kTxtr, 0x1A2B3C4D), std::make_pair(32u, end1));
  EXPECT_EQ(Record(p1, kCmdl, 7), Record(area1.bytes, kCmdl, 7));
  EXPECT_EQ(std::string(p1.begin() + end1, p1.begin() + end1 + 5), "12345");
  EXPECT_EQ(Bytes(p1.begin() + end1 + 5, p1.end()), Bytes(27, 0));

  // Area2: mod A's whole pak, with B's texture patched into it.
  const Bytes p2 = ReadDisc("/Worlds/Area2.PAK");
  const std::uint32_t end2 = std::uint32_t((modArea2.bytes.size() + 31) & ~std::size_t(31));
  ASSERT_EQ(p2.size(), end2 + 32u);
  EXPECT_EQ(Record(p2, kCmdl, 9), Record(modArea2.bytes, kCmdl, 9));
  EXPECT_EQ(Record(p2, kTxtr, 0x1A2B3C4D), std::make_pair(32u, end2));
  EXPECT_EQ(std::string(p2.begin() + end2, p2.begin() + end2 + 5), "12345");

  // A reload takes effect: without mod a, B's file wins; the same paths keep their entries.
  const int32_t entry = DVDPathToEntry("/Video/New.thp");
  fs::remove_all(user.path() + "mods/a");
  ReloadMods();
  EXPECT_EQ(ReadDisc("/Audio/x.dsp"), B("from B"));
  EXPECT_EQ(DVDPathToEntry("/Video/New.thp"), entry);
  EXPECT_EQ(ModsTable().mods.size(), 3u);

  // With the setting off every mod is listed as not loaded and the disc reads as it is.
  SetModsEnabled(false);
  ReloadMods();
  EXPECT_EQ(ReadDisc("/Audio/x.dsp"), B("disc x"));
  EXPECT_EQ(DVDPathToEntry("/Video/New.thp"), -1);
  EXPECT_EQ(ReadDisc("/Worlds/Area1.pak"), area1.bytes);
  for (const auto& mod : ModsTable().mods) EXPECT_FALSE(mod.loaded);
  EXPECT_EQ(ModsTable().servedCount, 0u);
}

TEST_F(ModsMount, OpenFileOutlivesARemount) {
  Mod("A/Audio/x.dsp", "from A");
  MountMods(UserFolder());
  DVDFileRecord r;
  ASSERT_TRUE(DVDOpen("/Audio/x.dsp", &r));
  fs::remove_all(user.path() + "mods/A");
  MountMods(UserFolder());  // withdraws and releases the list; the open reader keeps its file
  std::uint8_t buf[8] = {};
  EXPECT_EQ(DVDReadSync(&r, buf, 6, 0), 6);  // the file is gone: zeros of the mounted size
  EXPECT_EQ(Bytes(buf, buf + 6), Bytes(6, 0));
  DVDCloseFile(&r);
  EXPECT_EQ(ReadDisc("/Audio/x.dsp"), B("disc x"));
}

TEST_F(ModsMount, FolderChoiceAndEmptyFolders) {
  EXPECT_EQ(ModsFolderPath(""), "");
  EXPECT_EQ(ModsFolderPath("/u"), "/u/mods");
  EXPECT_EQ(ModsFolderPath("/u/"), "/u/mods");
  EXPECT_EQ(ModsFolderPath("C:\\u\\"), "C:\\u\\mods");
  MountMods("");
  EXPECT_EQ(ModsTable().folder, "");
  MountMods(UserFolder());
  EXPECT_TRUE(fs::is_directory(user.path() + "mods"));
  EXPECT_TRUE(ModsTable().mods.empty());
  const std::string other = user.path() + "elsewhere";
  ::setenv("ZK2_MODS", other.c_str(), 1);
  EXPECT_EQ(ModsFolderPath("/u"), other);
  ::unsetenv("ZK2_MODS");
}

TEST(ModNames, SplitAndJoin) {
  EXPECT_EQ(SplitModNames("/a//b c/"), (std::vector<std::string>{"a", "b c"}));
  EXPECT_TRUE(SplitModNames("").empty());
  EXPECT_EQ(JoinModNames({"a", "", "x/y", "b"}), "a/b");
}

}  // namespace

namespace {

TEST_F(ModsMount, TheConsoleReloadTakesEffectAtTheNextTick) {
  Mod("A/Audio/x.dsp", "from A");
  MountMods(UserFolder());
  Mod("B/Audio/x.dsp", "from B");
  EXPECT_EQ(ReadDisc("/Audio/x.dsp"), B("from A"));
  const std::string line = "reloadmods";
  ASSERT_TRUE(QueueConsoleCommand(line.data(), line.size()));
  RunQueuedConsoleCommands();
  EXPECT_TRUE(IsModsReloadPending());
  EXPECT_EQ(ReadDisc("/Audio/x.dsp"), B("from A"));  // nothing happens before the tick
  RunRequestedModsReload();
  EXPECT_FALSE(IsModsReloadPending());
  EXPECT_EQ(ReadDisc("/Audio/x.dsp"), B("from B"));
}

TEST_F(ModsMount, SuitColoursAreRecordedAsAppliedEvenWithModsOff) {
  ResetTextureSettingsForTest();
  ParseSuitColourSetting(0, "ff4000");
  ParseSuitColourSetting(2, "-,#2050fF");
  SetModsEnabled(false);
  MountMods(UserFolder());
  EXPECT_EQ(AppliedSuitColourKey(0), "FF4000,-");
  EXPECT_EQ(AppliedSuitColourKey(1), "");
  EXPECT_EQ(AppliedSuitColourKey(2), "-,2050FF");
  EXPECT_EQ(SuitColourKey(2, SuitColourSnapshot(2)), SuitColourKey(2));
  EXPECT_STREQ(SuitDefinition(7).key, "light");
  EXPECT_STREQ(SuitDefinition(-1).key, "zaziz");
  // Nothing is recoloured without a user folder to keep the textures in.
  EXPECT_TRUE(MakeSuitColourTextures(0, SuitColourSnapshot(0), {}, "").empty());
  MountMods("");
  EXPECT_EQ(AppliedSuitColourKey(0), "");
  ResetTextureSettingsForTest();
}

}  // namespace
