#pragma once

// A real slot-A card for the save-transfer tests: a fixture disc of the chosen release is mounted
// (so the running game code is its code) and the card layer is started on a raw image or a GCI
// folder under <temp>/emu/OB, laid out as the emulator lays out its cards.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "card/card_api.hpp"
#include "dvd/dvd.hpp"
#include "platform/save_transfer/card_files.hpp"
#include "platform/save_transfer/emulator_folders.hpp"
#include "tests/extern/ruvive/lib/kit_test_support.hpp"
#include "tests/fixtures/card_save_writer.hpp"
#include "tests/fixtures/disc_image_writer.hpp"
#include "tests/fixtures/save_data_writer.hpp"
#include "tests/fixtures/temp_folder.hpp"

namespace save_setup {

class CardTest : public ::testing::Test {
 protected:
  void TearDown() override {
    ruvive::card::detail::reset_card_api();
    ruvive::testing::set_user_folder(nullptr);
    ruvive_dvd_unmount();
    ResetSaveTransferSettingsForTest();
  }

  // Mounts a disc of `code` and starts slot A as the given kind of card.
  void Start(const std::string& code, int32_t kind) {
    fixtures::DiscLayout layout;
    layout.game_id = code + "77";
    layout.files = {{"/a.bin", fixtures::Bytes{1, 2, 3}}};
    ASSERT_TRUE(fixtures::write_file(temp.path() + "disc.iso", fixtures::build_disc(layout).image));
    ASSERT_TRUE(ruvive_dvd_mount((temp.path() + "disc.iso").c_str()));
    ruvive::card::detail::reset_card_api();
    std::filesystem::create_directories(Base());
    ruvive::testing::set_user_folder(Base().c_str());
    ruvive_card_set_disc_game_code(code.c_str());
    CARDSetCardKind(kind);
    CARDInit(code.c_str(), "01");
    SetSaveTransferUserFolder(temp.path() + "user");
  }

  std::string Emulator() const { return temp.path() + "emu"; }
  std::string Base() const { return temp.path() + "emu/OB"; }
  std::string CardFolder(const std::string& region = "USA") const { return Base() + "/" + region + "/Card A"; }
  std::string Backups() const { return temp.path() + "user/save-backups"; }

  std::string Put(const std::string& relative, const std::vector<uint8_t>& bytes) const {
    return temp.write(relative, std::string(bytes.begin(), bytes.end()));
  }
  static std::vector<uint8_t> Read(const std::string& path) {
    const std::string text = fixtures::TempFolder::read(path);
    return {text.begin(), text.end()};
  }

  fixtures::TempFolder temp;
};

// A card save file of `code` with one present slot (slot 1) of the matching layout.
inline std::vector<uint8_t> CardSave(const std::string& code, uint32_t seed, uint32_t save_time = 1000) {
  const bool compilation = code[0] == 'U';
  const fixtures::SaveLayoutCounts& counts = compilation      ? fixtures::compilation_counts()
                                             : code == "HX4P" ? fixtures::pal_counts()
                                                              : fixtures::usa_counts();
  fixtures::SaveSlot slot = fixtures::make_save_slot(counts, seed);
  slot.save_time = save_time;
  // Values with no place in the other release of the ported game are left clear, so that a
  // conversion between the two loses nothing.
  if (code == "HX4E") slot.worlds[2].relays[62] = 0;
  if (code == "HX4P") {
    slot.worlds[2].relays[65] = 0;
    slot.worlds[2].layers[28 + 7] = 0;  // world 2, area 6, layer 8
    for (auto& p : slot.players)
      for (const size_t at : {29, 567, 763}) p.scans[at] = 0;
  }
  fixtures::SaveDataDesc d;
  d.signature = counts.signature;
  d.slots[0] = fixtures::write_save_slot(slot);
  // The PAL release keeps its system block in the USA release's form.
  const uint32_t system_flags = compilation ? counts.system_flags : fixtures::usa_counts().system_flags;
  d.system_block = fixtures::write_system_block(0, std::vector<uint8_t>(system_flags, 0), 0);
  fixtures::CardSaveDesc c;
  c.game = code;
  c.copies[0] = {fixtures::build_save_data(d), 3, fixtures::CopyCrcOrder::kBigEndian};
  c.copies[1] = c.copies[0];
  return fixtures::build_card_save(c);
}

}  // namespace save_setup
