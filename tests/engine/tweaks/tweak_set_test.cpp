// The tuning file end to end: every property of every record written with its own value and read
// back, every default, the chunk layout, damaged files, publishing and freeing.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "engine/foundation/streams.hpp"
#include "engine/gui/map_screen_box_interim.hpp"
#include "engine/player/camera_bob_interim.hpp"
#include "engine/tweaks/tweak_access.hpp"
#include "engine/tweaks/tweak_set.hpp"
#include "rel/module_list.hpp"
#include "tests/fixtures/game_heap.hpp"
#include "tests/fixtures/ntwk_writer.hpp"

namespace {

using fixtures::NtwkChunk;
using fixtures::NtwkFile;
using fixtures::NtwkStream;

enum EType { kFloat, kInteger, kBool, kString, kVector, kColour, kSpline };

struct SRow {
  const char* chunk;
  int depth;
  std::array<std::uint32_t, 5> path;
  EType type;
  std::vector<double> defaults;
  const void* (*get)(const CTweakSet& s);
};

const std::vector<SRow>& Rows() {
  static const std::vector<SRow> rows = {
#include "tests/engine/tweaks/tweak_property_table.inc"
  };
  return rows;
}

void Load(const std::vector<std::uint8_t>& bytes) {
  CMemoryInStream in(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  LoadTweaks(in);
}

void LoadAndPublish(const NtwkFile& file) {
  Load(fixtures::NtwkBytes(file));
  PublishTweaks();
}

class TweakSetTest : public ::testing::Test {
 protected:
  void SetUp() override { FreeTweaks(); }
  void TearDown() override { FreeTweaks(); }
  fixtures::GameHeap heap_{std::size_t{16} << 20};
};

// The value written for row k: distinct from every other row's and from the defaults.
float FloatFor(std::size_t k) { return 1000.0f + static_cast<float>(k) + 0.25f; }
std::int32_t IntFor(std::size_t k) { return 100000 + static_cast<std::int32_t>(k); }
std::array<float, 4> ColourFor(std::size_t k) {
  return {static_cast<float>((k * 7 + 1) % 256) / 255.0f + 0.001f, static_cast<float>((k * 13 + 2) % 256) / 255.0f + 0.001f,
          static_cast<float>((k * 29 + 3) % 256) / 255.0f + 0.001f, static_cast<float>((k * 3 + 4) % 256) / 255.0f + 0.001f};
}

std::vector<std::uint8_t> ValueFor(const SRow& row, std::size_t k) {
  switch (row.type) {
    case kFloat: return fixtures::TweakFloat(FloatFor(k));
    case kInteger: return fixtures::TweakInt(IntFor(k));
    case kBool: return fixtures::TweakBool(row.defaults[0] == 0.0);
    case kString: return fixtures::TweakString("value " + std::to_string(k));
    case kVector: return fixtures::TweakVector(FloatFor(k), FloatFor(k) + 0.5f, -FloatFor(k));
    case kColour: {
      const auto c = ColourFor(k);
      return fixtures::TweakColour(c[0], c[1], c[2], c[3]);
    }
    case kSpline: {
      fixtures::CurveData curve;
      curve.knots.push_back({0.0f, FloatFor(k), 3, 3});
      curve.knots.push_back({1.0f, -FloatFor(k), 3, 3});
      return fixtures::TweakSpline(curve);
    }
  }
  return {};
}

NtwkFile EveryPropertyFile() {
  std::map<std::string, NtwkStream> streams;
  std::vector<std::string> order;
  const auto& rows = Rows();
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const SRow& row = rows[k];
    if (!streams.count(row.chunk)) order.push_back(row.chunk);
    NtwkStream* stream = &streams[row.chunk];
    for (int d = 0; d + 1 < row.depth; ++d) stream = &stream->Child(row.path[d]);
    stream->Add(row.path[row.depth - 1], ValueFor(row, k));
  }
  NtwkFile file;
  for (const std::string& id : order) {
    NtwkChunk chunk;
    chunk.id = id;
    chunk.properties = streams[id];
    file.chunks.push_back(chunk);
  }
  return file;
}

std::string RowName(const SRow& row) {
  std::string name = row.chunk;
  char hex[16];
  for (int d = 0; d < row.depth; ++d) {
    std::snprintf(hex, sizeof hex, " %08X", row.path[d]);
    name += hex;
  }
  return name;
}

TEST_F(TweakSetTest, EveryPropertyOfEveryRecordReadsBackItsOwnValue) {
  const auto& rows = Rows();
  ASSERT_GT(rows.size(), 2000u);
  LoadAndPublish(EveryPropertyFile());
  ASSERT_NE(gTweakSet, nullptr);
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const SRow& row = rows[k];
    const void* member = row.get(*gTweakSet);
    SCOPED_TRACE(RowName(row));
    switch (row.type) {
      case kFloat: EXPECT_EQ(*static_cast<const float*>(member), FloatFor(k)); break;
      case kInteger: EXPECT_EQ(*static_cast<const std::int32_t*>(member), IntFor(k)); break;
      case kBool: EXPECT_EQ(*static_cast<const bool*>(member), row.defaults[0] == 0.0); break;
      case kString:
        EXPECT_STREQ(static_cast<const rstl::string*>(member)->c_str(), ("value " + std::to_string(k)).c_str());
        break;
      case kVector: {
        const auto& v = *static_cast<const CVector3f*>(member);
        EXPECT_EQ(v.x, FloatFor(k));
        EXPECT_EQ(v.y, FloatFor(k) + 0.5f);
        EXPECT_EQ(v.z, -FloatFor(k));
        break;
      }
      case kColour: {
        const auto c = ColourFor(k);
        EXPECT_EQ(*static_cast<const CColor*>(member), CColor(c[0], c[1], c[2], c[3]));
        break;
      }
      case kSpline: {
        const auto& spline = *static_cast<const CMayaSpline*>(member);
        ASSERT_EQ(spline.GetKnotCount(), 2);
        EXPECT_EQ(spline.GetKnots()[0].value, FloatFor(k));
        break;
      }
    }
  }
}

