#include "launcher/settings/launcher_paths.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "launcher/widgets/desktop.hpp"
#include "platform/user_folder.hpp"

namespace SkyharrowLauncher {
namespace {

QString EnvPath(const char* name) {
  const char* value = NonEmptyEnv(name);
  return value ? QString::fromLocal8Bit(value) : QString();
}

}  // namespace

QString PerUserFolder() {
  const std::string folder = ::PerUserFolder();
  return folder.empty() ? QString() : QDir::cleanPath(QString::fromStdString(folder));
}

bool CanWriteInFolder(const QString& folder) { return IsFolderWritable(folder.toStdString()); }

QString ChooseUserFolder(const QString& appFolder) {
  const QString explicitPath = EnvPath("ZK2_USER_PATH");
  if (!explicitPath.isEmpty()) {
    // A relative path names a folder below the launcher's folder, where the game runs.
    return QDir::cleanPath(QDir(appFolder).absoluteFilePath(explicitPath));
  }
  const QString perUser = PerUserFolder();
  const QString image = EnvPath("APPIMAGE");
  const QString base = image.isEmpty() ? appFolder : QFileInfo(image).absolutePath();
  if (base.isEmpty() || IsInsideAppBundle(base.toStdString()) || !CanWriteInFolder(base)) return perUser;
  const QString portable = image.isEmpty() ? base + "/user" : base;
  if (!perUser.isEmpty() && !QFileInfo::exists(portable + "/settings.cfg") &&
      QFileInfo::exists(perUser + "/settings.cfg"))
    return perUser;
  return QDir::cleanPath(portable);
}

LauncherPaths::LauncherPaths() : LauncherPaths(QCoreApplication::applicationDirPath()) {}

LauncherPaths::LauncherPaths(const QString& launcherFolder) {
  appFolder = QDir::cleanPath(launcherFolder);
  gameProgram = appFolder + "/" + kGameProgramName;
  userFolder = ChooseUserFolder(appFolder);
  if (userFolder.isEmpty()) userFolder = appFolder;
  settingsFile = userFolder + "/settings.cfg";
  launcherIni = userFolder + "/skyharrow_launcher.ini";
  const QString textures = EnvPath("ZK2_USER_TEXTURES");
  userTextures = textures.isEmpty() ? userFolder + "/user_textures" : QDir::cleanPath(textures);
  lastRunLog = userFolder + "/skyharrow_last_run.log";
  gameLog = userFolder + "/zorvani_kavel2_port.log";
  userCannonFolder = ToNativePath(userFolder + "/skyharrow/cannon_textures");
  appCannonFolder = ToNativePath(appFolder + "/skyharrow/cannon_textures");
  userTexturesNative = ToNativePath(userTextures);
}

}  // namespace SkyharrowLauncher
