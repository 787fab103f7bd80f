// The launcher's real window driven by its widgets: the settings flow between the tabs and
// "settings.cfg", the ini file, the Setup tab, and the game process with a stand-in game and
// with the real game on the fixture disc.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTabBar>
#include <QTabWidget>
#include <filesystem>
#include <memory>
#include <string>

#include "launcher/settings/settings_file.hpp"
#include "launcher/ui/launcher_window.hpp"
#include "launcher/widgets/row_widgets.hpp"
#include "tests/fixtures/program_path.hpp"
#include "tests/fixtures/temp_folder.hpp"
#include "window_driver_support.hpp"

namespace {

using namespace SkyharrowLauncher;
using fixtures::TempFolder;
using launchertest::ModalDriver;
using launchertest::WaitFor;
namespace fs = std::filesystem;

QString Q(const std::string& s) { return QString::fromStdString(s); }

// A launcher folder with a game program (a link to the given program, when one is given) and a
// user folder named by ZK2_USER_PATH.
class LauncherWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    launchertest::EnsureApplication();
    fs::create_directories(root.path() + "app");
    user = root.path() + "user";
    ::setenv("ZK2_USER_PATH", user.c_str(), 1);
  }
  void TearDown() override {
    window.reset();
    ::unsetenv("ZK2_USER_PATH");
    SetSettingsFileRenameForTest(nullptr);
  }
  void LinkGame(const std::string& program) {
    ASSERT_FALSE(program.empty()) << "the program is not built";
    fs::create_symlink(program, root.path() + "app/zorvani_kavel2_port");
  }
  void Open() {
    window = std::make_unique<LauncherWindow>(LauncherPaths(Q(root.path() + "app")));
    window->show();
  }
  template <typename T>
  T* Find(const char* name) {
    T* w = window->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  QLabel* RoleLabel(const char* role) {
    for (QLabel* label : window->findChildren<QLabel*>())
      if (label->property("role").toString() == QLatin1String(role)) return label;
    ADD_FAILURE() << role;
    return nullptr;
  }
  std::string Settings() { return TempFolder::read(user + "/settings.cfg"); }
  std::string LastRunLog() { return TempFolder::read(user + "/skyharrow_last_run.log"); }
  std::string GameLog() { return TempFolder::read(user + "/zorvani_kavel2_port.log"); }

  TempFolder root;
  std::string user;
  std::unique_ptr<LauncherWindow> window;
};

constexpr char kFixtureSettings[] =
    "# written by hand\r\n"
    "vsync=0\r\n"
    "msaa=1\r\n"
    "unknown_key = kept \r\n"
    "render_scale=0\r\n"
    "aniso=16\r\n"
    "\r\n"
    "# VR (Skyharrow)\r\n"
    "vr_world_scale=1.5\r\n";

TEST_F(LauncherWindowTest, EditsSaveOnlyTheirLinesAndTheIniRemembersTheWindow) {
  TempFolder discs;
  const std::string disc = discs.write("Game.iso", std::string("HX4P77\0\0", 8));
  root.write("user/settings.cfg", kFixtureSettings);
  Open();
  EXPECT_EQ(window->windowTitle(), "Skyharrow Halden v1.0.0-beta.2");
  QLabel* status = RoleLabel("saveStatus");
  // No disc yet: the labels are hidden and the folder menu is off.
  EXPECT_TRUE(Find<QLabel>("selectedLabel")->isHidden());
  EXPECT_FALSE(Find<QPushButton>("gameMenuButton")->isEnabled());

  // Pick the disc through the file dialog.
  {
    ModalDriver driver;
    driver.ChooseFile(Q(disc));
    Find<QPushButton>("selectGameButton")->click();
  }
  EXPECT_EQ(Find<QLabel>("selectedLabel")->text(), "Selected: Game.iso (PAL, experimental)");
  EXPECT_TRUE(Find<QPushButton>("gameMenuButton")->isEnabled());

  auto* autoScale = Find<QCheckBox>("autoRenderScale");
  EXPECT_TRUE(autoScale->isChecked());
  Find<QCheckBox>("vsync")->click();
  auto* msaa = Find<QComboBox>("msaa");
  msaa->setCurrentIndex(msaa->findText("4x"));
  autoScale->click();
  EXPECT_EQ(status->text(), "Unsaved changes");
  Find<QPushButton>("saveSettingsButton")->click();
  EXPECT_EQ(status->text(), "");
  EXPECT_EQ(Settings(),
            "# written by hand\r\nvsync=1\r\nmsaa=4\r\nunknown_key = kept \r\nrender_scale=1\r\naniso=16\r\n\r\n"
            "# VR (Skyharrow)\r\nvr_world_scale=1.5\r\n");

  // Closing keeps the geometry; the ini holds the disc and its folder.
  ASSERT_TRUE(window->close());
  window.reset();
  QSettings ini(Q(user + "/skyharrow_launcher.ini"), QSettings::IniFormat);
  EXPECT_EQ(ini.value("selected_disc").toString(), Q(disc));
  EXPECT_EQ(ini.value("last_dir").toString(), Q(discs.path()).chopped(1));
  EXPECT_FALSE(ini.value("geometry").toByteArray().isEmpty());
}

