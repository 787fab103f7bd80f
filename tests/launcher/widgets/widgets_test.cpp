// The row widgets, the tab rows' binding to the value store, and the desktop helpers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <filesystem>
#include <utility>
#include <vector>

#include "launcher/settings/launcher_paths.hpp"
#include "launcher/settings/settings_values.hpp"
#include "launcher/widgets/desktop.hpp"
#include "launcher/widgets/row_widgets.hpp"
#include "launcher/widgets/tab_rows.hpp"
#include "tests/fixtures/temp_folder.hpp"

namespace {

using namespace SkyharrowLauncher;
namespace fs = std::filesystem;

void EnsureApplication() {
  static QApplication* app = [] {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "widgets_test";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  (void)app;
}

// Takes the "file" URLs that the desktop would open, so that no file browser starts.
class UrlSink : public QObject {
  Q_OBJECT
 public:
  UrlSink() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "Open"); }
  ~UrlSink() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
  std::vector<QUrl> opened;
 public slots:
  void Open(const QUrl& url) { opened.push_back(url); }
};

class WidgetsTest : public ::testing::Test {
 protected:
  void SetUp() override { EnsureApplication(); }
};

TEST_F(WidgetsTest, FloatRowTicksDecimalsAndCallbacks) {
  struct Case {
    double minimum, maximum, step;
    int decimals, firstTick, lastTick;
  };
  const Case cases[] = {{0.25, 2, 0.05, 3, 5, 40}, {-45, 45, 1, 2, -45, 45}, {0, 1, 0.1, 2, 0, 10}, {1, 4, 0.25, 2, 4, 16}};
  for (const Case& c : cases) {
    FloatRow row("x", c.minimum, c.maximum, c.step, [](float) {});
    EXPECT_EQ(row.SpinBox()->decimals(), c.decimals) << c.step;
    EXPECT_EQ(row.Slider()->minimum(), c.firstTick) << c.step;
    EXPECT_EQ(row.Slider()->maximum(), c.lastTick) << c.step;
  }
  std::vector<float> calls;
  FloatRow row("Headset render scale", 0.25, 2, 0.05, [&](float v) { calls.push_back(v); });
  row.SetValue(1);
  EXPECT_EQ(row.Slider()->value(), 20);
  EXPECT_EQ(row.SpinBox()->text(), "1.000");
  EXPECT_TRUE(calls.empty());
  row.Slider()->setValue(21);  // one tick
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_FLOAT_EQ(calls[0], 1.05f);
  row.SpinBox()->setValue(1.137);  // between ticks: the slider moves to the nearest, the value stays
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_FLOAT_EQ(calls[1], 1.137f);
  EXPECT_EQ(row.Slider()->value(), 23);
  row.SetValue(2);
  auto buttons = row.findChildren<QPushButton*>();
  QPushButton* plus = buttons[0]->text() == "+" ? buttons[0] : buttons[1];
  plus->click();  // at the maximum: nothing
  EXPECT_EQ(calls.size(), 2u);
}