void ExpectDefaults() {
  for (const SRow& row : Rows()) {
    const void* member = row.get(*gTweakSet);
    SCOPED_TRACE(RowName(row));
    switch (row.type) {
      case kFloat: EXPECT_EQ(*static_cast<const float*>(member), static_cast<float>(row.defaults[0])); break;
      case kInteger:
        EXPECT_EQ(*static_cast<const std::int32_t*>(member), static_cast<std::int32_t>(static_cast<std::int64_t>(row.defaults[0])));
        break;
      case kBool: EXPECT_EQ(*static_cast<const bool*>(member), row.defaults[0] != 0.0); break;
      case kString: EXPECT_EQ(static_cast<const rstl::string*>(member)->size(), 0); break;
      case kVector: {
        const auto& v = *static_cast<const CVector3f*>(member);
        EXPECT_EQ(v.x, static_cast<float>(row.defaults[0]));
        EXPECT_EQ(v.y, static_cast<float>(row.defaults[1]));
        EXPECT_EQ(v.z, static_cast<float>(row.defaults[2]));
        break;
      }
      case kColour:
        EXPECT_EQ(*static_cast<const CColor*>(member),
                  CColor(static_cast<float>(row.defaults[0]), static_cast<float>(row.defaults[1]),
                         static_cast<float>(row.defaults[2]), static_cast<float>(row.defaults[3])));
        break;
      case kSpline: EXPECT_EQ(static_cast<const CMayaSpline*>(member)->GetKnotCount(), 0); break;
    }
  }
}

