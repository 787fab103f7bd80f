#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "card/card_raw_file.hpp"
#include "card_test_support.hpp"
#include "tests/fixtures/card_image.hpp"
#include "tests/fixtures/gci_builder.hpp"

using namespace ruvive::card;
using namespace card_test;
using fixtures::CardImageBuilder;
using fixtures::CardImageFile;

namespace {

CardImageFile file_of(const std::string& name, size_t blocks, uint8_t seed) {
  CardImageFile f;
  f.name = name;
  f.data = fixtures::gci_pattern(blocks * 8192, seed);
  return f;
}

std::unique_ptr<CardRawFile> mount(const fs::path& path) {
  auto card = std::make_unique<CardRawFile>();
  card->set_ids("GZKE", "01");
  EXPECT_TRUE(card->open(path));
  return card;
}

class CardRawFileTest : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path image = dir / "MemoryCardA.USA.raw";
};

}  // namespace

TEST_F(CardRawFileTest, MountsABuiltImageAndReadsItsFiles) {
  CardImageBuilder b(16);
  b.add_file(file_of("first", 2, 1));
  CardImageFile other = file_of("other game", 1, 2);
  other.game = "ABCD";
  b.add_file(other);
  b.add_file(file_of("second", 3, 3));
  write_file(image, b.build());

  auto card = mount(image);
  EXPECT_EQ(card->state(), kCardResultReady);
  CardFileHandle h;
  ASSERT_EQ(card->open_by_name("second", h), kCardResultReady);
  EXPECT_EQ(h.file_number, 2);
  EXPECT_EQ(card->open_by_name("other game", h), kCardResultNoFile);  // other game code
  ASSERT_EQ(card->open_by_name("second", h), kCardResultReady);

  // A read that crosses block boundaries.
  std::vector<uint8_t> got(10000);
  card->seek(h, 8000, kCardSeekSet);
  ASSERT_EQ(card->read(h, got.data(), uint32_t(got.size())), kCardResultReady);
  EXPECT_EQ(h.offset, 18000);
  const std::vector<uint8_t> expect = fixtures::gci_pattern(3 * 8192, 3);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), expect.begin() + 8000));

  // Reading at the end: 0 bytes is fine, 1 byte is beyond the file.
  card->seek(h, 0, kCardSeekEnd);
  EXPECT_EQ(h.offset, 3 * 8192);
  EXPECT_EQ(card->read(h, got.data(), 0), kCardResultReady);
  EXPECT_EQ(card->read(h, got.data(), 1), kCardResultLimit);
  card->seek(h, -1, kCardSeekSet);
  EXPECT_EQ(card->read(h, got.data(), 1), kCardResultLimit);

  CardStatus st;
  ASSERT_EQ(card->get_status(2, st), kCardResultReady);
  EXPECT_EQ(st.length, 3u * 8192);
  EXPECT_EQ(card->get_status(3, st), kCardResultNoFile);
  EXPECT_EQ(card->get_status(127, st), kCardResultNoFile);
  EXPECT_EQ(card->get_status(-1, st), kCardResultNoFile);

  int32_t bytes = 0, entries = 0;
  card->free_space(bytes, entries);
  EXPECT_EQ(bytes, (256 - 5 - 6) * 8192);
  EXPECT_EQ(entries, 124);
}

