#include "launcher/widgets/desktop.hpp"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include "launcher/settings/launcher_paths.hpp"

namespace SkyharrowLauncher {

void OpenFolder(const QString& folder) {
  QDir().mkpath(folder);
  QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void OpenFileOrFolder(const QString& path) {
  const QFileInfo info(path);
  if (info.exists()) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    return;
  }
  OpenFolder(info.absolutePath());
}

QString NewerLog(const LauncherPaths& paths) {
  const QFileInfo game(paths.gameLog);
  const QFileInfo lastRun(paths.lastRunLog);
  if (game.exists() && (!lastRun.exists() || lastRun.lastModified() < game.lastModified())) return paths.gameLog;
  return paths.lastRunLog;
}

std::filesystem::path ToNativePath(const QString& path) {
#ifdef _WIN32
  return std::filesystem::path(path.toStdWString());
#else
  return std::filesystem::path(path.toStdString());
#endif
}

QString FromNativePath(const std::filesystem::path& path) {
#ifdef _WIN32
  return QString::fromStdWString(path.native());
#else
  return QString::fromStdString(path.native());
#endif
}

}  // namespace SkyharrowLauncher
