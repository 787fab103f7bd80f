#include "engine/foundation/radial_selectors.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>

#include "dvd/dvd.hpp"
#include "engine/entities/entities_interim.hpp"
#include "engine/gui/gui_frame_interim.hpp"
#include "platform/input/input_interim.hpp"
#include "platform/options.hpp"
#include "platform/runtime_services_interim.hpp"
#include "tests/fixtures/disc_image_writer.hpp"
#include "tests/fixtures/temp_folder.hpp"

namespace {

constexpr float kTick = 1.0f / 60.0f;

// Names the two frames and answers which tags it can build; a change to a frame's recipe shows
// in the frames it builds from then on.
class FrameFactory final : public IFactory {
 public:
  std::map<std::string, SObjectTag> names{{"FRME_BeamSelect", {FourCC("FRME"), 1}},
                                          {"FRME_VisorSelect", {FourCC("FRME"), 2}}};
  std::set<std::uint32_t> refused;  // ids CanBuild refuses
  std::unique_ptr<IObj> Build(const SObjectTag&, const CVParamTransfer&) override { return nullptr; }
  void BuildAsync(const SObjectTag&, const CVParamTransfer&, IObj**) override {}
  void CancelBuild(const SObjectTag&) override {}
  bool CanBuild(const SObjectTag& tag) override { return !refused.count(tag.id); }
  const SObjectTag* GetResourceIdByName(const char* name) override {
    auto it = names.find(name);
    return it == names.end() ? nullptr : &it->second;
  }
};

// The FRME factory of the tests: builds a frame with every widget a wheel needs, then lets the
// test take some away.
std::unique_ptr<CGuiFrame> FullFrame(std::uint32_t id) {
  auto frame = std::make_unique<CGuiFrame>();
  const bool beam = id == 1;
  frame->AddWidget(beam ? "basewidget_beamSelect" : "basewidget_visorSelect");
  frame->AddWidget("model_main_frame");
  frame->AddWidget("model_inner_ring");
  const char* const beamSlots[] = {"power", "dark", "light", "annihilator"};
  const char* const visorSlots[] = {"combat", "echo", "scan", "dark"};
  for (int k = 0; k < 4; ++k) {
    const std::string slot = beam ? beamSlots[k] : visorSlots[k];
    frame->AddWidget("model_" + slot + "_icon").SetLocalTranslation(0.25f * float(k) + (beam ? 0 : 10), -1.5f);
    frame->AddWidget("model_highlight_" + slot);
  }
  return frame;
}

class FrameStore final : public IObjectStore {
 public:
  std::function<void(std::uint32_t, CGuiFrame&)> edit;
  std::set<std::uint32_t> notLoaded;
  int gets = 0;
  CToken GetObj(const SObjectTag& tag) override {
    ++gets;
    if (notLoaded.count(tag.id)) return {};
    auto frame = FullFrame(tag.id);
    if (edit) edit(tag.id, *frame);
    frames[tag.id] = frame.get();
    return CToken(TObjOwnerDerivedFromIObj<CGuiFrame>::Make(std::move(frame)));
  }
  CToken GetObj(const char*, const CVParamTransfer&) override { return {}; }
  CToken GetObj(const char*) override { return {}; }
  CToken GetObj(const SObjectTag& tag, const CVParamTransfer&) override { return GetObj(tag); }
  bool HasObject(const SObjectTag&) override { return true; }
  bool ObjectIsLoaded(const SObjectTag&) override { return true; }
  IFactory& GetFactory() override { std::abort(); }
  void Flush() override {}
  void ObjectUnreferenced(const SObjectTag&) override {}
  std::map<std::uint32_t, CGuiFrame*> frames;
};

class RadialSelectorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RadialSelectorState() = RadialSelectorRecord{};
    Mount("UJ7E77");
    SetTessaryRadialSelectorsValue(true);
    SetCurrentInGameState(1);
    SetRadialResourceSources(&factory, &store);
    auto player = std::make_unique<CPlayer>();
    player->mCameraManager = mgr.GetCameraManager();
    for (int item : {0, 1, 3, 8, 9, 10, 11}) player->PlayerState().SetItem(item, true);
    mgr.SetPlayer(std::move(player));
  }
  void TearDown() override {
    DestroyRadialSelectors(false);
    SetRadialResourceSources(nullptr, nullptr);
    SetTessaryRadialSelectorsValue(false);
    SetCurrentInGameState(0);
    ruvive_dvd_unmount();
  }
  void Mount(const std::string& gameId) {
    ruvive_dvd_unmount();
    fixtures::DiscLayout layout;
    layout.game_id = gameId;
    layout.files = {{"/a.bin", fixtures::Bytes{1, 2, 3}}};
    const std::string image = temp.path() + gameId + ".iso";
    ASSERT_TRUE(fixtures::write_file(image, fixtures::build_disc(layout).image));
    ASSERT_TRUE(ruvive_dvd_mount(image.c_str()));
  }
  std::string Frames(int count, bool skip = false) {
    testing::internal::CaptureStderr();
    for (int i = 0; i < count; ++i) UpdateRadialSelectors(kTick, mgr, skip);
    return testing::internal::GetCapturedStderr();
  }
  static std::string Unavailable(const char* frame, const char* reason) {
    return std::string("[radial] ") + frame + " unavailable: " + reason + "; existing controls retained\n";
  }
  fixtures::TempFolder temp;
  FrameFactory factory;
  FrameStore store;
  CStateManager mgr;
};

