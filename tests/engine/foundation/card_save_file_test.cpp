#include "engine/foundation/card_save_file.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "card_test_card.hpp"
#include "tests/fixtures/game_heap.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr const char* kName = "ZorvaniSave";

std::vector<std::string> g_backups;
void RecordBackup(const char* name) { g_backups.emplace_back(name); }

std::uint32_t BE(const Bytes& b, std::size_t at) {
  return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}

Bytes Pattern(std::size_t n, std::uint8_t seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(seed + i * 7);
  return b;
}

class CardSaveFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_backups.clear();
    previousHook = SetCardBackupHook(&RecordBackup);
  }
  void TearDown() override { SetCardBackupHook(previousHook); }

  static void Fill(CCardSaveFile& file, const Bytes& data) {
    file.PendingData().clear();
    for (std::uint8_t b : data) file.PendingData().push_back(b);
  }
  static std::int32_t Finish(CCardSaveFile& file, bool write) {
    for (int i = 0; i < 16; ++i) {
      const std::int32_t r = write ? file.PumpWrite() : file.PumpRead();
      if (r != kCardBusy) return r;
    }
    return -9999;
  }
  // A new file holding `data`, written and closed.
  void CreateWith(const Bytes& data) {
    CCardSaveFile file(0, kName);
    Fill(file, data);
    ASSERT_EQ(file.Create(), 0);
    ASSERT_EQ(file.StartWrite(), 0);
    ASSERT_EQ(Finish(file, true), 0);
  }
  void Write(CCardSaveFile& file, const Bytes& data) {
    Fill(file, data);
    ASSERT_EQ(file.StartWrite(), 0);
    ASSERT_EQ(Finish(file, true), 0);
  }
  static Bytes Loaded(CCardSaveFile& file) { return Bytes(file.LoadedData().begin(), file.LoadedData().end()); }
  static Bytes Padded(Bytes data, std::size_t size) {
    data.resize(size);
    return data;
  }
  // The whole file as stored on the card.
  static Bytes Raw() {
    CardFileInfo info{};
    EXPECT_EQ(CARDOpenFile(0, kName, &info), 0);
    CardStatus status{};
    EXPECT_EQ(CARDGetStatus(0, info.file_number, &status), 0);
    Bytes bytes(status.length);
    EXPECT_EQ(CARDReadFile(&info, bytes.data(), std::int32_t(bytes.size()), 0), 0);
    CARDCloseFile(&info);
    return bytes;
  }
  static void Poke(std::size_t offset, const Bytes& bytes) {
    CardFileInfo info{};
    ASSERT_EQ(CARDOpenFile(0, kName, &info), 0);
    ASSERT_EQ(CARDWriteFile(&info, bytes.data(), std::int32_t(bytes.size()), std::int32_t(offset), nullptr), 0);
    CARDCloseFile(&info);
  }
  static CardStatus Status() {
    CardFileInfo info{};
    EXPECT_EQ(CARDOpenFile(0, kName, &info), 0);
    CardStatus status{};
    EXPECT_EQ(CARDGetStatus(0, info.file_number, &status), 0);
    CARDCloseFile(&info);
    return status;
  }
  static std::int32_t ReadInto(CCardSaveFile& file) {
    if (std::int32_t r = file.Open()) return r;
    if (std::int32_t r = file.StartRead()) return r;
    return Finish(file, false);
  }

  fixtures::GameHeap heap{std::size_t{8} << 20};
  card_fixture::RawCard card;
  CardBackupHook previousHook = nullptr;
};

TEST(CardSaveCrc, StartsFromAllOnesWithoutInversion) {
  const char* text = "123456789";
  EXPECT_EQ(CardSaveCrc(reinterpret_cast<const std::uint8_t*>(text), 9), 0x340BC6D9u);
  EXPECT_EQ(CardSaveCrc(nullptr, 0), 0xFFFFFFFFu);
}

