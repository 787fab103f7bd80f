#include "platform/disc/randomizer.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/disc/item_catalogue.hpp"
#include "tests/fixtures/temp_folder.hpp"

namespace PortRandomizer {
namespace {

constexpr std::uint32_t kWorld = 0x3BFA3EFF, kArea = 0x1E2A5B11;

const char* kSeed = R"({"seed": "a seed with a long name", "locations": {
  "3BFA3EFF:1E2A5B11:00020127": {"item": "energytanks", "amount": 1},
  "3BFA3EFF:1E2A5B11:00030001": {"item": "Missile", "capacity": 5, "extra": {"x": true}},
  "3bfa3eff:1e2a5b11:00040001": {"item": "DarkBeam"}}})";

class Randomizer : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"ZK_RANDO_DUMP", "ZK_RANDO_GEN", "ZK_RANDO_SEED", "ZK_USER_PATH"}) ::unsetenv(name);
    ::setenv("ZK2_USER_PATH", folder.path().c_str(), 1);
    ResetRandomizerForTest();
  }
  void TearDown() override {
    ResetRandomizerForTest();
    ::unsetenv("ZK2_USER_PATH");
    ::unsetenv("ZK_RANDO_DUMP");
  }
  void Seed(const std::string& text) { folder.write("randomizer_seed.json", text); }
  fixtures::TempFolder folder;
};

TEST_F(Randomizer, WithoutASeedNothingChanges) {
  std::int32_t item = 44, capacity = 5, amount = 5;
  EXPECT_FALSE(ApplyToPickup(kWorld, kArea, 0x00020127, item, capacity, amount));
  EXPECT_EQ(item, 44);
  EXPECT_FALSE(IsActive());
  EXPECT_STREQ(StatusLine(), "rando: off");
  RecordCheck(kWorld, kArea, 1, 44);
  EXPECT_EQ(CheckCount(), 0u);
  EXPECT_EQ(SeedFilePath(), folder.path() + "randomizer_seed.json");
  EXPECT_EQ(LocationsLogPath(), folder.path() + "randomizer_locations.log");
}

TEST_F(Randomizer, PlacementsAnswerThePickupHooks) {
  Seed(kSeed);
  EXPECT_TRUE(IsActive());
  EXPECT_STREQ(SeedName(), "a seed with a long name");
  struct Case {
    std::uint32_t editorId;
    bool found;
    std::int32_t item, capacity, amount;
  };
  const Case cases[] = {
      {0x00020127, true, 42, 7, 1},    // amount given, capacity kept
      {0x00030001, true, 44, 5, 9},    // capacity given, amount kept
      {0x00040001, false, 1, 7, 9},    // the seed's lower-case key never matches
      {0x00050001, false, 1, 7, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.editorId);
    std::int32_t item = 1, capacity = 7, amount = 9;
    EXPECT_EQ(ApplyToPickup(kWorld, kArea, c.editorId, item, capacity, amount), c.found);
    EXPECT_EQ(item, c.item);
    EXPECT_EQ(capacity, c.capacity);
    EXPECT_EQ(amount, c.amount);
    std::string message = "unchanged";
    EXPECT_EQ(PickupMessage(kWorld, kArea, c.editorId, c.item, message), c.found);
    EXPECT_EQ(message, c.found ? ItemDisplayName(c.item) + " acquired!" : "unchanged");
  }
  std::string message;
  EXPECT_TRUE(PickupMessage(kWorld, kArea, 0x00030001, 500, message));
  EXPECT_EQ(message, "Unknown acquired!");

  RecordCheck(kWorld, kArea, 0x00030001, 44);
  RecordCheck(kWorld, kArea, 0x00099999, 3);  // every collection counts, placed or not
  EXPECT_EQ(CheckCount(), 2u);
  EXPECT_STREQ(StatusLine(), "rando: a seed with a long n, 2 checks");
  EXPECT_EQ(fixtures::TempFolder::read(folder.path() + "randomizer_checks.log"),
            "CHECK 3BFA3EFF:1E2A5B11:00030001 Missile\nCHECK 3BFA3EFF:1E2A5B11:00099999 AnnihilatorBeam\n");

  SuppressHudMemo(17);
  SuppressHudMemo(17);
  EXPECT_TRUE(TakeSuppressedHudMemo(17));
  EXPECT_FALSE(TakeSuppressedHudMemo(17));
}

