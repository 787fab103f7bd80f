// Starting, following and stopping the game program, its exit report, and the request that asks
// a running or starting game to open its options.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QLabel>
#include <QTimer>

#include "launcher/app/style.hpp"
#include "launcher/ui/launcher_window.hpp"
#include "launcher/widgets/desktop.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

namespace SkyharrowLauncher {
namespace {

QString RequestPath(const LauncherPaths& paths) { return paths.userFolder + "/open_options.request"; }

}  // namespace

void LauncherWindow::Play(bool withOptions) {
  const QString disc = SelectedDisc();
  if (game || disc.isEmpty()) return;
  if (!QFileInfo::exists(paths.gameProgram)) {
    QMessageBox::critical(this, QObject::tr("Play"),
                          QObject::tr("The game was not found:\n%1").arg(QDir::toNativeSeparators(paths.gameProgram)));
    return;
  }
  if (!SaveSettings()) return;
  game = new QProcess(this);
  game->setProgram(paths.gameProgram);
  game->setArguments({QDir::toNativeSeparators(disc)});
  game->setWorkingDirectory(paths.appFolder);
  game->setProcessChannelMode(QProcess::MergedChannels);
  game->setStandardOutputFile(paths.lastRunLog, QIODevice::Truncate);
#ifdef _WIN32
  game->setCreateProcessArgumentsModifier(
      [](QProcess::CreateProcessArguments* args) { args->flags |= CREATE_NO_WINDOW; });
#endif
  connect(game, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) { OnGameFinished(code, status); });
  connect(game, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) { OnGameError(error); });
  stopRequested = false;
  forceStopOffered = false;
  game->start(QIODevice::ReadWrite);
  UpdateRunState(true);
  if (withOptions) runStatusLabel->setText(QObject::tr("The game starts with its options (F1) open."));
}

void LauncherWindow::Stop() {
  if (!game) return;
  if (forceStopOffered) {
    game->kill();
    return;
  }
  stopRequested = true;
  game->terminate();
  runStatusLabel->setText(QObject::tr("Stopping..."));
  stopTimer->start(stopGraceMs);
}

void LauncherWindow::OnStopTimeout() {
  if (!game) return;
  forceStopOffered = true;
  stopButton->setText(QObject::tr("Force Stop"));
  runStatusLabel->setText(QObject::tr("The game has not closed yet. Force Stop ends it at once."));
}

void LauncherWindow::OnGameError(QProcess::ProcessError error) {
  if (error != QProcess::FailedToStart || !game) return;
  const QString text = game->errorString();
  game->deleteLater();
  game = nullptr;
  if (requestAwaitsStart) QFile::remove(RequestPath(paths));  // no stale request for the next start
  requestAwaitsStart = false;
  UpdateRunState(false);
  QMessageBox::critical(this, QObject::tr("Play"), QObject::tr("The game could not be started:\n%1").arg(text));
}

void LauncherWindow::OnGameFinished(int exitCode, QProcess::ExitStatus status) {
  stopTimer->stop();
  if (game) {
    game->deleteLater();
    game = nullptr;
  }
  requestAwaitsStart = false;
  const bool wasStopping = stopRequested;
  stopRequested = false;
  forceStopOffered = false;
  stopButton->setText(QObject::tr("Stop"));
  applyTimer->stop();
  UpdateRunState(false);
  ReloadSettingsKeepingEdits();
  if (closeWhenStopped) {
    // Cleared here, so that a close refused now (the player keeps unsaved edits) does not close
    // the window when a later game ends.
    closeWhenStopped = false;
    close();
    return;
  }
  if (wasStopping || (status != QProcess::CrashExit && exitCode == 0)) return;
  QMessageBox box(QMessageBox::Warning, QStringLiteral("Skyharrow"),
                  status == QProcess::CrashExit ? QObject::tr("The game stopped unexpectedly.")
                                                : QObject::tr("The game exited with code %1.").arg(exitCode),
                  QMessageBox::NoButton, this);
  box.setInformativeText(QObject::tr("The log of this run explains why."));
  QPushButton* openLog = box.addButton(QObject::tr("Open Log"), QMessageBox::ActionRole);
  box.addButton(QMessageBox::Close);
  box.exec();
  if (box.clickedButton() == openLog) OpenFileOrFolder(NewerLog(paths));
}

void LauncherWindow::RequestGameOptions() {
  if (!game && SelectedDisc().isEmpty()) {
    QMessageBox::information(this, QObject::tr("Port Options"),
                             QObject::tr("Select your game first: the options open in the game's window (F1)."));
    return;
  }
  if (!SaveSettings()) return;
  if (!game && !QFileInfo::exists(paths.gameProgram)) {
    // Play reports the missing program; no request is left behind for a later start.
    Play(true);
    return;
  }
  QSaveFile request(RequestPath(paths));
  QDir().mkpath(paths.userFolder);
  const bool written = request.open(QIODevice::WriteOnly) && request.write("open\n", 5) == 5 && request.commit();
  if (!written) {
    QMessageBox::warning(this, QObject::tr("Port Options"), QObject::tr("Could not ask the game to open its options."));
    return;
  }
  if (!game) {
    requestAwaitsStart = true;
    Play(true);
  }
}

void LauncherWindow::UpdateRunState(bool running) {
  const bool hasDisc = !SelectedDisc().isEmpty();
  selectGameButton->setEnabled(!running);
  gameMenuButton->setEnabled(hasDisc);
  importButton->setEnabled(true);
  if (running) {
    playButton->setEnabled(false);
    stopButton->setEnabled(true);
    if (!stopRequested) {
      runStatusLabel->setObjectName(QStringLiteral("SkyharrowGood"));
      runStatusLabel->setText(QObject::tr("Running. Settings you change apply in game at once."));
    }
  } else {
    const bool programExists = QFileInfo::exists(paths.gameProgram);
    playButton->setEnabled(hasDisc && programExists);
    stopButton->setEnabled(false);
    if (programExists) {
      runStatusLabel->setObjectName(QStringLiteral("SkyharrowMuted"));
      runStatusLabel->setText(QString());
    } else {
      runStatusLabel->setObjectName(QStringLiteral("SkyharrowBad"));
      runStatusLabel->setText(QObject::tr("%1 was not found next to the launcher.").arg(QFileInfo(paths.gameProgram).fileName()));
    }
  }
  Repolish(runStatusLabel);
  runStatusLabel->setVisible(!runStatusLabel->text().isEmpty());
  UpdateSaveStatus();
}

}  // namespace SkyharrowLauncher
