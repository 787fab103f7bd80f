#pragma once
// The launcher's one main window: the paths, the settings between "settings.cfg" and the tabs,
// the launcher's ini file, the seven tabs, the bottom bar and the game process.
#include <QMainWindow>
#include <QProcess>
#include <QString>
#include <memory>
#include <string>

#include "launcher/settings/launcher_paths.hpp"
#include "launcher/settings/settings_values.hpp"
#include "launcher/widgets/tab_rows.hpp"

class QFileSystemWatcher;
class QLabel;
class QPushButton;
class QSettings;
class QTabWidget;
class QTimer;

namespace SkyharrowLauncher {

class LauncherWindow : public QMainWindow {
 public:
  LauncherWindow();
  explicit LauncherWindow(const LauncherPaths& paths);
  ~LauncherWindow() override;

  QString SelectedDisc() const;
  void SetSelectedDisc(const QString& path);
  void LoadSettings();
  bool SaveSettings();
  void SaveKey(const std::string& key);
  void OnSettingsEdited();
  void ReloadSettingsKeepingEdits();
  void WatchSettingsFile();
  void OnSettingsFileChanged();
  void UpdateSaveStatus();
  void ResetAll();
  bool PrepareForUpdate();

  // Setup and Layout tabs.
  void UpdateDiscStatus();
  void SelectGame();
  void ShowGameMenu();
  void ShowSetupNotes();
  void ImportSettings();

  // The game process.
  void Play(bool withOptions);
  void Stop();
  void OnStopTimeout();
  void OnGameFinished(int exitCode, QProcess::ExitStatus status);
  void OnGameError(QProcess::ProcessError error);
  void RequestGameOptions();
  void UpdateRunState(bool running);
  bool GameRunning() const { return game != nullptr; }

  // The stop grace period before "Force Stop" is offered (10 s; tests shorten it).
  void SetStopGraceForTest(int milliseconds) { stopGraceMs = milliseconds; }
  const LauncherPaths& Paths() const { return paths; }
  SettingsValues& Values() { return values; }
  TabContext& Context() { return tabContext; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildSetupTab();
  void BuildBottomBar(class QVBoxLayout* layout);
  void ShowSaveError(const std::string& error);

  LauncherPaths paths;
  SettingsValues values;
  TabContext tabContext;
  std::unique_ptr<QSettings> settings;
  QTabWidget* tabs = nullptr;
  QLabel* selectedLabel = nullptr;
  QLabel* discStatusLabel = nullptr;
  QLabel* runStatusLabel = nullptr;
  QPushButton* selectGameButton = nullptr;
  QPushButton* playButton = nullptr;
  QPushButton* stopButton = nullptr;
  QPushButton* gameMenuButton = nullptr;
  QPushButton* importButton = nullptr;
  QPushButton* resetAllButton = nullptr;
  QPushButton* saveSettingsButton = nullptr;
  QLabel* saveStatusLabel = nullptr;
  QProcess* game = nullptr;
  QTimer* stopTimer = nullptr;
  QTimer* applyTimer = nullptr;
  bool stopRequested = false;
  bool forceStopOffered = false;
  bool closeWhenStopped = false;
  QFileSystemWatcher* watcher = nullptr;
  std::string savedText;
  bool changedOnDisk = false;
  int stopGraceMs = 10000;
  // The options request written for a start that has not happened yet; removed if it fails.
  bool requestAwaitsStart = false;
};

// The Layout tab.
void BuildLayoutTab(TabContext& context, QTabWidget* tabs);
// The Port Config tab.
void BuildPortConfigTab(TabContext& context, QTabWidget* tabs);
// A tab whose content comes with a later version of the launcher.
void BuildPlaceholderTab(QTabWidget* tabs, const QString& title);
// The user folder's slot-A memory-card folder of the disc's region.
QString MemoryCardFolder(const QString& userFolder, bool pal);
bool IsPalDisc(const QString& discPath);

}  // namespace SkyharrowLauncher