TEST_F(CardRawFileTest, CreateWriteRenameDeleteReachTheImage) {
  CardImageBuilder b(16);
  write_file(image, b.build());
  {
    auto card = mount(image);
    CardFileHandle h;
    ASSERT_EQ(card->create_file("zk save", 2 * 8192, h), kCardResultReady);
    EXPECT_FALSE(card->dirty());  // the new entry is on the image already
    CardFileHandle on_disk;
    EXPECT_EQ(mount(image)->open_by_name("zk save", on_disk), kCardResultReady);
    const std::vector<uint8_t> data = fixtures::gci_pattern(2 * 8192, 9);
    card->seek(h, 0, kCardSeekSet);
    ASSERT_EQ(card->write(h, data.data(), uint32_t(data.size())), kCardResultReady);
    EXPECT_FALSE(card->dirty());
    CardStatus st;
    ASSERT_EQ(card->get_status(h.file_number, st), kCardResultReady);
    st.icon_address = 0x40;
    st.comment_address = 0;
    st.banner_flags = 2;
    ASSERT_EQ(card->set_status(h.file_number, st), kCardResultReady);
    ASSERT_EQ(card->commit(), kCardResultReady);
    ASSERT_EQ(card->create_file("doomed", 8192, h), kCardResultReady);
    ASSERT_EQ(card->commit(), kCardResultReady);
  }
  // What reached the disk, read back with the fixture's own arithmetic.
  std::vector<uint8_t> bytes = read_file(image);
  ASSERT_EQ(bytes.size(), 256u * 8192);
  {
    auto card = mount(image);
    CardFileHandle h;
    ASSERT_EQ(card->open_by_name("zk save", h), kCardResultReady);
    std::vector<uint8_t> got(2 * 8192);
    ASSERT_EQ(card->read(h, got.data(), uint32_t(got.size())), kCardResultReady);
    EXPECT_EQ(got, fixtures::gci_pattern(2 * 8192, 9));
    CardStatus st;
    ASSERT_EQ(card->get_status(h.file_number, st), kCardResultReady);
    EXPECT_EQ(st.icon_address, 0x40u);
    EXPECT_EQ(st.banner_flags, 2);

    EXPECT_EQ(card->rename_file("zk save", "doomed"), kCardResultExists);
    EXPECT_EQ(card->rename_file("missing", "x"), kCardResultNoFile);
    EXPECT_EQ(card->rename_file("zk save", "abcdefghijklmnopqrstuvwxyz0123456"), kCardResultNameTooLong);
    ASSERT_EQ(card->rename_file("zk save", "renamed"), kCardResultReady);
    int32_t before = 0, entries = 0;
    card->free_space(before, entries);
    ASSERT_EQ(card->delete_by_name("doomed"), kCardResultReady);
    int32_t after = 0;
    card->free_space(after, entries);
    EXPECT_EQ(after - before, 8192);
    EXPECT_EQ(card->delete_by_name("doomed"), kCardResultNoFile);
    ASSERT_EQ(card->commit(), kCardResultReady);
  }
  auto card = mount(image);
  CardFileHandle h;
  EXPECT_EQ(card->open_by_name("renamed", h), kCardResultReady);
  EXPECT_EQ(card->open_by_name("zk save", h), kCardResultNoFile);
  EXPECT_EQ(card->open_by_name("doomed", h), kCardResultNoFile);
  EXPECT_EQ(card->state(), kCardResultReady);
  std::vector<uint8_t> on_disk = read_file(image);
  for (int copy = 0; copy < 2; ++copy) {
    std::vector<uint8_t> fixed = on_disk;
    fixtures::fix_dir_checksums(fixed, copy);
    fixtures::fix_bat_checksums(fixed, copy);
    EXPECT_EQ(fixed, on_disk) << "copy " << copy << " checksums";
  }
}

TEST_F(CardRawFileTest, CreateRefusals) {
  CardImageBuilder b(16);
  for (int i = 0; i < 126; ++i) b.add_file(file_of("f" + std::to_string(i), 1, uint8_t(i)));
  write_file(image, b.build());
  auto card = mount(image);
  CardFileHandle h;
  EXPECT_EQ(card->create_file("x", 8191, h), kCardResultFatal);
  EXPECT_EQ(card->create_file("x", 0, h), kCardResultFatal);
  EXPECT_EQ(card->create_file("abcdefghijklmnopqrstuvwxyz0123456", 8192, h), kCardResultNameTooLong);
  EXPECT_EQ(card->create_file("f3", 8192, h), kCardResultExists);
  EXPECT_EQ(card->create_file("big", 200 * 8192, h), kCardResultInsufficientSpace);
  EXPECT_EQ(h.file_number, -1);
  ASSERT_EQ(card->create_file("last", 8192, h), kCardResultReady);
  EXPECT_EQ(h.file_number, 126);
  EXPECT_EQ(card->create_file("one more", 8192, h), kCardResultNoEntry);
}