TEST_F(RadialSelectorsTest, OwnReleaseDiscLoadsNothingAndPrintsNothing) {
  Mount("HX4E77");
  EXPECT_EQ(Frames(10), "");
  EXPECT_EQ(RadialWheels(), nullptr);
  EXPECT_EQ(store.gets, 0);
  EXPECT_FALSE(RadialSelectorState().enabled);
}

TEST_F(RadialSelectorsTest, EligibilityTests) {
  struct Row {
    const char* name;
    std::function<void(CStateManager&)> change;
  } rows[] = {
      {"multiplayer", [](CStateManager& m) { m.SetMultiplayerGame(true); }},
      {"state flag", [](CStateManager& m) { m.mSelectorBlockingFlag = 1; }},
      {"turret", [](CStateManager& m) { m.GetPlayer()->mUsingTurret = true; }},
      {"player flag", [](CStateManager& m) { m.GetPlayer()->mBlockingFlag = 4; }},
      {"player state float", [](CStateManager& m) { m.GetPlayer()->PlayerState().mHealthLike = 0.0f; }},
      {"third person", [](CStateManager& m) { m.GetCameraManager()->SetFirstPersonCameraCurrent(false); }},
      {"cinematic", [](CStateManager& m) { m.GetCameraManager()->SetCinematicCameraActive(true); }},
      {"no camera manager", [](CStateManager& m) { m.GetPlayer()->mCameraManager = nullptr; }},
      {"not normal play", [](CStateManager&) { SetCurrentInGameState(2); }},
      {"setting off", [](CStateManager&) { SetTessaryRadialSelectorsValue(false); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CStateManager m;
    auto player = std::make_unique<CPlayer>();
    player->mCameraManager = m.GetCameraManager();
    m.SetPlayer(std::move(player));
    SetTessaryRadialSelectorsValue(true);
    SetCurrentInGameState(1);
    EXPECT_TRUE(RadialSelectorsEligible(m));
    row.change(m);
    EXPECT_FALSE(RadialSelectorsEligible(m));
  }
  CStateManager noPlayer;
  SetTessaryRadialSelectorsValue(true);
  SetCurrentInGameState(1);
  EXPECT_FALSE(RadialSelectorsEligible(noPlayer));
}

TEST_F(RadialSelectorsTest, MissingPiecesGiveOneLinePerWheel) {
  struct Row {
    const char* name;
    std::function<void(FrameFactory&, FrameStore&)> change;
    std::string beamReason, visorReason;  // empty: the wheel binds
  } rows[] = {
      {"no frame name", [](FrameFactory& f, FrameStore&) { f.names.erase("FRME_VisorSelect"); }, "", "missing FRME"},
      {"frame refused", [](FrameFactory& f, FrameStore&) { f.refused.insert(1); }, "missing FRME", ""},
      {"texture refused", [](FrameFactory& f, FrameStore&) { f.refused.insert(0x07F78329); },
       "missing texture dependency", "missing texture dependency"},
      {"no camera", [](FrameFactory&, FrameStore& s) { s.edit = [](std::uint32_t, CGuiFrame& fr) { fr.SetHasCamera(false); }; },
       "missing camera/base/frame/ring", "missing camera/base/frame/ring"},
      {"no ring",
       [](FrameFactory&, FrameStore& s) {
         s.edit = [](std::uint32_t id, CGuiFrame& fr) {
           if (id == 2) fr = CGuiFrame();  // the visor frame is empty
         };
       },
       "", "missing camera/base/frame/ring"},
      {"no highlight",
       [](FrameFactory&, FrameStore& s) {
         s.edit = [](std::uint32_t id, CGuiFrame& fr) {
           if (id == 1) {
             CGuiFrame partial;
             for (const char* n : {"basewidget_beamSelect", "model_main_frame", "model_inner_ring", "model_power_icon",
                                   "model_highlight_power", "model_dark_icon"})
               partial.AddWidget(n);
             fr = std::move(partial);
           }
         };
       },
       "missing icon/highlight", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    DestroyRadialSelectors(false);
    factory = FrameFactory();
    store.edit = nullptr;
    row.change(factory, store);
    const std::string out = Frames(5);
    auto count = [&](const std::string& line) {
      std::size_t n = 0;
      for (std::size_t at = 0; (at = out.find(line, at)) != std::string::npos; ++at) ++n;
      return n;
    };
    if (!row.beamReason.empty()) EXPECT_EQ(count(Unavailable("FRME_BeamSelect", row.beamReason.c_str())), 1u) << out;
    if (!row.visorReason.empty()) EXPECT_EQ(count(Unavailable("FRME_VisorSelect", row.visorReason.c_str())), 1u) << out;
    EXPECT_EQ(count("unavailable"), (row.beamReason.empty() ? 0u : 1u) + (row.visorReason.empty() ? 0u : 1u)) << out;
    EXPECT_EQ(count("[radial] FRME_BeamSelect fully loaded and bound\n"), row.beamReason.empty() ? 1u : 0u) << out;
    EXPECT_FALSE(RadialSelectorState().enabled);
  }
}

TEST_F(RadialSelectorsTest, FrameThatNeverFinishesTimesOutAfterFifteenSeconds) {
  store.edit = [](std::uint32_t, CGuiFrame& fr) { fr.SetDependenciesLoaded(false); };
  EXPECT_EQ(Frames(900), "");  // 15 s of frames: not yet beyond
  EXPECT_EQ(Frames(2), Unavailable("FRME_BeamSelect", "load completeness timeout") +
                           Unavailable("FRME_VisorSelect", "load completeness timeout"));
  EXPECT_EQ(Frames(100), "");
}

TEST_F(RadialSelectorsTest, BindsSlotsAndMaskFromItems) {
  const std::string out = Frames(1);
  EXPECT_NE(out.find("[radial] FRME_BeamSelect slot 2 light at 0.50000,-1.50000\n"), std::string::npos) << out;
  EXPECT_NE(out.find("[radial] FRME_VisorSelect slot 3 dark at 10.75000,-1.50000\n"), std::string::npos) << out;
  EXPECT_NE(out.find("[radial] FRME_VisorSelect fully loaded and bound\n"), std::string::npos) << out;
  EXPECT_TRUE(RadialSelectorState().enabled);
  const SRadialWheel* wheels = RadialWheels();
  ASSERT_NE(wheels, nullptr);
  EXPECT_FALSE(wheels[0].icons[2]->IsVisible());  // no item 2: "light" hidden
  EXPECT_FALSE(wheels[0].highlights[2]->IsVisible());
  EXPECT_TRUE(wheels[0].icons[3]->IsVisible());
  RadialSelectorState().openWheel = 0;
  RadialSelectorState().highlighted = 2;
  EXPECT_EQ(Frames(1), "");  // bound wheels print nothing more
  EXPECT_EQ(RadialSelectorState().slotMask, 0b1011u);
  EXPECT_FLOAT_EQ(RadialSelectorState().slotPositions[3][0], 0.75f);
  EXPECT_EQ(RadialSelectorState().HoveredSlot(), -1);  // the hidden slot cannot be hovered
  EXPECT_EQ(store.gets, 2);  // one token per wheel
  EXPECT_GT(store.frames[1]->FindWidget("model_main_frame")->UpdatedTime(), 0.0f);
}

TEST_F(RadialSelectorsTest, HighlightReachesFullInAQuarterSecond) {
  Frames(1);
  RadialSelectorRecord& radial = RadialSelectorState();
  radial.openWheel = 1;
  radial.highlighted = 0;
  Frames(15);
  const SRadialWheel* wheels = RadialWheels();
  EXPECT_FLOAT_EQ(wheels[1].highlightLevels[0], 1.0f);
  radial.highlighted = 2;  // scan
  Frames(14);
  EXPECT_LT(wheels[1].highlightLevels[2], 1.0f);
  EXPECT_GT(wheels[1].highlightLevels[0], 0.0f);
  Frames(1);
  EXPECT_FLOAT_EQ(wheels[1].highlightLevels[2], 1.0f);
  EXPECT_NEAR(wheels[1].highlightLevels[0], 0.0f, 1e-6f);
  EXPECT_EQ(wheels[1].highlights[2]->Color()[3], 255);
  EXPECT_EQ(wheels[1].highlights[0]->Color()[3], 0);
  EXPECT_EQ(wheels[1].highlights[2]->Color()[0], 255);
  EXPECT_FLOAT_EQ(wheels[0].highlightLevels[0], 0.0f);  // the closed wheel hovers nothing
}

TEST_F(RadialSelectorsTest, DrawsOpenWheelsAndTearsDown) {
  Frames(1);
  RadialSelectorState().openWheel = 0;
  Frames(1);
  DrawRadialSelectors(false);
  EXPECT_EQ(store.frames[1]->DrawCount(), 1);
  EXPECT_FLOAT_EQ(store.frames[1]->LastDrawAlpha(), 8.0f / 60.0f);
  EXPECT_EQ(store.frames[2]->DrawCount(), 0);
  DrawRadialSelectors(true);
  SetCurrentInGameState(3);
  DrawRadialSelectors(false);
  EXPECT_EQ(store.frames[1]->DrawCount(), 1);
  DestroyRadialSelectors(true);
  EXPECT_NE(RadialWheels(), nullptr);
  DestroyRadialSelectors(false);
  EXPECT_EQ(RadialWheels(), nullptr);
  EXPECT_FALSE(RadialSelectorState().enabled);
  EXPECT_EQ(RadialSelectorState().openWheel, -1);
  EXPECT_EQ(RadialSelectorState().currentBeam, -1);
  // A turn outside normal play closes the selector.
  SetCurrentInGameState(1);
  Frames(1);
  RadialSelectorState().openWheel = 1;
  SetCurrentInGameState(2);
  Frames(1);
  EXPECT_EQ(RadialSelectorState().openWheel, -1);
}

}  // namespace