TEST_F(TweakSetTest, AFileWithNoChunksServesEveryDefault) {
  LoadAndPublish(NtwkFile{});
  ASSERT_NE(gTweakSet, nullptr);
  ExpectDefaults();
  // A few values checked by hand.
  const CTweakSet& s = *gTweakSet;
  EXPECT_EQ(s.mTWPL.m82CF4CF1.m18D0B2DA, 35000.0f);
  EXPECT_EQ(s.mTWBL.m0DEF1FFB.m18D0B2DA, 12000.0f);
  EXPECT_EQ(s.mTWPL.mDFD08EBA.mF9BF59A2.mWeaponType, 17u);
  EXPECT_EQ(s.mTWPG.m12F14C5A.mFlags, 19u);
  EXPECT_EQ(s.mTWPG.mFFDB4BB7.mFlags, 16u);
  EXPECT_EQ(s.mTWTG.m64833842.m8A9B4EB7, 150.0f);
  EXPECT_EQ(s.mTWPG.m83D758AB.mC50F608B.m102E085F, 0.3f);
  EXPECT_EQ(s.mTWPG.m83D758AB.mDD5F2E3D.mFAA71E25.mC9AC01D2.mF3EC8748, 50.0f);
  EXPECT_EQ(s.mTWGM.mD09F373B, 102);
  EXPECT_EQ(s.mTWGM.mAE1831D9, 0.5f);
  EXPECT_EQ(s.mTWPC.m3C34DFED.mAF03E16C, 1);
  EXPECT_EQ(s.mTWGU.mD45F7663.m19C5F88B, CColor::Green());
  EXPECT_EQ(s.mTWCB.m149D7339, 0.39f);
}

NtwkChunk Chunk(const char* id, NtwkStream stream, std::uint16_t connections = 0) {
  NtwkChunk chunk;
  chunk.id = id;
  chunk.properties = std::move(stream);
  chunk.connectionCount = connections;
  return chunk;
}

TEST_F(TweakSetTest, ChunkLayoutRules) {
  // The second player layout, three connections, an unknown property of size 7 in the middle, a
  // float written with size 2, and an unknown chunk.
  NtwkStream ball;
  ball.Add(0x12345678, std::vector<std::uint8_t>(7, 0xEE));
  ball.Add(0x0E2F537F, fixtures::TweakFloat(0.9f));
  NtwkStream sizes;
  sizes.properties.push_back({0x0E2F537F, fixtures::TweakFloat(1.25f), std::uint16_t{2}});
  sizes.Add(0xD0F345B2, fixtures::TweakFloat(-1.0f));  // the next property follows the whole float
  NtwkStream p2;
  p2.Add(0xC4D32AE5, ball);
  NtwkStream p1;
  p1.Add(0xC4D32AE5, sizes);
  NtwkFile file;
  file.chunks = {Chunk("TWP2", p2, 3), Chunk("XXXX", p1), Chunk("TWPL", p1)};
  const auto bytes = fixtures::NtwkBytes(file);
  EXPECT_EQ(bytes[5], 0);  // the chunk count sits at offset 5, unaligned
  EXPECT_EQ(bytes[8], 3);
  LoadAndPublish(file);
  ASSERT_NE(gTweakSet, nullptr);
  EXPECT_EQ(gTweakSet->mTWP2.mC4D32AE5.m0E2F537F, 0.9f);
  EXPECT_EQ(gTweakSet->mTWPL.mC4D32AE5.m0E2F537F, 1.25f);
  EXPECT_EQ(gTweakSet->mTWPC.m3C34DFED.mAF03E16C, 1);  // untouched
  EXPECT_EQ(gTweakSet->mTWPL.mC4D32AE5.mD0F345B2, -1.0f);
}

