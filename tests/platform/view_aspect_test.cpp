// The view's width for the aspect option and the field-of-view corrections.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/graphics/cgfx.hpp"
#include "platform/options.hpp"
#include "platform/view_aspect.hpp"
#include "settings_test_support.hpp"

namespace zk2test {
namespace {

int gWindowWidth = 0;
int gWindowHeight = 0;
bool FakeWindow(int& w, int& h) {
  w = gWindowWidth;
  h = gWindowHeight;
  return gWindowWidth != 0;
}

class ViewAspectTest : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    ResetViewAspectForTest();
    SetWindowSizeQueryForTest(FakeWindow);
    gWindowWidth = gWindowHeight = 0;
  }
  void TearDown() override {
    SetWindowSizeQueryForTest(nullptr);
    CGfx::SetFrameForTest(640, 448);
    SettingsTest::TearDown();
  }
  static int WidthFor(const char* aspect, int baseWidth, int height) {
    ResetViewAspectForTest();
    CGfx::SetFrameForTest(baseWidth, height);
    ParseSettingsLines(std::string("aspect=") + aspect + "\n");
    ApplyAspectRatio();
    return CGfx::GetViewport().width;
  }
};

TEST_F(ViewAspectTest, WidthFollowsTheAspectOption) {
  EXPECT_EQ(WidthFor("16:9", 608, 448), 796);
  EXPECT_EQ(WidthFor("16:9", 640, 480), 854);
  gWindowWidth = 2560;
  gWindowHeight = 1080;
  EXPECT_EQ(WidthFor("window", 608, 448), 1062);
  gWindowWidth = 100000;
  gWindowHeight = 100;
  EXPECT_EQ(WidthFor("window", 608, 448), 3754);
  gWindowWidth = 0;  // no window yet: 854 x 480
  EXPECT_EQ(WidthFor("window", 640, 480), 854);
}

TEST_F(ViewAspectTest, BaseWidthIsKeptAndRestoredByFourByThree) {
  CGfx::SetFrameForTest(640, 480);
  EXPECT_EQ(WidescreenScaleX(), 1.0f);
  ParseSettingsLines("aspect=16:9\n");
  ApplyAspectRatio();
  EXPECT_EQ(CGfx::GetViewport().width, 854);
  EXPECT_FLOAT_EQ(WidescreenScaleX(), 854.0f / 640.0f);
  ParseSettingsLines("aspect=4:3\n");
  ApplyAspectRatio();
  EXPECT_EQ(CGfx::GetViewport().width, 640);
  EXPECT_EQ(FourByThreeWidth(123, 480), 123);
  ParseSettingsLines("aspect=16:9\n");
  EXPECT_EQ(FourByThreeWidth(123, 480), 640);
  EXPECT_EQ(FourByThreeWidth(123, 0), 123);
}

TEST_F(ViewAspectTest, ZeroHeightChangesNothing) {
  CGfx::SetFrameForTest(640, 0);
  ApplyAspectRatio();
  EXPECT_EQ(CGfx::GetViewport().width, 640);
  EXPECT_EQ(WidescreenScaleX(), 1.0f);
}

TEST_F(ViewAspectTest, FieldOfViewCorrections) {
  CGfx::SetFrameForTest(640, 480);
  ApplyAspectRatio();
  EXPECT_EQ(AdjustFovForAspect(60.0f, 1.7778f), 60.0f);
  EXPECT_NEAR(AdjustFovForAspect(60.0f, 1.0f), 75.18f, 0.01f);
  EXPECT_NEAR(NarrowFovForAspect(AdjustFovForAspect(60.0f, 1.0f), 1.0f), 60.0f, 0.001f);
  EXPECT_EQ(AdjustFovForAspect(60.0f, 0.0f), 60.0f);
  EXPECT_NEAR(ExtraHalfWidthTan(90.0f, 1.0f), 1.0f / 3.0f, 1e-6f);
  EXPECT_EQ(ExtraHalfWidthTan(90.0f, 2.0f), 0.0f);
}

TEST_F(ViewAspectTest, HudSpreadScale) {
  EXPECT_EQ(HudSpreadScale(), 1.7499999f);
  ParseSettingsLines("hud_spread_max=16:9\n");
  EXPECT_EQ(HudSpreadScale(), 1.3333333f);
  ParseSettingsLines("hud_spread_max=full\n");
  EXPECT_EQ(HudSpreadScale(), 1000000.0f);
}

}  // namespace
}  // namespace zk2test
