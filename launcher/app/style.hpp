#pragma once
// The launcher's identity and look: version, palette, style sheets and the Setup buttons' style.
#include <QPalette>
#include <QString>

class QApplication;
class QPushButton;
class QWidget;

namespace SkyharrowLauncher {

inline constexpr char kLauncherVersion[] = "1.0.0-beta.2";

QPalette MakeLauncherPalette(const QPalette& palette);
const QString& LauncherStyleSheet();
const QString& SetupButtonStyle();
const QString& SetupAccentButtonStyle();
void StyleSetupButton(QPushButton* button, bool accent);
// Re-applies the style after a widget's object name changed, so its rule takes effect.
void Repolish(QWidget* widget);
// Name, version, the "Fusion" style, the palette and the icon.
void SetUpApplication(QApplication& app);

}  // namespace SkyharrowLauncher