TEST_F(TweakSetTest, SecondInstancesAndRepeatedChunks) {
  NtwkStream first;
  first.Add(0xC3410560, fixtures::TweakInt(7)).Add(0x3EB13041, fixtures::TweakFloat(2.0f));
  NtwkStream second;
  second.Add(0xC3410560, fixtures::TweakInt(9)).Add(0xC3410560, fixtures::TweakInt(11));
  NtwkStream gun;
  gun.Child(0x83D758AB).Child(0xC50F608B).Child(0xFAA71E25).Child(0xC9AC01D2).Add(0xF3EC8748, fixtures::TweakFloat(77.0f));
  NtwkStream controls;
  controls.Child(0x3C34DFED).Add(0xAF03E16C, fixtures::TweakInt(42));
  NtwkFile file;
  file.chunks = {Chunk("TWTG", first), Chunk("TWTG", second), Chunk("TWPM", gun), Chunk("TWC2", controls)};
  LoadAndPublish(file);
  const CTweakSet& s = *gTweakSet;
  EXPECT_EQ(s.mTWTG.mC3410560, 11);  // the later value stays
  EXPECT_EQ(s.mTWTG.m3EB13041, 2.0f);  // kept from the first chunk
  EXPECT_EQ(s.mTWPM.m83D758AB.mC50F608B.mFAA71E25.mC9AC01D2.mF3EC8748, 77.0f);
  EXPECT_EQ(s.mTWPG.m83D758AB.mC50F608B.mFAA71E25.mC9AC01D2.mF3EC8748, 50.0f);
  EXPECT_EQ(s.mTWC2.m3C34DFED.mAF03E16C, 42);
  EXPECT_EQ(s.mTWPC.m3C34DFED.mAF03E16C, 1);
  // The second beam's charged damage reaches the TWPM view's second entry, charged.
  EXPECT_EQ(gTweakTWPM->entries[1].charged.damage, 77.0f);
  EXPECT_TRUE(gTweakTWPM->entries[1].charged.mode.IsCharged());
  EXPECT_EQ(gTweakTWPG->entries[1].charged.damage, 50.0f);
  EXPECT_EQ(gTweakTWPM->count, 4);
}

TEST_F(TweakSetTest, ABadMagicOrVersionLeavesTheDefaultSetWhenNoneExists) {
  for (const auto& [magic, version] : {std::pair<std::string, int>{"NTWK", 2}, {"KWTN", 1}}) {
    FreeTweaks();
    NtwkFile file;
    file.magic = magic;
    file.version = static_cast<std::uint8_t>(version);
    NtwkStream s;
    s.Add(0xC3410560, fixtures::TweakInt(7));
    file.chunks = {Chunk("TWTG", s)};
    Load(fixtures::NtwkBytes(file));
    ASSERT_NE(gTweakSet, nullptr) << magic << version;
    EXPECT_EQ(gTweakSet->mTWTG.mC3410560, 1);
  }
  // With a set already loaded, a bad file keeps it.
  NtwkStream s;
  s.Add(0xC3410560, fixtures::TweakInt(5));
  NtwkFile good;
  good.chunks = {Chunk("TWTG", s)};
  Load(fixtures::NtwkBytes(good));
  const CTweakSet* loaded = gTweakSet;
  NtwkFile bad = good;
  bad.version = 2;
  Load(fixtures::NtwkBytes(bad));
  EXPECT_EQ(gTweakSet, loaded);
  EXPECT_EQ(gTweakSet->mTWTG.mC3410560, 5);
}

