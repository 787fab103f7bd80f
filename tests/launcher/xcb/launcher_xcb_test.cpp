// The launcher's window on a real X server: its title, its tabs and a picture that is drawn.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QStyle>
#include <QTabWidget>
#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>

#include "launcher/app/style.hpp"
#include "launcher/ui/launcher_window.hpp"
#include "tests/fixtures/temp_folder.hpp"
#include "tests/fixtures/xvfb_server.hpp"

namespace {

TEST(LauncherOnX, TitleTabsAndAGrabThatIsNotBlank) {
  const std::string xvfb = fixtures::FindProgram("Xvfb");
  if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed; the window on X is not tested";
  fixtures::XvfbServer server;
  ASSERT_TRUE(server.start(xvfb)) << "Xvfb did not start";
  fixtures::TempFolder user;
  ::setenv("DISPLAY", server.display().c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  ::setenv("ZK2_USER_PATH", user.path().c_str(), 1);
  int argc = 1;
  char name[] = "launcher_xcb_test";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  ASSERT_EQ(QApplication::platformName(), "xcb");
  SkyharrowLauncher::SetUpApplication(app);
  EXPECT_EQ(QApplication::style()->name().toLower(), "fusion");
  {
    SkyharrowLauncher::LauncherWindow window(SkyharrowLauncher::LauncherPaths(QString::fromStdString(user.path() + "app")));
    window.show();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!window.isVisible() && std::chrono::steady_clock::now() < end) QApplication::processEvents();
    for (int i = 0; i < 20; ++i) {
      QApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(window.windowTitle(), "Skyharrow Halden v1.0.0-beta.2");
    auto* tabs = window.findChild<QTabWidget*>("tabs");
    ASSERT_NE(tabs, nullptr);
    QStringList titles;
    for (int i = 0; i < tabs->count(); ++i) titles << tabs->tabText(i);
    EXPECT_EQ(titles, QStringList({"Setup", "Controller", "Calibration", "Cannon Textures", "Layout", "Port Config", "About"}));
    EXPECT_GE(window.width(), 700);
    EXPECT_GE(window.height(), 720);
    // The grab shows the window's colours, the text and the Setup picture: many distinct colours.
    const QImage grab = window.grab().toImage();
    ASSERT_FALSE(grab.isNull());
    std::set<QRgb> colours;
    for (int y = 0; y < grab.height(); y += 3)
      for (int x = 0; x < grab.width(); x += 3) colours.insert(grab.pixel(x, y));
    EXPECT_GT(colours.size(), 20u);
    EXPECT_EQ(grab.pixel(2, grab.height() / 2) & 0xffffff, 0x0f121au);  // the window's background
  }
  ::unsetenv("ZK2_USER_PATH");
}

}  // namespace