TEST_F(Randomizer, DumpModeLogsAndChangesNothing) {
  const struct {
    const char* value;
    bool dump;
  } cases[] = {{"0", false}, {"00", true}, {"false", true}, {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    ResetRandomizerForTest();
    ::setenv("ZK_RANDO_DUMP", c.value, 1);
    EXPECT_EQ(IsDumpMode(), c.dump);
  }
  ResetRandomizerForTest();
  ::setenv("ZK_RANDO_DUMP", "1", 1);
  ::setenv("ZK_RANDO_GEN", "never", 1);  // nothing is generated in dump mode
  Seed(kSeed);
  std::int32_t item = 44, capacity = 5, amount = 5;
  EXPECT_FALSE(ApplyToPickup(kWorld, kArea, 0x00020127, item, capacity, amount));
  EXPECT_EQ(item, 44);
  std::int32_t seedItem = 0, seedCapacity = 0;
  EXPECT_TRUE(LookupItemAndCapacity(kWorld, kArea, 0x00030001, seedItem, seedCapacity));
  EXPECT_EQ(seedCapacity, 5);
  std::string message;
  EXPECT_FALSE(PickupMessage(kWorld, kArea, 0x00020127, 42, message));
  EXPECT_STREQ(StatusLine(), "rando: dump mode");
  EXPECT_EQ(fixtures::TempFolder::read(LocationsLogPath()),
            "LOC 3BFA3EFF:1E2A5B11:00020127 Missile amount=5 capacity=5\n");
  ::unsetenv("ZK_RANDO_GEN");
}

TEST_F(Randomizer, BadOrEmptySeedsLeaveItOff) {
  const struct {
    const char* text;
    const char* name;  // an empty placement list still names its seed; a malformed file does not
  } cases[] = {{R"({"seed": "x", "locations": {}})", "x"},
               {R"({"seed": "x", "locations": {"k": {"item": "Nope"}}})", ""},
               {"\xEF\xBB\xBF{}", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ResetRandomizerForTest();
    Seed(c.text);
    EXPECT_FALSE(IsActive());
    EXPECT_STREQ(SeedName(), c.name);
    EXPECT_STREQ(StatusLine(), "rando: off");
  }
}

TEST_F(Randomizer, GenerationNeedsANameAndAWorld) {
  std::string message = "old";
  EXPECT_FALSE(GenerateFromOverlay("", message));
  EXPECT_EQ(message, "Give the seed a name first.");
  EXPECT_FALSE(GenerateFromOverlay("name", message));
  EXPECT_EQ(message,
            "No seed was written: no beatable placement, or the seed file could not be written (see the log).");
}

TEST(ItemCatalogue, NamesIdsAndDisplayNames) {
  EXPECT_STREQ(ItemName(0), "PowerBeam");
  EXPECT_STREQ(ItemName(108), "ChargeCombo");
  EXPECT_STREQ(ItemName(109), "Unknown");
  EXPECT_STREQ(ItemName(-1), "Unknown");
  const struct {
    const char* name;
    std::int32_t id;
  } ids[] = {{"ENERGYTANKS", 42}, {"EnergyTank", -1}, {"TempleKey1 ", -1}, {"", -1}, {"chargecombo", 108}};
  for (const auto& c : ids) EXPECT_EQ(ItemIdByName(c.name), c.id) << c.name;
  EXPECT_EQ(ItemIdByName(nullptr), -1);
  const struct {
    std::int32_t id;
    const char* display;
  } names[] = {{19, "Dark Bomb"},       {101, "Sky Shrine Key"}, {48, "Multiplayer Num Players Joined"},
               {24, "Space Jump Boots"}, {91, "Unknown 91"},      {44, "Missile Expansion"},
               {107, "Energy Transfer Module"}, {-5, "Unknown"}};
  for (const auto& c : names) EXPECT_EQ(ItemDisplayName(c.id), c.display) << c.id;
}

}  // namespace
}  // namespace PortRandomizer