TEST_F(WidgetsTest, WheelNeverChangesAFilteredWidget) {
  QScrollArea area;
  auto* inner = new QWidget;
  auto* layout = new QVBoxLayout(inner);
  auto* combo = new QComboBox;
  combo->addItems({"a", "b", "c"});
  combo->installEventFilter(WheelBlocker::Instance());
  layout->addWidget(combo);
  for (int i = 0; i < 40; ++i) layout->addWidget(new QLabel("filler"));
  area.setWidget(inner);
  area.resize(200, 100);
  area.show();
  QApplication::processEvents();
  ASSERT_GT(area.verticalScrollBar()->maximum(), 0);
  QWheelEvent wheel(QPointF(5, 5), combo->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(combo, &wheel);
  EXPECT_EQ(combo->currentIndex(), 0);
  EXPECT_GT(area.verticalScrollBar()->value(), 0);  // the page scrolled instead
  // Without a scroll area above, the value still stays.
  QSlider lone(Qt::Horizontal);
  lone.setRange(0, 10);
  lone.installEventFilter(WheelBlocker::Instance());
  QWheelEvent again(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(&lone, &again);
  EXPECT_EQ(lone.value(), 0);
}

TEST_F(WidgetsTest, ScaledImageLabelFitsItsPicture) {
  ScaledImageLabel label;
  QPixmap picture(1280, 760);
  picture.fill(Qt::red);
  label.resize(400, 400);
  label.SetSourcePixmap(picture);
  EXPECT_EQ(label.pixmap().width(), 400);
  EXPECT_NEAR(label.pixmap().height(), 237.5, 1);
  label.resize(0, 0);  // nothing to draw, no error
  label.Rescale();
}

TEST_F(WidgetsTest, RowsBindToTheStore) {
  SettingsValues values;
  TabContext context;
  context.values = &values;
  int changes = 0;
  context.onChanged = [&] { ++changes; };
  QWidget page;
  auto* layout = new QVBoxLayout(&page);
  QCheckBox* vsync = context.Check(layout, "VSync", "vsync");
  QCheckBox* mirror = context.Check(layout, "Mirror", "vr_gun_targeting_enabled", {}, "a note");
  context.RadioPair(layout, "Left", "Right", "vr_use_right_hand", false);
  QComboBox* backend = context.Combo(layout, "API", "graphics_backend", {{"Auto", "auto"}, {"GL", "OPENGL"}});
  QComboBox* msaa = context.Combo(layout, "MSAA", "msaa", {{"Off", "1"}, {"4x", "4"}});
  // An inactive key carries the tag; a check row with a note sits in a row of its own.
  EXPECT_EQ(page.findChildren<QLabel*>(QStringLiteral("SkyharrowTag")).size(), 1);
  EXPECT_EQ(vsync->parentWidget(), &page);
  (void)mirror;

  SettingsFile file;
  file.Parse("vsync=1\nvr_use_right_hand=1\nmsaa=2\n");
  values.LoadFrom(file);
  context.RefreshAll();
  EXPECT_TRUE(vsync->isChecked());
  EXPECT_EQ(changes, 0);  // refreshing writes nothing
  auto radios = page.findChildren<QRadioButton*>();
  ASSERT_EQ(radios.size(), 2);
  EXPECT_FALSE(radios[0]->isChecked());
  EXPECT_TRUE(radios[1]->isChecked());
  EXPECT_EQ(msaa->currentText(), "Off");  // "2" matches no item
  EXPECT_EQ(values.GetText("msaa"), "2");

  vsync->click();
  EXPECT_EQ(values.GetText("vsync"), "0");
  EXPECT_EQ(changes, 1);
  radios[0]->click();
  EXPECT_EQ(values.GetText("vr_use_right_hand"), "0");
  EXPECT_EQ(changes, 2);
  backend->setCurrentIndex(1);
  EXPECT_EQ(values.GetText("graphics_backend"), "opengl");  // normalised on the way in
  EXPECT_EQ(changes, 3);
}

TEST_F(WidgetsTest, DesktopHelpers) {
  fixtures::TempFolder folder;
  UrlSink sink;
  LauncherPaths paths(QString::fromStdString(folder.path() + "app"));
  paths.gameLog = QString::fromStdString(folder.path() + "game.log");
  paths.lastRunLog = QString::fromStdString(folder.path() + "last.log");
  EXPECT_EQ(NewerLog(paths), paths.lastRunLog);  // neither exists
  folder.write("game.log", "x");
  EXPECT_EQ(NewerLog(paths), paths.gameLog);  // only the game's log
  folder.write("last.log", "x");
  const auto now = fs::file_time_type::clock::now();
  fs::last_write_time(folder.path() + "game.log", now);
  fs::last_write_time(folder.path() + "last.log", now);
  EXPECT_EQ(NewerLog(paths), paths.lastRunLog);  // equally old
  fs::last_write_time(folder.path() + "game.log", now + std::chrono::seconds(5));
  EXPECT_EQ(NewerLog(paths), paths.gameLog);

  // Opening a missing folder creates it; a missing file opens its folder.
  OpenFolder(QString::fromStdString(folder.path() + "a/b/c"));
  EXPECT_TRUE(fs::is_directory(folder.path() + "a/b/c"));
  OpenFileOrFolder(QString::fromStdString(folder.path() + "d/e/settings.cfg"));
  EXPECT_TRUE(fs::is_directory(folder.path() + "d/e"));
  folder.write("f.txt", "x");
  OpenFileOrFolder(QString::fromStdString(folder.path() + "f.txt"));
  ASSERT_EQ(sink.opened.size(), 3u);
  EXPECT_EQ(sink.opened[0].toLocalFile(), QString::fromStdString(folder.path() + "a/b/c"));
  EXPECT_EQ(sink.opened[1].toLocalFile(), QString::fromStdString(folder.path() + "d/e"));
  EXPECT_EQ(sink.opened[2].toLocalFile(), QString::fromStdString(folder.path() + "f.txt"));
  EXPECT_EQ(FromNativePath(ToNativePath("/x/ä b")), "/x/ä b");
}

}  // namespace

#include "widgets_test.moc"