TEST_F(CardRawFileTest, NullHandlesAndBadNumbersAreRefused) {
  write_file(image, CardImageBuilder(4).build());
  auto card = mount(image);
  CardFileHandle none;
  uint8_t byte = 0;
  CardStatus st{};
  testing::internal::CaptureStderr();
  EXPECT_EQ(card->read(none, &byte, 1), kCardResultNoFile);
  EXPECT_EQ(card->write(none, &byte, 1), kCardResultNoFile);
  EXPECT_EQ(card->get_status_of(none, st), kCardResultNoFile);
  EXPECT_EQ(card->set_status_of(none, st), kCardResultNoFile);
  card->seek(none, 0, kCardSeekSet);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Attempted to access null file\n"), std::string::npos);
  CardFileHandle h;
  EXPECT_EQ(card->open_by_index(0, h), kCardResultNoFile);
  EXPECT_EQ(card->open_by_index(127, h), kCardResultNoFile);
  EXPECT_EQ(card->delete_by_index(200), kCardResultNoFile);
  EXPECT_EQ(card->set_status(5, st), kCardResultNoFile);
}

TEST_F(CardRawFileTest, DamagedDirectoryCopyIsRecoveredFromItsTwin) {
  CardImageBuilder b(16);
  b.add_file(file_of("kept", 1, 4));
  b.set_update_counters(7, 3, 7, 3);  // copy 0 is the newer one
  std::vector<uint8_t> img = b.build();
  img[fixtures::dir_entry_offset(0, 0) + 8] ^= 0x20;  // damage copy 0 without fixing its checksum
  write_file(image, img);

  auto card = mount(image);
  EXPECT_EQ(card->state(), kCardResultReady);
  CardFileHandle h;
  EXPECT_EQ(card->open_by_name("kept", h), kCardResultReady);
  EXPECT_EQ(card->tables().current_dir, 1);
  // The next commit leaves both copies valid on disk.
  ASSERT_EQ(card->create_file("new", 8192, h), kCardResultReady);
  ASSERT_EQ(card->commit(), kCardResultReady);
  std::vector<uint8_t> on_disk = read_file(image);
  std::vector<uint8_t> fixed = on_disk;
  fixtures::fix_dir_checksums(fixed, 0);
  fixtures::fix_dir_checksums(fixed, 1);
  EXPECT_EQ(fixed, on_disk);
}