TEST_F(CardSaveFileTest, NewFileOfTwentyThousandBytes) {
  const Bytes data = Pattern(20000, 3);
  CCardSaveFile file(0, kName);
  Fill(file, data);
  ASSERT_EQ(file.Create(), 0);
  EXPECT_EQ(file.CopySize(), 24576);
  EXPECT_EQ(file.BlocksPerCopy(), 3);
  ASSERT_EQ(file.StartWrite(), 0);
  ASSERT_EQ(Finish(file, true), 0);
  EXPECT_EQ(file.State(), kCardSaveIdle);

  const Bytes raw = Raw();
  ASSERT_EQ(raw.size(), 7u * 8192);
  EXPECT_EQ(BE(raw, 0), CardSaveCrc(raw.data() + 4, 8188));
  for (std::size_t copy : {std::size_t(8192), std::size_t(8192 + 24576)}) {
    EXPECT_EQ(BE(raw, copy), CardSaveCrc(raw.data() + copy + 4, 24576 - 4));
    EXPECT_EQ(BE(raw, copy + 4), 0u);
    EXPECT_EQ(0, std::memcmp(raw.data() + copy + 8, data.data(), data.size()));
  }
  CCardSaveFile reader(0, kName);
  ASSERT_EQ(ReadInto(reader), 0);
  EXPECT_EQ(Loaded(reader), Padded(data, 24568));
  EXPECT_EQ(reader.CopyToWrite(), 1);  // copy 0 was taken
  EXPECT_EQ(reader.GenerationToWrite(), 1);
}

TEST_F(CardSaveFileTest, GenerationsAlternateBetweenReads) {
  CreateWith(Pattern(100, 1));
  CCardSaveFile file(0, kName);
  ASSERT_EQ(ReadInto(file), 0);
  Write(file, Pattern(100, 2));  // copy 1, generation 1
  Bytes raw = Raw();
  EXPECT_EQ(BE(raw, 8192 + 8192 + 4), 1u);
  CCardSaveFile again(0, kName);
  ASSERT_EQ(ReadInto(again), 0);
  EXPECT_EQ(Loaded(again), Padded(Pattern(100, 2), 8184));
  EXPECT_EQ(again.CopyToWrite(), 0);
  EXPECT_EQ(again.GenerationToWrite(), 1);
  Write(again, Pattern(100, 3));
  raw = Raw();
  EXPECT_EQ(BE(raw, 8192 + 4), 1u);
  CCardSaveFile third(0, kName);
  ASSERT_EQ(ReadInto(third), 0);
  EXPECT_EQ(Loaded(third), Padded(Pattern(100, 3), 8184));  // both generation 1: copy 0
}

TEST_F(CardSaveFileTest, WritesWithoutAReadBetweenAlternateCopies) {
  CreateWith(Pattern(64, 1));
  CCardSaveFile file(0, kName);
  ASSERT_EQ(file.Open(), 0);
  ASSERT_EQ(file.StartRead(), 0);
  ASSERT_EQ(Finish(file, false), 0);
  Write(file, Pattern(64, 2));
  Write(file, Pattern(64, 3));
  // The last write's copy is damaged (an interrupted write): the one before must still be there.
  CCardSaveFile check(0, kName);
  ASSERT_EQ(ReadInto(check), 0);
  EXPECT_EQ(Loaded(check), Padded(Pattern(64, 3), 8184));
  const std::size_t last = check.CopyToWrite() == 0 ? 8192 + 8192 : 8192;
  Poke(last + 100, Bytes{0xAB, 0xCD});
  CCardSaveFile after(0, kName);
  ASSERT_EQ(ReadInto(after), 0);
  EXPECT_EQ(Loaded(after), Padded(Pattern(64, 2), 8184));
}

