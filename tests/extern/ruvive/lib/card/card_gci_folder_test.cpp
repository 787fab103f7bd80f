#include <memory>

#include <gtest/gtest.h>

#include "card/card_gci_folder.hpp"
#include "card_test_support.hpp"
#include "tests/fixtures/card_image.hpp"
#include "tests/fixtures/gci_builder.hpp"

using namespace ruvive::card;
using namespace card_test;
using fixtures::GciFile;

namespace {

class CardGciFolderTest : public ::testing::Test {
 protected:
  std::unique_ptr<CardGciFolder> mount() {
    auto card = std::make_unique<CardGciFolder>();
    card->set_ids("ABCD", "01");
    EXPECT_TRUE(card->open(folder));
    return card;
  }
  void put(const std::string& file, const GciFile& desc) { write_file(folder / file, fixtures::build_gci(desc)); }
  // Mounting fails with the card unusable (-6) and a warning holding `warning`.
  std::unique_ptr<CardGciFolder> mount_refused(const std::string& warning) {
    LogRecorder log;
    auto card = std::make_unique<CardGciFolder>();
    card->set_ids("ABCD", "01");
    EXPECT_FALSE(card->open(folder));
    EXPECT_EQ(card->state(), kCardResultBroken);
    bool logged = false;
    for (const LogLine& l : log.lines) logged |= l.level == ruvive::kLogWarning && l.text.find(warning) != std::string::npos;
    EXPECT_TRUE(logged) << warning;
    return card;
  }

  TempDir dir;
  fs::path folder = dir / "Card A";
};

GciFile save(const std::string& name, uint16_t blocks = 1, uint8_t seed = 1) {
  GciFile s;
  s.game = "ABCD";
  s.maker = "01";
  s.name = name;
  s.blocks = blocks;
  s.data = fixtures::gci_pattern(size_t(blocks) * 8192, seed);
  return s;
}

}  // namespace

TEST_F(CardGciFolderTest, MountsSavesAndSkipsOtherEntries) {
  put("01-ABCD-one.gci", save("one", 1, 1));
  GciFile foreign = save("one", 2, 2);
  foreign.game = "WXYZ";
  put("other.gci", foreign);
  put("notes.txt", save("txt"));
  put("upper.GCI", save("upper"));
  fs::create_directories(folder / "_deleted");
  auto card = mount();
  EXPECT_EQ(card->state(), kCardResultReady);
  EXPECT_EQ(card->records().size(), 2u);  // files of every game code are recorded

  CardFileHandle h;
  ASSERT_EQ(card->open_by_name("one", h), kCardResultReady);
  EXPECT_EQ(card->records()[h.file_number].entry.game_code[0], 'A');
  // Reading 8192 bytes at offset 0 of a one-block save reads file bytes 64 to 8255.
  std::vector<uint8_t> got(8192);
  ASSERT_EQ(card->read(h, got.data(), 8192), kCardResultReady);
  EXPECT_EQ(got, fixtures::gci_pattern(8192, 1));
  EXPECT_EQ(h.offset, 0);  // the offset does not move
  EXPECT_EQ(card->open_by_name("upper", h), kCardResultNoFile);

  int32_t bytes = 0, entries = 0;
  card->free_space(bytes, entries);
  EXPECT_EQ(bytes, 0xFF6000 - 3 * 8192);
  EXPECT_EQ(entries, 125);
  uint64_t serial = 0;
  card->serial_number(serial);
  EXPECT_EQ(serial, 0x4743494600000001ull);
}

// Save files whose replacement an ended run cut short leave "<file>.gci.tmp-<n>" behind; the next
// mount removes them and leaves every other file.
TEST_F(CardGciFolderTest, MountRemovesTemporaryFilesLeftByEndedRuns) {
  put("01-ABCD-one.gci", save("one"));
  const std::vector<uint8_t> junk(100, 0xCD);
  const fs::path leftovers[] = {folder / "01-ABCD-one.gci.tmp-77", folder / "01-ABCD-two.gci.tmp-5e1"};
  const fs::path kept[] = {folder / "notes.txt.tmp-77", folder / "01-ABCD-one.gci.tmp-x"};
  for (const fs::path& p : leftovers) write_file(p, junk);
  for (const fs::path& p : kept) write_file(p, junk);
  auto card = mount();
  EXPECT_EQ(card->state(), kCardResultReady);
  CardFileHandle h;
  EXPECT_EQ(card->open_by_name("one", h), kCardResultReady);
  for (const fs::path& p : leftovers) EXPECT_FALSE(fs::exists(p)) << p;
  for (const fs::path& p : kept) EXPECT_TRUE(fs::exists(p)) << p;
}