TEST_F(CardRawFileTest, DamagedHeaderOrTablesReportBroken) {
  struct Case {
    const char* what;
    void (*edit)(std::vector<uint8_t>&);
  };
  const Case cases[] = {
      {"header checksum", [](std::vector<uint8_t>& i) { i[0x100] ^= 1; }},
      {"both directories",
       [](std::vector<uint8_t>& i) {
         i[fixtures::kCardDir[0] + 5] ^= 1;
         i[fixtures::kCardDir[1] + 5] ^= 1;
       }},
      {"both BATs",
       [](std::vector<uint8_t>& i) {
         i[fixtures::kCardBat[0] + 100] ^= 1;
         i[fixtures::kCardBat[1] + 100] ^= 1;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CardImageBuilder b(4);
    b.add_file(file_of("f", 1, 1));
    std::vector<uint8_t> img = b.build();
    c.edit(img);
    write_file(image, img);
    auto card = mount(image);
    EXPECT_EQ(card->state(), kCardResultBroken);
  }
}

TEST_F(CardRawFileTest, HeaderSizesOutsideTheKnownCardsAreRefused) {
  for (uint16_t size : {0, 3, 100, 4096, 0xFFFF}) {
    SCOPED_TRACE(size);
    std::vector<uint8_t> img = CardImageBuilder(4).build();
    fixtures::put_be16(img, 0x22, size);
    fixtures::fix_header_checksums(img);
    write_file(image, img);
    auto card = mount(image);
    EXPECT_EQ(card->state(), kCardResultBroken);
    CardFileHandle h;
    EXPECT_EQ(card->create_file("x", 8192, h), kCardResultBroken);
    EXPECT_EQ(card->open_by_name("x", h), kCardResultBroken);
    int32_t bytes = -1, entries = -1;
    card->free_space(bytes, entries);
    EXPECT_EQ(bytes, 0);
  }
}

TEST_F(CardRawFileTest, ImagesWhoseFileSizeIsNotTheHeaderSizeAreRefused) {
  const std::vector<uint8_t> built = CardImageBuilder(4).build();  // 64 blocks, 512 KiB
  ASSERT_EQ(built.size(), 64u * 8192);
  for (int64_t change : {int64_t(8192), int64_t(1), int64_t(-8192), int64_t(3) * 64 * 8192}) {
    SCOPED_TRACE(change);
    std::vector<uint8_t> img = built;
    img.resize(size_t(int64_t(img.size()) + change), 0xFF);
    write_file(image, img);
    LogRecorder log;
    auto card = mount(image);
    EXPECT_EQ(card->state(), kCardResultBroken);
    CardFileHandle h;
    EXPECT_EQ(card->create_file("x", 8192, h), kCardResultBroken);
    const std::string expected = "holds " + std::to_string(img.size()) + " bytes, but its header states 4 Mbit (524288 bytes)";
    bool logged = false;
    for (const LogLine& l : log.lines) logged |= l.level == ruvive::kLogError && l.text.find(expected) != std::string::npos;
    EXPECT_TRUE(logged) << expected;
    EXPECT_EQ(read_file(image), img);  // nothing written
  }
  write_file(image, built);
  EXPECT_EQ(mount(image)->state(), kCardResultReady);
}

TEST_F(CardRawFileTest, DamagedChainsAreBounded) {
  CardImageBuilder b(4);
  b.add_file(file_of("loop", 3, 1));
  b.add_file(file_of("outside", 2, 2));
  b.add_file(file_of("tail", 1, 3));
  std::vector<uint8_t> img = b.build();
  const uint16_t loop_first = b.first_block_of(0);
  const uint16_t out_first = b.first_block_of(1);
  for (int copy = 0; copy < 2; ++copy) {
    fixtures::put_be16(img, fixtures::bat_map_offset(copy, uint16_t(loop_first + 2)), loop_first);  // 3rd -> 1st
    fixtures::put_be16(img, fixtures::bat_map_offset(copy, out_first), 3000);
    fixtures::fix_bat_checksums(img, copy);
  }
  write_file(image, img);
  auto card = mount(image);
  ASSERT_EQ(card->state(), kCardResultReady);

  // Reading a looping chain stays within the file's length.
  CardFileHandle h;
  ASSERT_EQ(card->open_by_name("loop", h), kCardResultReady);
  std::vector<uint8_t> got(3 * 8192);
  EXPECT_EQ(card->read(h, got.data(), uint32_t(got.size())), kCardResultReady);

  // A chain that leaves the card is reported as broken, for reads and writes.
  ASSERT_EQ(card->open_by_name("outside", h), kCardResultReady);
  EXPECT_EQ(card->read(h, got.data(), 2 * 8192), kCardResultBroken);
  EXPECT_EQ(card->write(h, got.data(), 2 * 8192), kCardResultBroken);

  // Deleting the looping file frees nothing (its chain is damaged) but removes it.
  int32_t before = 0, entries = 0;
  card->free_space(before, entries);
  EXPECT_EQ(card->delete_by_name("loop"), kCardResultReady);
  int32_t after = 0;
  card->free_space(after, entries);
  EXPECT_EQ(after, before);
  EXPECT_EQ(card->open_by_name("loop", h), kCardResultNoFile);
}

TEST_F(CardRawFileTest, LegacyImageShortByFourBlocksIsRepaired) {
  CardImageBuilder b(4);
  b.add_file(file_of("keep", 2, 5));
  std::vector<uint8_t> img = b.build();
  const std::vector<uint8_t> full = img;
  img.resize(img.size() - 0x8000);
  write_file(image, img);
  LogRecorder log;
  auto card = mount(image);
  EXPECT_TRUE(log.contains(ruvive::kLogInfo, "Repaired legacy raw card image: " + image.string()));
  std::vector<uint8_t> repaired = read_file(image);
  ASSERT_EQ(repaired.size(), full.size());
  EXPECT_EQ(repaired, full);  // the missing blocks were free: 0xFF
  EXPECT_EQ(card->state(), kCardResultReady);
}

TEST_F(CardRawFileTest, LegacyImageWithAnAllocatedMissingBlockIsLeftAlone) {
  CardImageBuilder b(4);
  b.add_file(file_of("keep", 1, 5));
  std::vector<uint8_t> img = b.build();
  for (int copy = 0; copy < 2; ++copy) {
    fixtures::put_be16(img, fixtures::bat_map_offset(copy, 62), 0xFFFF);
    fixtures::fix_bat_checksums(img, copy);
  }
  img.resize(img.size() - 0x8000);
  write_file(image, img);
  LogRecorder log;
  auto card = mount(image);
  EXPECT_TRUE(log.contains(ruvive::kLogWarning,
                           "Not repairing legacy raw card image because missing block 62 is allocated: " + image.string()));
  EXPECT_EQ(read_file(image), img);
}

TEST_F(CardRawFileTest, LegacyImageWithBadTablesIsLeftAlone) {
  std::vector<uint8_t> img = CardImageBuilder(4).build();
  img[0x10] ^= 1;  // header checksum no longer matches
  img.resize(img.size() - 0x8000);
  write_file(image, img);
  LogRecorder log;
  auto card = mount(image);
  EXPECT_TRUE(log.contains(ruvive::kLogWarning, "Not repairing legacy raw card image with invalid metadata: " + image.string()));
  EXPECT_EQ(read_file(image), img);
}

TEST_F(CardRawFileTest, FailedWritesLeaveTheImageAndRemount) {
  CardImageBuilder b(4);
  b.add_file(file_of("old", 1, 6));
  b.add_file(file_of("outside", 1, 2));
  std::vector<uint8_t> img = b.build();
  for (int copy = 0; copy < 2; ++copy) {
    fixtures::put_be16(img, fixtures::dir_entry_offset(copy, 1) + 0x36, 4000);
    fixtures::fix_dir_checksums(img, copy);
  }
  write_file(image, img);
  auto card = mount(image);
  CardFileHandle fresh, broken, h;
  uint8_t data[16] = {1, 2, 3};

  // A new file reaches the image at once: a disk that refuses it fails the create itself, and the
  // card stays as it was (no entry, no blocks taken).
  int32_t free_bytes = 0, free_entries = 0;
  card->free_space(free_bytes, free_entries);
  {
    FileSizeLimit limit(64 * 1024);
    EXPECT_EQ(card->create_file("fresh", 8192, fresh), kCardResultIoError);
  }
  EXPECT_EQ(fresh.file_number, -1);
  EXPECT_EQ(read_file(image), img);
  EXPECT_EQ(card->open_by_name("fresh", h), kCardResultNoFile);
  EXPECT_EQ(card->state(), kCardResultReady);
  int32_t bytes_after = 0, entries_after = 0;
  card->free_space(bytes_after, entries_after);
  EXPECT_EQ(bytes_after, free_bytes);
  EXPECT_EQ(entries_after, free_entries);
  ASSERT_EQ(card->create_file("fresh", 8192, fresh), kCardResultReady);
  EXPECT_FALSE(card->dirty());
  const std::vector<uint8_t> created = read_file(image);
  EXPECT_NE(created, img);
  EXPECT_EQ(mount(image)->open_by_name("fresh", h), kCardResultReady);

  // A chain that leaves the card: the change in memory (a deletion) is dropped, the image stays.
  ASSERT_EQ(card->delete_by_name("old"), kCardResultReady);
  ASSERT_TRUE(card->dirty());
  ASSERT_EQ(card->open_by_name("outside", broken), kCardResultReady);
  EXPECT_EQ(card->write(broken, data, sizeof data), kCardResultBroken);
  EXPECT_FALSE(card->dirty());
  EXPECT_EQ(card->open_by_name("old", h), kCardResultReady);
  EXPECT_EQ(read_file(image), created);

  // The disk refuses the write: -5, the image unchanged, the card mounted from it again.
  ASSERT_EQ(card->delete_by_name("fresh"), kCardResultReady);
  ASSERT_EQ(card->open_by_name("old", h), kCardResultReady);
  {
    FileSizeLimit limit(64 * 1024);
    EXPECT_EQ(card->write(h, data, sizeof data), kCardResultIoError);
  }
  EXPECT_EQ(read_file(image), created);
  EXPECT_EQ(card->open_by_name("fresh", h), kCardResultReady);
  EXPECT_EQ(card->state(), kCardResultReady);

  ASSERT_EQ(card->delete_by_name("fresh"), kCardResultReady);
  {
    FileSizeLimit limit(64 * 1024);
    EXPECT_EQ(card->commit(), kCardResultIoError);
  }
  EXPECT_EQ(read_file(image), created);
  EXPECT_EQ(card->open_by_name("fresh", h), kCardResultReady);
  for (const auto& entry : fs::directory_iterator(dir.path()))
    EXPECT_EQ(entry.path(), image) << "temporary file left behind";
}

// A run that ends during a write leaves its temporary copy of the image; the next mount removes
// the copies of that image and nothing else.
TEST_F(CardRawFileTest, MountRemovesTemporaryCopiesLeftByEndedRuns) {
  write_file(image, CardImageBuilder(4).build());
  const std::vector<uint8_t> junk(100, 0xAB);
  const fs::path leftovers[] = {dir / "MemoryCardA.USA.raw.tmp-1234567890", dir / "MemoryCardA.USA.raw.tmp-9f3a"};
  const fs::path kept[] = {dir / "MemoryCardB.USA.raw.tmp-1234", dir / "MemoryCardA.USA.raw.tmp-",
                           dir / "MemoryCardA.USA.raw.tmp-12.bak", dir / "MemoryCardA.USA.raw.old"};
  for (const fs::path& p : leftovers) write_file(p, junk);
  for (const fs::path& p : kept) write_file(p, junk);
  auto card = mount(image);
  EXPECT_EQ(card->state(), kCardResultReady);
  for (const fs::path& p : leftovers) EXPECT_FALSE(fs::exists(p)) << p;
  for (const fs::path& p : kept) EXPECT_TRUE(fs::exists(p)) << p;
}

TEST_F(CardRawFileTest, FormatWritesAFullCardAndProbeMeasuresIt) {
  auto card = std::make_unique<CardRawFile>();
  card->set_ids("GZKE", "01");
  const fs::path path = dir / "sub" / "card.raw";
  EXPECT_FALSE(card->open(path));
  ASSERT_EQ(card->format(0, 128, 0), kCardResultReady);
  EXPECT_EQ(fs::file_size(path), 16u * 1024 * 1024);
  EXPECT_EQ(card->state(), kCardResultReady);
  CardProbeResult probe;
  card->probe(probe, path);
  EXPECT_EQ(probe.result, kCardResultReady);
  EXPECT_EQ(probe.mem_size, 128);
  EXPECT_EQ(probe.sector_size, 8192);
  card->probe(probe, dir / "missing.raw");
  EXPECT_EQ(probe.result, kCardResultNoCard);
  int32_t bytes = 0, entries = 0;
  card->free_space(bytes, entries);
  EXPECT_EQ(bytes, 2043 * 8192);
  EXPECT_EQ(entries, 127);
  uint16_t sum = 0, inverse = 0;
  card->header_checksums(sum, inverse);
  const std::vector<uint8_t> on_disk = read_file(path);
  EXPECT_EQ(sum, fixtures::get_be16(on_disk, 0x1FC));
  EXPECT_EQ(inverse, fixtures::get_be16(on_disk, 0x1FE));
  EXPECT_EQ(on_disk[5 * 8192], 0xFF);
  std::vector<uint8_t> fixed = on_disk;
  fixtures::fix_header_checksums(fixed);
  EXPECT_EQ(fixed, on_disk);
}

TEST_F(CardRawFileTest, MissingOrShortImagesDoNotMount) {
  auto card = std::make_unique<CardRawFile>();
  EXPECT_FALSE(card->open(dir / "missing.raw"));
  EXPECT_EQ(card->state(), kCardResultNoCard);
  CardFileHandle h;
  EXPECT_EQ(card->open_by_name("x", h), kCardResultNoCard);
  write_file(image, std::vector<uint8_t>(0x9000, 0));
  EXPECT_FALSE(card->open(image));
  EXPECT_EQ(card->state(), kCardResultNoCard);
}

TEST_F(CardRawFileTest, ToolsListExportImportAndDelete) {
  CardImageBuilder b(16);
  b.add_file(file_of("alpha", 1, 1));
  b.add_file(file_of("beta", 2, 2));
  CardImageFile other = file_of("foreign", 1, 3);
  other.maker = "02";
  b.add_file(other);
  write_file(image, b.build());
  const std::string path = image.string();

  std::vector<std::string> names;
  ASSERT_TRUE(CARDRawListFiles(path.c_str(), "GZKE", "01",
                               [](const char* name, void* user) { static_cast<std::vector<std::string>*>(user)->push_back(name); },
                               &names));
  EXPECT_EQ(names, (std::vector<std::string>{"alpha", "beta"}));
  EXPECT_FALSE(CARDRawListFiles(path.c_str(), "GZK", "01", [](const char*, void*) {}, nullptr));

  const uint32_t size = CARDRawExportFile(path.c_str(), "GZKE", "01", "beta", nullptr, 0);
  ASSERT_EQ(size, 64u + 2 * 8192);
  std::vector<uint8_t> gci(size);
  EXPECT_EQ(CARDRawExportFile(path.c_str(), "GZKE", "01", "beta", gci.data(), 100), size);  // too small: size only
  ASSERT_EQ(CARDRawExportFile(path.c_str(), "GZKE", "01", "beta", gci.data(), size), size);
  EXPECT_EQ(std::vector<uint8_t>(gci.begin() + 64, gci.end()), fixtures::gci_pattern(2 * 8192, 2));
  EXPECT_EQ(CARDRawExportFile(path.c_str(), "GZKE", "01", "missing", gci.data(), size), 0u);

  // Import into another card, then export again: the same bytes except the first block.
  const fs::path second = dir / "second.raw";
  ASSERT_TRUE(CARDRawImportGci(second.string().c_str(), gci.data(), gci.size(), false));
  EXPECT_EQ(fs::file_size(second), 16u * 1024 * 1024);  // created as a 128 Mbit card
  std::vector<uint8_t> again(size);
  ASSERT_EQ(CARDRawExportFile(second.string().c_str(), "GZKE", "01", "beta", again.data(), size), size);
  std::vector<uint8_t> a = gci, c = again;
  a[0x36] = a[0x37] = c[0x36] = c[0x37] = 0;
  EXPECT_EQ(a, c);

  EXPECT_FALSE(CARDRawImportGci(second.string().c_str(), gci.data(), gci.size(), false));  // exists
  gci[64] ^= 0xFF;
  ASSERT_TRUE(CARDRawImportGci(second.string().c_str(), gci.data(), gci.size(), true));
  ASSERT_EQ(CARDRawExportFile(second.string().c_str(), "GZKE", "01", "beta", again.data(), size), size);
  EXPECT_EQ(again[64], gci[64]);

  ASSERT_TRUE(CARDRawDeleteFile(path.c_str(), "GZKE", "01", "alpha"));
  EXPECT_FALSE(CARDRawDeleteFile(path.c_str(), "GZKE", "01", "alpha"));
  names.clear();
  CARDRawListFiles(path.c_str(), "GZKE", "01",
                   [](const char* name, void* user) { static_cast<std::vector<std::string>*>(user)->push_back(name); }, &names);
  EXPECT_EQ(names, std::vector<std::string>{"beta"});
}

TEST_F(CardRawFileTest, ImportRefusesMalformedGciBytes) {
  write_file(image, CardImageBuilder(16).build());
  const std::string path = image.string();
  fixtures::GciFile desc;
  desc.name = "ok";
  const std::vector<uint8_t> good = fixtures::build_gci(desc);
  EXPECT_FALSE(CARDRawImportGci(path.c_str(), nullptr, good.size(), false));
  EXPECT_FALSE(CARDRawImportGci(path.c_str(), good.data(), 64, false));
  EXPECT_FALSE(CARDRawImportGci(path.c_str(), good.data(), good.size() - 1, false));
  fixtures::GciFile lying = desc;
  lying.stored_block_count = 0x7FFF;
  EXPECT_FALSE(CARDRawImportGci(path.c_str(), fixtures::build_gci(lying).data(), good.size(), false));
  fixtures::GciFile nameless = desc;
  nameless.name = "";
  EXPECT_FALSE(CARDRawImportGci(path.c_str(), fixtures::build_gci(nameless).data(), good.size(), false));
  fixtures::GciFile short_code = desc;
  short_code.game = "GZ";
  EXPECT_FALSE(CARDRawImportGci(path.c_str(), fixtures::build_gci(short_code).data(), good.size(), false));
  EXPECT_TRUE(CARDRawImportGci(path.c_str(), good.data(), good.size(), false));
}

TEST_F(CardRawFileTest, ImportWithOverwriteOnAFullCardReusesTheOldBlocks) {
  CardImageBuilder b(4);
  b.add_file(file_of("filler", 57, 1));
  b.add_file(file_of("save", 2, 2));
  write_file(image, b.build());
  fixtures::GciFile desc;
  desc.name = "save";
  desc.blocks = 2;
  desc.data = fixtures::gci_pattern(2 * 8192, 77);
  const std::vector<uint8_t> gci = fixtures::build_gci(desc);
  ASSERT_TRUE(CARDRawImportGci(image.string().c_str(), gci.data(), gci.size(), true));
  std::vector<uint8_t> out(gci.size());
  ASSERT_EQ(CARDRawExportFile(image.string().c_str(), "GZKE", "01", "save", out.data(), uint32_t(out.size())), out.size());
  EXPECT_TRUE(std::equal(out.begin() + 64, out.end(), gci.begin() + 64));
  desc.blocks = 3;
  const std::vector<uint8_t> bigger = fixtures::build_gci(desc);
  EXPECT_FALSE(CARDRawImportGci(image.string().c_str(), bigger.data(), bigger.size(), true));
}