TEST_F(CardSaveFileTest, LittleEndianWordsAreAccepted) {
  CreateWith(Pattern(32, 1));
  Bytes copy(8192);
  const Bytes data = Pattern(32, 9);
  std::memcpy(copy.data() + 8, data.data(), data.size());
  copy[4] = 1;  // generation 1, little-endian
  const std::uint32_t crc = CardSaveCrc(copy.data() + 4, copy.size() - 4);
  for (int i = 0; i < 4; ++i) copy[i] = std::uint8_t(crc >> (8 * i));
  Poke(8192 + 8192, copy);
  CCardSaveFile file(0, kName);
  ASSERT_EQ(ReadInto(file), 0);
  EXPECT_EQ(Loaded(file), Padded(data, 8184));  // generations 0 and 1 differ: copy 1
  EXPECT_EQ(file.GenerationToWrite(), 1);
}

TEST_F(CardSaveFileTest, BadHeaderIsRewrittenBeforeCopyZero) {
  CreateWith(Pattern(32, 1));
  Poke(10, Bytes{0x55});
  CCardSaveFile file(0, kName);
  file.SetComment("repaired");
  ASSERT_EQ(file.Open(), 0);
  ASSERT_EQ(file.StartRead(), 0);
  EXPECT_EQ(file.PumpRead(), kCardBusy);  // the repair write
  EXPECT_EQ(file.State(), kCardSaveRepairHeader);
  const Bytes raw = Raw();
  EXPECT_TRUE(CardSaveHeaderIsGood(raw.data(), 8192));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw.data() + 4)), "repaired");
  EXPECT_EQ(Finish(file, false), 0);
  EXPECT_EQ(Loaded(file), Padded(Pattern(32, 1), 8184));
}

TEST_F(CardSaveFileTest, DamagedCopies) {
  CreateWith(Pattern(32, 1));
  Poke(8192 + 50, Bytes{0xEE});
  CCardSaveFile one(0, kName);
  ASSERT_EQ(ReadInto(one), 0);
  EXPECT_EQ(Loaded(one), Padded(Pattern(32, 1), 8184));
  EXPECT_EQ(one.CopyToWrite(), 0);      // the damaged copy is written next
  EXPECT_EQ(one.GenerationToWrite(), 0);  // copy 1's generation
  Poke(8192 + 8192 + 50, Bytes{0xEE});
  CCardSaveFile two(0, kName);
  EXPECT_EQ(ReadInto(two), kCardNoGoodCopy);
  EXPECT_TRUE(two.LoadedData().empty());
}

TEST_F(CardSaveFileTest, PumpingAfterTheReadKeepsTheData) {
  CreateWith(Pattern(32, 4));
  CCardSaveFile file(0, kName);
  ASSERT_EQ(ReadInto(file), 0);
  EXPECT_EQ(file.State(), kCardSaveIdle);
  EXPECT_EQ(file.PumpRead(), 0);
  EXPECT_EQ(Loaded(file), Padded(Pattern(32, 4), 8184));
}

TEST_F(CardSaveFileTest, BackupHookRunsBeforeEveryWrite) {
  CreateWith(Pattern(32, 1));
  CCardSaveFile file(0, kName);
  ASSERT_EQ(ReadInto(file), 0);
  Write(file, Pattern(32, 2));
  ASSERT_EQ(g_backups.size(), 2u);
  EXPECT_EQ(g_backups[1], kName);
}

TEST_F(CardSaveFileTest, DataLargerThanTheCopiesIsRefused) {
  CreateWith(Pattern(32, 1));
  const Bytes before = Raw();
  CCardSaveFile file(0, kName);
  ASSERT_EQ(file.Open(), 0);
  Fill(file, Pattern(9000, 5));
  EXPECT_EQ(file.StartWrite(), ruvive::card::kCardResultFatal);
  EXPECT_EQ(Raw(), before);
}