TEST_F(CardGciFolderTest, DuplicateIdentityMakesTheCardUnusable) {
  put("a.gci", save("same", 1, 1));
  put("b.gci", save("same", 2, 2));
  auto card = mount_refused("Duplicate CARD identity in GCI folder: '");
  CardFileHandle h;
  EXPECT_EQ(card->open_by_name("same", h), kCardResultBroken);
  EXPECT_EQ(card->create_file("new", 8192, h), kCardResultBroken);
  EXPECT_EQ(card->commit(), kCardResultBroken);
}

TEST_F(CardGciFolderTest, TooShortOrTooManyFilesRefuseTheFolder) {
  write_file(folder / "short.gci", std::vector<uint8_t>(10, 0));
  auto card = std::make_unique<CardGciFolder>();
  EXPECT_FALSE(card->open(folder));
  EXPECT_EQ(card->state(), kCardResultIoError);
  fs::remove(folder / "short.gci");
  for (int i = 0; i < 128; ++i) put("s" + std::to_string(i) + ".gci", save("s" + std::to_string(i)));
  EXPECT_FALSE(card->open(folder));
  EXPECT_EQ(card->state(), kCardResultBroken);
  EXPECT_FALSE(card->open(dir / "missing"));
  EXPECT_EQ(card->state(), kCardResultNoCard);
}

TEST_F(CardGciFolderTest, CreateNamesFilesAndRefusesDuplicates) {
  fs::create_directories(folder);
  auto card = mount();
  // A file that appeared after mounting holds the plain name.
  write_file(folder / "01-ABCD-a_b.gci", {1, 2, 3});
  CardFileHandle h;
  EXPECT_EQ(card->make_gci_file_name("a:b"), "01-ABCD-a_b-1.gci");
  EXPECT_EQ(card->make_gci_file_name("x</>\\|?*\"\x01"), "01-ABCD-x_________.gci");
  EXPECT_EQ(card->make_gci_file_name(".."), "01-ABCD-...gci");
  ASSERT_EQ(card->create_file("a:b", 8192, h), kCardResultReady);
  EXPECT_TRUE(fs::exists(folder / "01-ABCD-a_b-1.gci"));
  EXPECT_EQ(fs::file_size(folder / "01-ABCD-a_b-1.gci"), 64u + 8192);
  EXPECT_EQ(card->create_file("a:b", 8192, h), kCardResultExists);
  EXPECT_EQ(card->create_file("x", 8191, h), kCardResultFatal);
  EXPECT_EQ(card->create_file("abcdefghijklmnopqrstuvwxyz0123456", 8192, h), kCardResultNameTooLong);
  EXPECT_EQ(card->create_file("huge", 2043 * 8192, h), kCardResultInsufficientSpace);

  // The new file's entry: big-endian, the folder's codes, permissions 0x04, no icons or comment.
  const std::vector<uint8_t> bytes = read_file(folder / "01-ABCD-a_b-1.gci");
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "ABCD01");
  EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 11), "a:b");
  EXPECT_EQ(fixtures::get_be16(bytes, 0x36), 5);
  EXPECT_EQ(fixtures::get_be16(bytes, 0x38), 1);
  EXPECT_EQ(fixtures::get_be32(bytes, 0x2C), 0xFFFFFFFFu);
  EXPECT_EQ(fixtures::get_be32(bytes, 0x3C), 0xFFFFFFFFu);
  EXPECT_EQ(fixtures::get_be16(bytes, 0x32), 1);
  EXPECT_EQ(bytes[0x34], 0x04);
}