TEST_F(TweakSetTest, DamagedFilesKeepWhatWasReadAndNeverReadPastTheData) {
  NtwkStream s;
  s.Add(0xC3410560, fixtures::TweakInt(5));
  NtwkStream withString;
  withString.Add(0x7FDA1466, std::vector<std::uint8_t>{'a', 'b'});  // no zero byte
  NtwkStream spline;
  fixtures::CurveData curve;
  curve.overrideCount = true;
  curve.count = 0x7FFFFFFF;
  curve.knots.push_back({0.0f, 3.0f, 3, 3});
  NtwkStream resources;
  resources.Child(0x279852BA).Add(0xA342C3A6, fixtures::TweakSpline(curve));
  struct SCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    int expected;  // the TWTG value read, or 1 (the default)
  };
  NtwkFile two;
  two.chunks = {Chunk("TWTG", s), Chunk("TWGM", s)};
  auto twoBytes = fixtures::NtwkBytes(two);
  NtwkFile pastEnd = two;
  pastEnd.chunks[1].size = 0xFFF0;
  NtwkFile huge = two;
  huge.chunkCount = 0xFFFFFFFFu;
  NtwkFile unterminated;
  unterminated.chunks = {Chunk("TWTG", s), Chunk("TWTG", withString)};
  NtwkFile knots;
  knots.chunks = {Chunk("TWTG", s), Chunk("TWPR", resources)};
  const std::vector<SCase> cases = {
      {"cut in the header", std::vector<std::uint8_t>(twoBytes.begin(), twoBytes.begin() + 7), 1},
      {"cut in the magic", std::vector<std::uint8_t>(twoBytes.begin(), twoBytes.begin() + 2), 1},
      {"cut in the second chunk", std::vector<std::uint8_t>(twoBytes.begin(), twoBytes.end() - 3), 5},
      {"a chunk end past the data", fixtures::NtwkBytes(pastEnd), 5},
      {"a huge chunk count", fixtures::NtwkBytes(huge), 5},
      {"an unterminated string", fixtures::NtwkBytes(unterminated), 5},
      {"a spline with a huge knot count", fixtures::NtwkBytes(knots), 5},
  };
  for (const SCase& c : cases) {
    FreeTweaks();
    Load(c.bytes);
    PublishTweaks();
    ASSERT_NE(gTweakSet, nullptr) << c.name;
    EXPECT_EQ(gTweakSet->mTWTG.mC3410560, c.expected) << c.name;
    EXPECT_EQ(gTweakSet->mTWTG.m7FDA1466.size(), 0) << c.name;
    EXPECT_LE(gTweakSet->mTWPR.m279852BA.mA342C3A6.GetKnotCount(), 1) << c.name;
  }
}

TEST_F(TweakSetTest, ZeroDivisorsKeepTheirDefaults) {
  NtwkStream game;
  game.Add(0xD09F373B, fixtures::TweakInt(0));
  NtwkStream slides;
  slides.Add(0xD398DAC2, fixtures::TweakFloat(0.0f));
  NtwkFile file;
  file.chunks = {Chunk("TWGM", game), Chunk("TWSS", slides)};
  LoadAndPublish(file);
  EXPECT_EQ(GetPickupTotal(gTweakTWGM), 102);
  EXPECT_EQ(GetGalleryLevelStep(gTweakTWSS), 50.0f);
}

