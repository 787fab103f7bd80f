#include "platform/save_transfer/compilation_save.hpp"

#include <gtest/gtest.h>

#include "platform/save_transfer/card_save_file.hpp"
#include "tests/fixtures/compilation_save_writer.hpp"

namespace st = save_transfer;

namespace {

fixtures::CompilationEntryDesc Entry(uint8_t fill) {
  fixtures::CompilationEntryDesc e;
  e.exists = e.used = e.valid_header = true;
  e.kind = 4;
  e.hard_mode = 1;
  e.item_percentage = 63;
  e.play_time = 4321.5;
  e.energy_tanks = 7;
  e.world_id = 0x42B935E4;
  e.data.assign(4000, fill);
  return e;
}

}  // namespace

TEST(CompilationSave, ValidationChecksSizeFormatAndChecksumInThatOrder) {
  const std::vector<uint8_t> good = fixtures::build_compilation_save({});
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool ok;
    std::string message;
  };
  std::vector<Case> cases;
  cases.push_back({"good", good, true, ""});
  cases.push_back({"one byte short", {good.begin(), good.end() - 1}, false, "save.bin is 114687 bytes, not 114688"});
  std::vector<uint8_t> format = good;
  format[7] ^= 1;
  fixtures::fix_compilation_checksum(format);
  cases.push_back({"format id", format, false, "save.bin has an unknown format id"});
  std::vector<uint8_t> inside = good;
  inside[104459] ^= 1;
  cases.push_back({"last checked byte", inside, false, "save.bin fails its checksum"});
  std::vector<uint8_t> outside = good;
  outside[104460] ^= 1;
  cases.push_back({"first unchecked byte", outside, true, ""});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_EQ(st::ValidateCompilationSave(c.bytes.data(), c.bytes.size(), error), c.ok);
    EXPECT_EQ(error, c.message);
  }
}

TEST(CompilationSave, EntriesAreSelectedAndRead) {
  fixtures::CompilationSaveDesc d;
  d.selected = 5;
  std::vector<uint8_t> bin = fixtures::build_compilation_save(d);
  EXPECT_EQ(st::SelectedCompilationFile(bin.data()), -1);
  d.entries[1] = Entry(0x31);
  d.entries[2] = Entry(0x32);
  bin = fixtures::build_compilation_save(d);
  EXPECT_EQ(st::SelectedCompilationFile(bin.data()), 1) << "the first used entry";
  d.selected = 2;
  bin = fixtures::build_compilation_save(d);
  EXPECT_EQ(st::SelectedCompilationFile(bin.data()), 2);
  EXPECT_FALSE(st::CompilationFileExists(bin.data(), 3));

  st::CompilationFile file;
  ASSERT_TRUE(st::ReadCompilationFile(bin.data(), 2, file));
  EXPECT_EQ(file.data, std::vector<uint8_t>(4000, 0x32));
  EXPECT_EQ(file.hard_mode, 1u);
  EXPECT_EQ(file.item_percentage, 63u);
  EXPECT_EQ(file.play_time, 4321.5);
  EXPECT_EQ(file.energy_tanks, 7u);
  EXPECT_EQ(file.world_id, 0x42B935E4u);
  EXPECT_FALSE(st::ReadCompilationFile(bin.data(), 0, file));
  d.entries[2].valid_header = false;
  bin = fixtures::build_compilation_save(d);
  EXPECT_FALSE(st::ReadCompilationFile(bin.data(), 2, file));
}

TEST(CompilationSave, WritingAnEntryFillsItsRecordHeaderAndChecksum) {
  fixtures::CompilationSaveDesc d;
  d.word_1900 = 0;
  d.entries[0] = Entry(0x30);
  const std::vector<uint8_t> bin = fixtures::build_compilation_save(d);

  st::CompilationFile file;
  file.data.assign(4000, 0x5A);
  file.hard_mode = 0;
  file.item_percentage = 12;
  file.play_time = 99.25;
  file.energy_tanks = 2;
  file.world_id = 0x1BAA96C2;
  std::vector<uint8_t> out;
  std::string error;
  ASSERT_TRUE(st::WriteCompilationFile(bin, 2, file, out, error)) << error;
  ASSERT_TRUE(st::ValidateCompilationSave(out.data(), out.size(), error)) << error;
  EXPECT_TRUE(std::equal(out.begin() + 17, out.begin() + 24, out.begin() + 31)) << "entry 0's record is copied";
  EXPECT_NE(st::LoadBe32(out.data() + 1900), 0u);
  const uint8_t* h = out.data() + 1300;
  EXPECT_EQ(st::LoadBe32(h + 116), 9u) << "a new header's kind";
  EXPECT_EQ(st::LoadBe32(h + 136), 3u);
  EXPECT_EQ(h[141], 1);
  EXPECT_EQ(h[142], 1);
  EXPECT_EQ(h[152], 1);
  st::CompilationFile back;
  ASSERT_TRUE(st::ReadCompilationFile(out.data(), 2, back));
  EXPECT_EQ(back.data, file.data);
  EXPECT_EQ(back.play_time, 99.25);
  EXPECT_EQ(back.world_id, 0x1BAA96C2u);

  // Over a valid header its kind and carried fields stay.
  ASSERT_TRUE(st::WriteCompilationFile(bin, 0, file, out, error)) << error;
  EXPECT_EQ(st::LoadBe32(out.data() + 100 + 116), 4u);
  EXPECT_EQ(out[100 + 141], 7);
  EXPECT_EQ(out[100 + 142], 5);
  EXPECT_EQ(out[100 + 152], 6);

  std::vector<uint8_t> broken = bin;
  broken[50] ^= 1;
  EXPECT_FALSE(st::WriteCompilationFile(broken, 0, file, out, error));
  EXPECT_EQ(error, "the Tessary save to write into: save.bin fails its checksum");
  EXPECT_FALSE(st::WriteCompilationFile(bin, 3, file, out, error));
  EXPECT_EQ(error, "no Tessary file to write into");
}