TEST_F(CardGciFolderTest, WriteCommitAndRemountRoundTrip) {
  fs::create_directories(folder);
  {
    auto card = mount();
    CardFileHandle h;
    ASSERT_EQ(card->create_file("progress", 2 * 8192, h), kCardResultReady);
    const std::vector<uint8_t> data = fixtures::gci_pattern(2 * 8192, 42);
    ASSERT_EQ(card->write(h, data.data(), uint32_t(data.size())), kCardResultReady);
    card->seek(h, 100, kCardSeekSet);
    const uint8_t patch[3] = {9, 9, 9};
    ASSERT_EQ(card->write(h, patch, 3), kCardResultReady);
    card->seek(h, 1, kCardSeekEnd);
    EXPECT_EQ(h.offset, 2 * 8192 - 1);
    EXPECT_EQ(card->write(h, patch, 2), kCardResultLimit);
    CardStatus st;
    ASSERT_EQ(card->get_status(h.file_number, st), kCardResultReady);
    st.icon_address = 0;
    st.comment_address = 0x200;
    ASSERT_EQ(card->set_status(h.file_number, st), kCardResultReady);
    ASSERT_EQ(card->commit(), kCardResultReady);
    ASSERT_EQ(card->close_file(h), kCardResultReady);
    EXPECT_EQ(card->read(h, st.file_name, 1), kCardResultNoCard);  // closed
  }
  auto card = mount();
  CardFileHandle h;
  ASSERT_EQ(card->open_by_name("progress", h), kCardResultReady);
  std::vector<uint8_t> got(2 * 8192);
  ASSERT_EQ(card->read(h, got.data(), uint32_t(got.size())), kCardResultReady);
  std::vector<uint8_t> expect = fixtures::gci_pattern(2 * 8192, 42);
  expect[100] = expect[101] = expect[102] = 9;
  EXPECT_EQ(got, expect);
  CardStatus st;
  ASSERT_EQ(card->get_status(h.file_number, st), kCardResultReady);
  EXPECT_EQ(st.icon_address, 0u);
  EXPECT_EQ(st.comment_address, 0x200u);
}

TEST_F(CardGciFolderTest, SavesClaimingMoreThanTheyHoldOrTheCardFitsRefuseTheFolder) {
  struct Case {
    const char* name;
    std::vector<GciFile> saves;
    const char* warning;
  };
  GciFile lying = save("liar", 1);
  lying.stored_block_count = 0xFFFF;  // the entry claims far more than the file holds
  GciFile big = save("big", 2040);
  const Case cases[] = {
      {"more blocks than the file", {lying}, "GCI file '"},
      {"more blocks than the card", {big, save("b", 2), save("c", 2)}, "with the saves before it the folder needs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder);
    for (const GciFile& g : c.saves) put(g.name + ".gci", g);
    mount_refused(c.warning);
    EXPECT_TRUE(fs::exists(folder / (c.saves[0].name + ".gci")));  // the user's files stay
  }
  // Within the card: 2040 + 3 blocks fill the 2043 blocks of data space exactly.
  fs::remove_all(folder);
  put("big.gci", big);
  put("b.gci", save("b", 3));
  auto card = mount();
  int32_t bytes = -1, entries = 0;
  card->free_space(bytes, entries);
  EXPECT_EQ(bytes, 0);
}

TEST_F(CardGciFolderTest, ReadsAreBoundedByTheFile) {
  put("one.gci", save("one", 1));
  auto card = mount();
  CardFileHandle h;
  ASSERT_EQ(card->open_by_name("one", h), kCardResultReady);
  std::vector<uint8_t> buf(3 * 8192);
  EXPECT_EQ(card->read(h, buf.data(), 8193), kCardResultLimit);
  card->seek(h, 0x7FFFFFFF, kCardSeekSet);
  EXPECT_EQ(card->read(h, buf.data(), 1), kCardResultLimit);
  card->seek(h, 8192, kCardSeekSet);
  EXPECT_EQ(card->read(h, buf.data(), 0xFFFFFFFFu), kCardResultLimit);
  EXPECT_EQ(card->write(h, buf.data(), 0xFFFFFFFFu), kCardResultLimit);
  card->seek(h, -5, kCardSeekSet);
  EXPECT_EQ(card->read(h, buf.data(), 1), kCardResultLimit);
  card->seek(h, 10, kCardSeekSet);
  card->seek(h, 0x7FFFFFFF, kCardSeekCurrent);  // saturates instead of wrapping
  EXPECT_EQ(h.offset, 0x7FFFFFFF);
}

TEST_F(CardGciFolderTest, DeleteMovesToDeletedAndReusesTheNumber) {
  put("01-ABCD-first.gci", save("first", 3));
  put("01-ABCD-second.gci", save("second"));
  auto card = mount();
  int32_t before = 0, entries = 0;
  card->free_space(before, entries);
  CardFileHandle h;
  ASSERT_EQ(card->open_by_name("first", h), kCardResultReady);
  const int32_t number = h.file_number;
  fs::create_directories(folder / "_deleted");
  write_file(folder / "_deleted" / "01-ABCD-first.gci", {7});  // replaced by the newer delete
  ASSERT_EQ(card->delete_by_name("first"), kCardResultReady);
  EXPECT_FALSE(fs::exists(folder / "01-ABCD-first.gci"));
  EXPECT_EQ(fs::file_size(folder / "_deleted" / "01-ABCD-first.gci"), 64u + 3 * 8192);
  int32_t after = 0;
  card->free_space(after, entries);
  EXPECT_EQ(after - before, 3 * 8192);
  EXPECT_EQ(card->open_by_index(number, h), kCardResultNoFile);
  EXPECT_EQ(card->delete_by_index(number), kCardResultNoFile);
  ASSERT_EQ(card->create_file("third", 8192, h), kCardResultReady);
  EXPECT_EQ(h.file_number, number);
}

TEST_F(CardGciFolderTest, RenameMovesTheFileNowAndTheEntryAtCommit) {
  put("01-ABCD-old.gci", save("old"));
  put("01-ABCD-taken.gci", save("taken"));
  auto card = mount();
  EXPECT_EQ(card->rename_file("old", "taken"), kCardResultExists);
  EXPECT_EQ(card->rename_file("nothing", "x"), kCardResultNoFile);
  ASSERT_EQ(card->rename_file("old", "new"), kCardResultReady);
  EXPECT_TRUE(fs::exists(folder / "01-ABCD-new.gci"));
  EXPECT_FALSE(fs::exists(folder / "01-ABCD-old.gci"));
  std::vector<uint8_t> bytes = read_file(folder / "01-ABCD-new.gci");
  EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 11), "old");
  ASSERT_EQ(card->commit(), kCardResultReady);
  bytes = read_file(folder / "01-ABCD-new.gci");
  EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 12), std::string("new\0", 4));
}