TEST_F(LauncherWindowTest, OutsideEditsWhileDirtyAreKeptAndWithoutEditsShown) {
  root.write("user/settings.cfg", kFixtureSettings);
  Open();
  QLabel* status = RoleLabel("saveStatus");
  auto* aniso = Find<QComboBox>("aniso");
  EXPECT_EQ(aniso->currentText(), "16x");

  // Without edits the widgets follow the file.
  root.write("user/settings.cfg", std::string(kFixtureSettings) + "aniso=4\r\n");
  EXPECT_TRUE(WaitFor([&] { return aniso->currentText() == "4x"; })) << aniso->currentText().toStdString();
  EXPECT_EQ(status->text(), "");

  // With an edit the change is noticed and kept by the save.
  Find<QCheckBox>("vsync")->click();
  root.write("user/settings.cfg", std::string(kFixtureSettings) + "aniso=8\r\n");
  EXPECT_TRUE(WaitFor([&] { return status->text() == "Unsaved; changed on disk"; })) << status->text().toStdString();
  EXPECT_EQ(aniso->currentText(), "4x");
  Find<QPushButton>("saveSettingsButton")->click();
  const std::string saved = Settings();
  EXPECT_NE(saved.find("vsync=1\r\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("aniso=8\r\n"), std::string::npos) << saved;
}

TEST_F(LauncherWindowTest, UnreadableSettingsAreNeverOverwritten) {
  root.write("user/settings.cfg", kFixtureSettings);
  Open();
  Find<QCheckBox>("vsync")->click();
  // The file turns unreadable: the save is refused with the error box and nothing is lost.
  SetSettingsFileOpenForTest([](const char* path, const char* mode) -> std::FILE* {
    return std::string(mode) == "rb" ? nullptr : std::fopen(path, mode);
  });
  ModalDriver driver;
  Find<QPushButton>("saveSettingsButton")->click();
  SetSettingsFileOpenForTest(nullptr);
  ASSERT_EQ(driver.texts.size(), 1);
  EXPECT_TRUE(driver.texts[0].endsWith("settings.cfg:\ncannot read the settings file")) << driver.texts[0].toStdString();
  EXPECT_EQ(Settings(), kFixtureSettings);
  EXPECT_EQ(RoleLabel("saveStatus")->text(), "Unsaved changes");
}

TEST_F(LauncherWindowTest, StandInGameRunsReportsAndStops) {
  LinkGame(fixtures::BuiltProgramPath("zk2_stand_in_game"));
  TempFolder discs;
  const std::string disc = discs.write("game.iso", std::string("HX4E77\0\0", 8));
  root.write("user/settings.cfg", kFixtureSettings);
  root.write("user/skyharrow_launcher.ini", "[General]\nselected_disc=" + disc + "\n");
  Open();
  auto* play = Find<QPushButton>("playButton");
  auto* stop = Find<QPushButton>("stopButton");
  ASSERT_TRUE(play->isEnabled());
  ModalDriver driver;

  // Play: one argument, the launcher's folder as working folder, both streams in the log.
  const std::string record = root.path() + "record.txt";
  ::setenv("STAND_IN_RECORD", record.c_str(), 1);
  ::setenv("STAND_IN_WAIT", "1", 1);
  play->click();
  EXPECT_TRUE(window->GameRunning());
  EXPECT_EQ(RoleLabel("runStatus")->objectName(), "SkyharrowGood");
  ASSERT_TRUE(WaitFor([&] { return LastRunLog().find("stand-in err") != std::string::npos; }));
  EXPECT_EQ(TempFolder::read(record), root.path() + "app\n" + disc + "\n");
  EXPECT_NE(LastRunLog().find("stand-in out\n"), std::string::npos);

  // Edits within 150 ms while it runs reach the file in one write.
  static int renames = 0;
  renames = 0;
  SetSettingsFileRenameForTest([](const char* from, const char* to) {
    ++renames;
    return std::rename(from, to);
  });
  Find<QCheckBox>("vsync")->click();
  Find<QCheckBox>("fullscreen")->click();
  Find<QComboBox>("aniso")->setCurrentIndex(0);
  EXPECT_EQ(RoleLabel("saveStatus")->text(), "");
  ASSERT_TRUE(WaitFor([&] { return Settings().find("aniso=1\r\n") != std::string::npos; }));
  WaitFor([] { return false; }, 400);
  EXPECT_EQ(renames, 1);
  EXPECT_NE(Settings().find("vsync=1\r\nmsaa=1"), std::string::npos);
  EXPECT_NE(Settings().find("fullscreen=1\r\n"), std::string::npos);

  // Stop: the stand-in ends on SIGTERM; no report.
  stop->click();
  ASSERT_TRUE(WaitFor([&] { return !window->GameRunning(); }));
  EXPECT_TRUE(driver.texts.isEmpty()) << driver.texts.join("|").toStdString();
  ::unsetenv("STAND_IN_WAIT");

  // Exit code 3 and an abort give their reports.
  ::setenv("STAND_IN_EXIT", "3", 1);
  play->click();
  ASSERT_TRUE(WaitFor([&] { return driver.texts.size() == 1; }));
  EXPECT_EQ(driver.texts[0], "The game exited with code 3.");
  ::unsetenv("STAND_IN_EXIT");
  ::setenv("STAND_IN_ABORT", "1", 1);
  play->click();
  ASSERT_TRUE(WaitFor([&] { return driver.texts.size() == 2; }));
  EXPECT_EQ(driver.texts[1], "The game stopped unexpectedly.");
  ::unsetenv("STAND_IN_ABORT");

  // A game that ignores SIGTERM is offered "Force Stop" after the grace period; that ends it.
  ::setenv("STAND_IN_WAIT", "1", 1);
  ::setenv("STAND_IN_IGNORE_TERM", "1", 1);
  window->SetStopGraceForTest(200);
  play->click();
  ASSERT_TRUE(WaitFor([&] { return LastRunLog().find("stand-in err") != std::string::npos; }));
  stop->click();
  EXPECT_EQ(RoleLabel("runStatus")->text(), "Stopping...");
  ASSERT_TRUE(WaitFor([&] { return stop->text() == "Force Stop"; }));
  EXPECT_TRUE(window->GameRunning());
  stop->click();
  ASSERT_TRUE(WaitFor([&] { return !window->GameRunning(); }));
  EXPECT_EQ(stop->text(), "Stop");
  EXPECT_EQ(driver.texts.size(), 2);
  ::unsetenv("STAND_IN_WAIT");
  ::unsetenv("STAND_IN_IGNORE_TERM");
  ::unsetenv("STAND_IN_RECORD");
}

TEST_F(LauncherWindowTest, CloseWhileRunningStopsFirstAndAFailedStartLeavesNoRequest) {
  LinkGame(fixtures::BuiltProgramPath("zk2_stand_in_game"));
  TempFolder discs;
  const std::string disc = discs.write("game.iso", std::string("HX4E77\0\0", 8));
  root.write("user/skyharrow_launcher.ini", "[General]\nselected_disc=" + disc + "\n");
  Open();
  ModalDriver driver;
  ::setenv("STAND_IN_WAIT", "1", 1);
  Find<QPushButton>("playButton")->click();
  ::unsetenv("STAND_IN_WAIT");
  ASSERT_TRUE(window->GameRunning());
  // "Stop and Close", then an unsaved edit that the player keeps by cancelling the close after the end.
  window->Values().SetValue("vsync", "1");
  driver.Answer("Stop and Close");
  driver.Answer("Cancel");
  EXPECT_FALSE(window->close());
  ASSERT_TRUE(WaitFor([&] { return !window->GameRunning(); }));
  ASSERT_TRUE(WaitFor([&] { return driver.texts.size() == 2; }));
  EXPECT_EQ(driver.texts[1], "Save your changed settings before closing?");
  EXPECT_TRUE(window->isVisible());
  // A later game's end does not close the window again.
  Find<QPushButton>("playButton")->click();
  ASSERT_TRUE(WaitFor([&] { return !window->GameRunning(); }));
  WaitFor([] { return false; }, 100);
  EXPECT_TRUE(window->isVisible());

  // The program vanishes: the options request reports it and leaves no request file.
  fs::remove(root.path() + "app/zorvani_kavel2_port");
  Find<QPushButton>("openPortOptionsButton")->click();
  ASSERT_TRUE(WaitFor([&] { return driver.texts.size() == 3; }));
  EXPECT_TRUE(driver.texts[2].startsWith("The game was not found:")) << driver.texts[2].toStdString();
  EXPECT_FALSE(fs::exists(user + "/open_options.request"));
}

// The fixture disc of run-game.sh, made by the fixture disc tool; "" on failure.
std::string MakeFixtureDisc(const std::string& folder) {
  const std::string tool = fixtures::BuiltProgramPath("make_fixture_disc");
  const char* source = std::getenv("ZK2_SOURCE_DIR");
  const std::string sample = std::string(source ? source : ".") + "/tests/fixtures/sample_disc";
  const std::string image = folder + "fixture.iso";
  const std::string command = "'" + tool + "' '" + sample + "' '" + sample + "/manifest.txt' '" + image + "' >/dev/null";
  return !tool.empty() && std::system(command.c_str()) == 0 ? image : std::string();
}

TEST_F(LauncherWindowTest, RealGameTakesTheOptionsRequestAndStopsCleanly) {
  LinkGame(fixtures::GameProgramPath());
  TempFolder discs;
  const std::string disc = MakeFixtureDisc(discs.path());
  ASSERT_FALSE(disc.empty()) << "the fixture disc could not be made";
  root.write("user/skyharrow_launcher.ini", "[General]\nselected_disc=" + disc + "\n");
  ::setenv("ZK2_HEADLESS", "1", 1);
  ::setenv("SDL_VIDEO_DRIVER", "dummy", 1);
  ::setenv("ZK2_EXIT_AT", "100000", 1);  // held by the harness until Stop
  Open();
  ModalDriver driver;
  Find<QPushButton>("openPortOptionsButton")->click();
  EXPECT_TRUE(window->GameRunning());
  EXPECT_EQ(RoleLabel("runStatus")->text(), "The game starts with its options (F1) open.");
  const bool taken = WaitFor(
      [&] { return GameLog().find("port: the launcher asked for the options; F1 window open\n") != std::string::npos; },
      60000);
  EXPECT_TRUE(taken) << GameLog();
  EXPECT_FALSE(fs::exists(user + "/open_options.request"));
  Find<QPushButton>("stopButton")->click();
  EXPECT_TRUE(WaitFor([&] { return !window->GameRunning(); }, 30000)) << LastRunLog();
  EXPECT_EQ(Find<QPushButton>("stopButton")->text(), "Stop");
  EXPECT_TRUE(driver.texts.isEmpty()) << driver.texts.join("|").toStdString();
  // The game's output reached the last run's log; the game ended through its own shutdown.
  EXPECT_NE(LastRunLog().find("disc mounted: " + disc), std::string::npos) << LastRunLog();
  EXPECT_FALSE(fs::exists(user + "/zorvani_kavel2_port.dmp"));
  ::unsetenv("ZK2_HEADLESS");
  ::unsetenv("SDL_VIDEO_DRIVER");
  ::unsetenv("ZK2_EXIT_AT");
}

TEST_F(LauncherWindowTest, DiscVerdictsLabelsAndTheGamesOwnChoice) {
  TempFolder discs;
  const std::string gameChoice = discs.write("chosen by the game.iso", std::string("UJ7E77\0\0", 8));
  // First start: no choice in the ini, the game's remembered disc is taken.
  root.write("user/settings.cfg", "disc_path=" + gameChoice + "\n");
  Open();
  auto* selected = Find<QLabel>("selectedLabel");
  QLabel* verdict = RoleLabel("discStatus");
  EXPECT_EQ(window->SelectedDisc(), Q(gameChoice));
  EXPECT_EQ(selected->text(), "Selected: chosen by the game.iso (Tessary, experimental)");
  EXPECT_TRUE(verdict->isHidden());

  fs::create_directories(discs.path() + "folder.iso");
  struct Case {
    std::string file;
    std::string bytes;  // empty: no file is written
    const char* label;
    const char* verdict;
    bool pal;
  };
  const Case cases[] = {
      {"usa.iso", std::string("HX4E77\0\0", 8), "Selected: usa.iso", "", false},
      {"pal.iso", std::string("HX4P77\0\0", 8), "Selected: pal.iso (PAL, experimental)", "", true},
      {"tessary pal.iso", std::string("UJ7P77\0\0", 8), "Selected: tessary pal.iso (Tessary PAL, experimental)", "", true},
      {"pal rev1.iso", std::string("UJ7P77\0\1", 8), "Selected: pal rev1.iso", "Wrong revision", true},
      {"other.iso", std::string("GZZE01\0\0", 8), "Selected: other.iso", "Wrong game", false},
      {"notes.txt", "HX4E77", "Selected: notes.txt", "Format not supported", false},
      {"gone.iso", "", "Selected: gone.iso", "File not found", false},
      {"folder.iso", "", "Selected: folder.iso", "Cannot read file", false},
      {"packed.gcz", "x", "Selected: packed.gcz", "", false},
  };
  for (const Case& c : cases) {
    const std::string path = c.bytes.empty() ? discs.path() + c.file : discs.write(c.file, c.bytes);
    window->SetSelectedDisc(Q(path));
    EXPECT_EQ(selected->text().toStdString(), c.label);
    EXPECT_EQ(verdict->text().toStdString(), c.verdict) << c.file;
    EXPECT_EQ(verdict->isHidden(), std::string(c.verdict).empty()) << c.file;
    EXPECT_EQ(IsPalDisc(Q(path)), c.pal) << c.file;
    // Play stays possible whatever the verdict: the game judges the disc again.
    EXPECT_TRUE(Find<QPushButton>("playButton")->isEnabled() == false) << "no game program in this folder";
  }
  EXPECT_EQ(RoleLabel("runStatus")->text(), "zorvani_kavel2_port was not found next to the launcher.");
  EXPECT_EQ(RoleLabel("runStatus")->objectName(), "SkyharrowBad");
  EXPECT_EQ(MemoryCardFolder(Q(user), true), Q(user + "/EUR/Card A"));
  EXPECT_EQ(MemoryCardFolder(Q(user + "/./"), false), Q(user + "/USA/Card A"));
  // Forgetting the disc hides the labels; the game's disc_path is taken again at the next start.
  window->SetSelectedDisc(QString());
  EXPECT_TRUE(selected->isHidden());
  EXPECT_FALSE(Find<QPushButton>("gameMenuButton")->isEnabled());
  window.reset();
  Open();
  EXPECT_EQ(window->SelectedDisc(), Q(gameChoice));
}

TEST_F(LauncherWindowTest, PortConfigRowsFollowTheStore) {
  root.write("user/settings.cfg", "render_scale=2.5\ngraphics_backend=OpenGL\nmsaa=2\nvr_mirror_view=both\n");
  Open();
  auto* autoScale = Find<QCheckBox>("autoRenderScale");
  auto* efb = Find<FloatRow>("render_scale");
  EXPECT_FALSE(autoScale->isChecked());
  EXPECT_TRUE(efb->isEnabled());
  EXPECT_DOUBLE_EQ(efb->SpinBox()->value(), 2.5);
  EXPECT_EQ(Find<QComboBox>("graphics_backend")->currentText(), "OpenGL (no VR)");
  EXPECT_EQ(Find<QComboBox>("msaa")->currentText(), "Off");
  EXPECT_EQ(window->Values().GetText("msaa"), "2");  // shown as the first item, not rewritten
  // Only the mirror view row is tagged as not active yet.
  int tags = 0;
  for (QLabel* label : window->findChildren<QLabel*>()) tags += label->objectName() == "SkyharrowTag";
  EXPECT_EQ(tags, 1);
  autoScale->click();
  EXPECT_EQ(window->Values().GetText("render_scale"), "0");
  EXPECT_FALSE(efb->isEnabled());
  autoScale->click();
  EXPECT_EQ(window->Values().GetText("render_scale"), "1");
  EXPECT_DOUBLE_EQ(efb->SpinBox()->value(), 1.0);
  // Reset All keeps the display keys.
  ModalDriver driver;
  driver.Answer("Yes");
  window->Values().SetValue("vr_mirror_view", "none");
  Find<QPushButton>("resetAllButton")->click();
  EXPECT_EQ(window->Values().GetText("vr_mirror_view"), "left");
  EXPECT_EQ(window->Values().GetText("graphics_backend"), "opengl");
  EXPECT_EQ(Find<QComboBox>("vr_mirror_view")->currentText(), "Left eye");
}

}  // namespace