TEST_F(CardSaveFileTest, HeaderLayoutOfBannersAndIcons) {
  card_fixture::TexelStore store;
  auto texture = [](std::uint32_t format, std::size_t texels, std::uint8_t fill, std::uint8_t paletteFill = 0) {
    STextureTexels t;
    t.format = format;
    t.texels.assign(texels, fill);
    if (format == kTexelFormatC8) t.palette.assign(512, paletteFill);
    return t;
  };
  store.Put(1, texture(kTexelFormatC8, 3072, 0x11, 0x21));
  store.Put(2, texture(kTexelFormatRGB5A3, 6144, 0x12));
  store.Put(3, texture(kTexelFormatRGB5A3, 2048, 0x13));
  store.Put(4, texture(kTexelFormatC8, 1024, 0x14, 0x24));
  store.Put(5, texture(kTexelFormatC8, 1024, 0x15, 0x25));
  store.Put(6, texture(kTexelFormatRGB5A3, 100, 0x16));  // smaller than an icon

  struct Row {
    std::uint32_t banner;  // 0: none
    std::vector<std::uint32_t> icons;
    std::vector<std::pair<std::size_t, std::uint8_t>> bytes;  // offset, expected byte
    std::size_t end;                                          // first byte that stays zero
  } rows[] = {
      {1, {}, {{68, 0x11}, {68 + 3071, 0x11}, {68 + 3072, 0x21}, {68 + 3072 + 511, 0x21}}, 68 + 3072 + 512},
      {2, {}, {{68, 0x12}, {68 + 6143, 0x12}}, 68 + 6144},
      {0, {3, 4, 5}, {{68, 0x13}, {68 + 2047, 0x13}, {68 + 2048, 0x14}, {68 + 3072, 0x15}, {68 + 4096, 0x25}, {68 + 4607, 0x25}},
       68 + 4608},
      {0, {6, 7}, {{68, 0x16}, {68 + 99, 0x16}}, 68 + 100},  // texels bounded, an unloaded icon zero
      {2, {3, 3}, {{68 + 6143, 0x12}, {68 + 6144, 0x13}, {8191, 0x13}}, 8192},  // cut at the block's end
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.end);
    CCardSaveFile file(0, kName);
    file.SetComment(std::string(70, 'c'));
    if (row.banner) file.SetBanner(row.banner, store);
    for (std::uint32_t id : row.icons) file.AddIcon(id, 1, store);
    file.BuildHeader();
    const auto& h = file.HeaderBuffer();
    ASSERT_EQ(h.size(), 8192);
    EXPECT_EQ(h[4], 'c');
    EXPECT_EQ(h[67], 'c');  // 64 characters, no terminator
    for (auto [offset, value] : row.bytes) EXPECT_EQ(h[std::int32_t(offset)], value) << offset;
    for (std::int32_t i = std::int32_t(row.end); i < 8192; ++i) ASSERT_EQ(h[i], 0) << i;
    EXPECT_TRUE(CardSaveHeaderIsGood(h.data(), 8192));
  }
}

TEST_F(CardSaveFileTest, StatusCarriesBannerAndIconFormats) {
  card_fixture::TexelStore store;
  STextureTexels rgb;
  rgb.format = kTexelFormatRGB5A3;
  STextureTexels c8;
  c8.format = kTexelFormatC8;
  store.Put(1, rgb);
  store.Put(2, c8);
  CCardSaveFile file(0, kName);
  file.SetBanner(1, store);
  file.AddIcon(2, 3, store);
  file.AddIcon(1, 2, store);
  file.AddIcon(2, 1, store);
  Fill(file, Pattern(10, 1));
  ASSERT_EQ(file.Create(), 0);
  ASSERT_EQ(file.StartWrite(), 0);
  ASSERT_EQ(Finish(file, true), 0);
  const CardStatus status = Status();
  EXPECT_EQ(status.banner_flags & 3, 2);
  EXPECT_EQ(status.comment_address, 4u);
  EXPECT_EQ(status.icon_address, 68u);
  EXPECT_EQ(status.icon_formats & 0xFF, 0x01 | 0x02 << 2 | 0x01 << 4 | 0 << 6);
  EXPECT_EQ(status.icon_speed & 0xFF, 0x03 | 0x02 << 2 | 0x01 << 4 | 0 << 6);
}

}  // namespace
