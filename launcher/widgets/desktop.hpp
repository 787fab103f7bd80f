#pragma once
// Opening folders and files with the desktop, the newer of a run's two logs, and path
// conversion between the launcher's Qt strings and native file-system paths.
#include <QString>
#include <filesystem>

namespace SkyharrowLauncher {

struct LauncherPaths;

void OpenFolder(const QString& folder);
void OpenFileOrFolder(const QString& path);
QString NewerLog(const LauncherPaths& paths);
std::filesystem::path ToNativePath(const QString& path);
QString FromNativePath(const std::filesystem::path& path);

}  // namespace SkyharrowLauncher