TEST_F(TweakSetTest, PublishingFillsEveryCellTheCameraBobAndTheMapBox) {
  NtwkStream bob;
  bob.Add(0x149D7339, fixtures::TweakFloat(0.5f)).Add(0x38A82AC1, fixtures::TweakFloat(3.0f));
  NtwkStream map;
  map.Child(0x18B2F423)
      .Add(0x271B644E, fixtures::TweakFloat(10.0f))
      .Add(0xF5479260, fixtures::TweakFloat(4.0f))
      .Add(0x15564D32, fixtures::TweakFloat(1.5f));
  NtwkFile file;
  file.chunks = {Chunk("TWCB", bob), Chunk("TWAM", map)};
  LoadAndPublish(file);
  const CTweakSet& s = *gTweakSet;
  EXPECT_EQ(gTweakTWAM->record, &s.mTWAM);
  EXPECT_EQ(gTweakTWBL->record, &s.mTWBL);
  EXPECT_EQ(gTweakTWGM->record, &s.mTWGM);
  EXPECT_EQ(gTweakTWGU->record, &s.mTWGU);
  EXPECT_EQ(gTweakTWGC->record, &s.mTWGC);
  EXPECT_EQ(gTweakTWPA->record, &s.mTWPA);
  EXPECT_EQ(gTweakTWPA->strings[2].size(), 0);
  EXPECT_EQ(gTweakTWP2->record, &s.mTWP2);
  EXPECT_EQ(gTweakTWPL->record, &s.mTWPL);
  EXPECT_EQ(gTweakTWC2->record, &s.mTWC2);
  EXPECT_EQ(gTweakTWPC->record, &s.mTWPC);
  EXPECT_EQ(gTweakTWPM->record, &s.mTWPM);
  EXPECT_EQ(gTweakTWPG->record, &s.mTWPG);
  EXPECT_EQ(gTweakTWPR->record, &s.mTWPR);
  EXPECT_EQ(gTweakTWSS->record, &s.mTWSS);
  EXPECT_EQ(gTweakTWTG->record, &s.mTWTG);
  EXPECT_EQ(gTweakTWPGAlias, gTweakTWPG);
  // Camera bob: the first eight values then the next six, this record's defaults for the rest.
  EXPECT_EQ(CameraBobFirstSettings()[0], 0.07f);
  EXPECT_EQ(CameraBobFirstSettings()[2], 0.5f);
  EXPECT_EQ(CameraBobFirstSettings()[7], 150.0f);
  EXPECT_EQ(CameraBobSecondSettings()[0], 0.1f);
  EXPECT_EQ(CameraBobSecondSettings()[5], 3.0f);
  // The map box: (-A, -B, 0), (-A, -B, 2C), (-A, B, 0), (-A, B, 2C), then the same at -0.2A.
  const float expected[8][3] = {{-10, -4, 0}, {-10, -4, 3}, {-10, 4, 0}, {-10, 4, 3},
                                {-2, -4, 0},  {-2, -4, 3},  {-2, 4, 0},  {-2, 4, 3}};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(MapScreenBoxVertices()[i].x, expected[i][0]) << i;
    EXPECT_EQ(MapScreenBoxVertices()[i].y, expected[i][1]) << i;
    EXPECT_EQ(MapScreenBoxVertices()[i].z, expected[i][2]) << i;
  }
  // Publishing again replaces every cell; the alias follows the new gun cell.
  const void* oldGun = gTweakTWPG;
  SelectGunTweakForPlayerCount(2);
  PublishTweaks();
  EXPECT_NE(static_cast<const void*>(gTweakTWPG), oldGun);
  EXPECT_EQ(gTweakTWPGAlias, gTweakTWPG);
}

TEST_F(TweakSetTest, FreeingLeavesTheSetAndEveryGlobalNull) {
  LoadAndPublish(NtwkFile{});
  FreeTweaks();
  EXPECT_EQ(gTweakSet, nullptr);
  const void* globals[] = {gTweakTWAM, gTweakTWBL, gTweakTWGM, gTweakTWGU, gTweakTWGC, gTweakTWPA,
                           gTweakTWP2, gTweakTWPL, gTweakTWC2, gTweakTWPC, gTweakTWPM, gTweakTWPG,
                           gTweakTWPR, gTweakTWSS, gTweakTWTG, gTweakTWPGAlias};
  for (const void* global : globals) EXPECT_EQ(global, nullptr);
  // Publishing with no set loaded serves the defaults.
  PublishTweaks();
  ASSERT_NE(gTweakTWPL, nullptr);
  EXPECT_EQ(gTweakTWPL->record->m82CF4CF1.m18D0B2DA, 35000.0f);
}

TEST_F(TweakSetTest, HooksRunOnlyWhileTheModuleIsLinked) {
  TweaksModuleEpilog();
  const auto bytes = fixtures::NtwkBytes(NtwkFile{});
  CMemoryInStream in(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  CallTweakLoadHook(in);  // logs and returns
  CallTweakPostLoadHook();
  EXPECT_EQ(gTweakSet, nullptr);
  TweaksModuleProlog();
  ASSERT_NE(gTweakHook, nullptr);
  CMemoryInStream again(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  CallTweakLoadHook(again);
  CallTweakPostLoadHook();
  EXPECT_NE(gTweakTWPR, nullptr);
  CallTweakFreeHook();
  EXPECT_EQ(gTweakSet, nullptr);
  TweaksModuleEpilog();
  EXPECT_EQ(gTweakHook, nullptr);
}

}  // namespace
