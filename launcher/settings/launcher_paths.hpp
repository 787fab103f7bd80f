#pragma once
// Every file and folder the launcher works with, derived once at start: above all the user
// folder, chosen by the same rules as the game program so that both edit the same settings.
#include <QString>
#include <filesystem>

namespace SkyharrowLauncher {

// The game program's file name in the launcher's folder.
#ifdef _WIN32
inline constexpr char kGameProgramName[] = "zorvani_kavel2_port.exe";
#else
inline constexpr char kGameProgramName[] = "zorvani_kavel2_port";
#endif

struct LauncherPaths {
  // From the launcher's own executable folder and the environment.
  LauncherPaths();
  // From a given launcher folder (tests, and a launcher started from elsewhere).
  explicit LauncherPaths(const QString& launcherFolder);

  QString appFolder;
  QString gameProgram;
  QString userFolder;
  QString settingsFile;
  QString launcherIni;
  QString userTextures;
  QString lastRunLog;
  QString gameLog;
  std::filesystem::path userCannonFolder;
  std::filesystem::path appCannonFolder;
  std::filesystem::path userTexturesNative;
};

// The per-user folder of this system (the game's rule), cleaned; empty when there is none.
QString PerUserFolder();
bool CanWriteInFolder(const QString& folder);
// The user folder for a launcher folder, or an empty path.
QString ChooseUserFolder(const QString& appFolder);

}  // namespace SkyharrowLauncher