TEST_F(CardGciFolderTest, FormatCreatesTheFolderAndProbeSeesIt) {
  auto card = std::make_unique<CardGciFolder>();
  card->set_ids("ABCD", "01");
  CardProbeResult probe;
  card->probe(probe, folder);
  EXPECT_EQ(probe.result, kCardResultNoCard);
  EXPECT_FALSE(card->open(folder));
  ASSERT_EQ(card->format(0, 128, 1), kCardResultReady);
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(card->state(), kCardResultReady);
  EXPECT_TRUE(card->records().empty());
  put("later.gci", save("later"));
  CardFileHandle h;
  EXPECT_EQ(card->open_by_name("later", h), kCardResultNoFile);  // seen only after mounting again
  EXPECT_TRUE(card->open(folder));
  EXPECT_EQ(card->open_by_name("later", h), kCardResultReady);
  card->probe(probe, folder);
  EXPECT_EQ(probe.result, kCardResultReady);
  EXPECT_EQ(probe.mem_size, 128);
  card->close();
  EXPECT_EQ(card->state(), kCardResultNoCard);
  EXPECT_EQ(card->open_by_name("later", h), kCardResultNoCard);
}

TEST_F(CardGciFolderTest, FailedWritesKeepTheOldFile) {
  put("01-ABCD-keep.gci", save("keep", 8, 3));
  const std::vector<uint8_t> original = read_file(folder / "01-ABCD-keep.gci");
  auto card = mount();
  CardFileHandle h;
  ASSERT_EQ(card->open_by_name("keep", h), kCardResultReady);
  std::vector<uint8_t> data(8192, 0xAB);
  {
    FileSizeLimit limit(16 * 1024);
    EXPECT_EQ(card->write(h, data.data(), uint32_t(data.size())), kCardResultIoError);
    CardStatus st;
    ASSERT_EQ(card->get_status(h.file_number, st), kCardResultReady);
    st.icon_address = 0x1234;
    ASSERT_EQ(card->set_status(h.file_number, st), kCardResultReady);
    EXPECT_EQ(card->commit(), kCardResultIoError);
  }
  EXPECT_EQ(read_file(folder / "01-ABCD-keep.gci"), original);
  // The entry was read back from the file, so memory and disk agree again.
  CardStatus st;
  ASSERT_EQ(card->get_status(h.file_number, st), kCardResultReady);
  EXPECT_EQ(st.icon_address, 0xFFFFFFFFu);
  EXPECT_EQ(card->state(), kCardResultReady);
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(folder)) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);
}
