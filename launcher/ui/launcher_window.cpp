#include "launcher/ui/launcher_window.hpp"

#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "launcher/app/style.hpp"

namespace SkyharrowLauncher {

LauncherWindow::LauncherWindow() : LauncherWindow(LauncherPaths()) {}

LauncherWindow::LauncherWindow(const LauncherPaths& paths_) : paths(paths_) {
  tabContext.values = &values;
  tabContext.paths = &paths;
  tabContext.window = this;
  settings = std::make_unique<QSettings>(paths.launcherIni, QSettings::IniFormat);

  setWindowTitle(QStringLiteral("Skyharrow Halden v%1").arg(QString::fromLatin1(kLauncherVersion)));
  setWindowIcon(QIcon(QStringLiteral(":/Skyharrow.png")));
  setMinimumSize(700, 720);
  resize(700, 720);

  auto* central = new QWidget;
  central->setStyleSheet(LauncherStyleSheet());
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(14, 12, 14, 10);
  layout->setSpacing(8);

  tabContext.onChanged = [this] { OnSettingsEdited(); };
  tabContext.openGameOptions = [this] { RequestGameOptions(); };
  tabContext.prepareForUpdate = [this] { return PrepareForUpdate(); };
  tabContext.saveKeyNow = [this](const std::string& key) { SaveKey(key); };

  tabs = new QTabWidget;
  tabs->setObjectName(QStringLiteral("tabs"));
  tabs->setDocumentMode(true);
  BuildSetupTab();
  BuildPlaceholderTab(tabs, QObject::tr("Controller"));
  BuildPlaceholderTab(tabs, QObject::tr("Calibration"));
  BuildPlaceholderTab(tabs, QObject::tr("Cannon Textures"));
  BuildLayoutTab(tabContext, tabs);
  BuildPortConfigTab(tabContext, tabs);
  BuildPlaceholderTab(tabs, QObject::tr("About"));
  layout->addWidget(tabs, 1);
  BuildBottomBar(layout);
  setCentralWidget(central);

  restoreGeometry(settings->value(QStringLiteral("geometry")).toByteArray());

  stopTimer = new QTimer(this);
  stopTimer->setSingleShot(true);
  connect(stopTimer, &QTimer::timeout, this, [this] { OnStopTimeout(); });
  applyTimer = new QTimer(this);
  applyTimer->setSingleShot(true);
  applyTimer->setInterval(150);
  connect(applyTimer, &QTimer::timeout, this, [this] {
    if (game) SaveSettings();
  });

  watcher = new QFileSystemWatcher(this);
  connect(watcher, &QFileSystemWatcher::fileChanged, this, [this] { OnSettingsFileChanged(); });
  connect(watcher, &QFileSystemWatcher::directoryChanged, this, [this] { OnSettingsFileChanged(); });

  LoadSettings();
  if (SelectedDisc().isEmpty()) {
    SettingsFile file;
    if (file.Load(paths.settingsFile.toStdString())) {
      const auto disc = file.Get("disc_path");
      if (disc && !disc->empty()) SetSelectedDisc(QString::fromStdString(*disc));
    }
  }
  WatchSettingsFile();
  UpdateDiscStatus();
}

LauncherWindow::~LauncherWindow() = default;

void LauncherWindow::BuildBottomBar(QVBoxLayout* layout) {
  auto* line = new QFrame;
  line->setFrameShape(QFrame::HLine);
  layout->addWidget(line);
  auto* row = new QHBoxLayout;
  resetAllButton = new QPushButton(QObject::tr("Reset All"));
  resetAllButton->setObjectName(QStringLiteral("resetAllButton"));
  saveSettingsButton = new QPushButton(QObject::tr("Save Settings"));
  saveSettingsButton->setObjectName(QStringLiteral("saveSettingsButton"));
  saveStatusLabel = new QLabel;
  saveStatusLabel->setObjectName(QStringLiteral("SkyharrowMuted"));
  saveStatusLabel->setProperty("role", QStringLiteral("saveStatus"));
  saveStatusLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* credit = new QLabel(QObject::tr("Skyharrow Halden, by the Skyharrow team") + QStringLiteral("   v") +
                            QString::fromLatin1(kLauncherVersion));
  credit->setObjectName(QStringLiteral("SkyharrowMuted"));
  row->addWidget(resetAllButton);
  row->addWidget(saveSettingsButton);
  row->addWidget(saveStatusLabel, 1);
  row->addWidget(credit);
  layout->addLayout(row);
  connect(resetAllButton, &QPushButton::clicked, this, [this] { ResetAll(); });
  connect(saveSettingsButton, &QPushButton::clicked, this, [this] { SaveSettings(); });
}

QString LauncherWindow::SelectedDisc() const { return settings->value(QStringLiteral("selected_disc")).toString(); }

void LauncherWindow::SetSelectedDisc(const QString& path) {
  if (path.isEmpty()) settings->remove(QStringLiteral("selected_disc"));
  else settings->setValue(QStringLiteral("selected_disc"), path);
  settings->sync();
  UpdateDiscStatus();
}

void LauncherWindow::LoadSettings() {
  SettingsFile file;
  if (!file.Load(paths.settingsFile.toStdString())) {
    QMessageBox::warning(this, QStringLiteral("Skyharrow"),
                         QObject::tr("Could not read the settings file:\n%1").arg(QDir::toNativeSeparators(paths.settingsFile)));
  }
  values.LoadFrom(file);
  savedText = file.Text();
  changedOnDisk = false;
  tabContext.RefreshAll();
  UpdateSaveStatus();
}

bool LauncherWindow::SaveSettings() {
  if (!values.IsDirty()) return true;
  SettingsFile file;
  std::string error;
  if (!file.Load(paths.settingsFile.toStdString())) {
    error = "cannot read the settings file";
  } else {
    values.ApplyTo(file);
    if (file.Save(paths.settingsFile.toStdString(), error)) {
      savedText = file.Text();
      values.MarkSaved();
      changedOnDisk = false;
      WatchSettingsFile();
      UpdateSaveStatus();
      return true;
    }
  }
  ShowSaveError(error);
  return false;
}

void LauncherWindow::SaveKey(const std::string& key) {
  SettingsFile file;
  std::string error;
  if (!file.Load(paths.settingsFile.toStdString())) {
    error = "cannot read the settings file";
  } else {
    file.Set(key, values.GetText(key));
    if (key == "vr_cannon_texture_slot" && game)
      file.Set("cannon_textures_applied", std::to_string(QDateTime::currentMSecsSinceEpoch()));
    if (file.Save(paths.settingsFile.toStdString(), error)) {
      savedText = file.Text();
      values.CommitKey(key);
      WatchSettingsFile();
      UpdateSaveStatus();
      return;
    }
  }
  ShowSaveError(error);
}

void LauncherWindow::ShowSaveError(const std::string& error) {
  QMessageBox::critical(this, QObject::tr("Save Settings"),
                        QObject::tr("Could not write %1:\n%2")
                            .arg(QDir::toNativeSeparators(paths.settingsFile), QString::fromUtf8(error.c_str())));
}

void LauncherWindow::OnSettingsEdited() {
  UpdateSaveStatus();
  if (game && !applyTimer->isActive()) applyTimer->start();
}

void LauncherWindow::UpdateSaveStatus() {
  if (!saveStatusLabel) return;
  if (!game && values.IsDirty()) {
    saveStatusLabel->setText(changedOnDisk ? QObject::tr("Unsaved; changed on disk") : QObject::tr("Unsaved changes"));
    saveStatusLabel->setToolTip(changedOnDisk ? QObject::tr("settings.cfg changed on disk since it was read. Save Settings "
                                                   "writes only the settings you changed and keeps the rest.")
                                              : QString());
  } else {
    saveStatusLabel->setText(QString());
    saveStatusLabel->setToolTip(QString());
  }
}

void LauncherWindow::WatchSettingsFile() {
  if (!watcher->files().isEmpty()) watcher->removePaths(watcher->files());
  if (QFileInfo::exists(paths.settingsFile)) watcher->addPath(paths.settingsFile);
  if (watcher->directories().isEmpty() && QFileInfo(paths.userFolder).isDir()) watcher->addPath(paths.userFolder);
}

void LauncherWindow::OnSettingsFileChanged() {
  WatchSettingsFile();
  SettingsFile file;
  if (!file.Load(paths.settingsFile.toStdString()) || file.Text() == savedText) return;
  if (game) {
    ReloadSettingsKeepingEdits();
  } else if (values.IsDirty()) {
    changedOnDisk = true;
    UpdateSaveStatus();
  } else {
    LoadSettings();
  }
}

void LauncherWindow::ReloadSettingsKeepingEdits() {
  SettingsFile file;
  if (!file.Load(paths.settingsFile.toStdString())) return;
  values.ReloadKeepingEdits(file);
  savedText = file.Text();
  changedOnDisk = false;
  tabContext.RefreshAll();
  UpdateSaveStatus();
}

void LauncherWindow::ResetAll() {
  const auto answer = QMessageBox::question(
      this, QObject::tr("Reset All"), QObject::tr("Reset every Skyharrow setting to its default? Use Save Settings afterwards to keep the reset."),
      QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
  if (answer != QMessageBox::Yes) return;
  values.ResetToDefaults();
  tabContext.RefreshAll();
  OnSettingsEdited();
}

bool LauncherWindow::PrepareForUpdate() {
  if (game) {
    QMessageBox::information(this, QObject::tr("Close the game"), QObject::tr("Close the game before installing the update."));
    return false;
  }
  if (!SaveSettings()) return false;
  settings->setValue(QStringLiteral("geometry"), saveGeometry());
  settings->sync();
  return true;
}

void LauncherWindow::closeEvent(QCloseEvent* event) {
  if (game) {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Skyharrow"), QObject::tr("The game is running. Stop it and close?"),
                    QMessageBox::NoButton, this);
    QPushButton* stopAndClose = box.addButton(QObject::tr("Stop and Close"), QMessageBox::AcceptRole);
    box.addButton(QMessageBox::Cancel);
    box.exec();
    if (box.clickedButton() == stopAndClose && game) {
      closeWhenStopped = true;
      Stop();
    }
    event->ignore();
    return;
  }
  if (values.IsDirty()) {
    const auto answer =
        QMessageBox::question(this, QStringLiteral("Skyharrow"), QObject::tr("Save your changed settings before closing?"),
                              QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::NoButton);
    if (answer == QMessageBox::Cancel || (answer == QMessageBox::Save && !SaveSettings())) {
      event->ignore();
      return;
    }
  }
  settings->setValue(QStringLiteral("geometry"), saveGeometry());
  settings->sync();
  event->accept();
}

}  // namespace SkyharrowLauncher
