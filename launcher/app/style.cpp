#include "launcher/app/style.hpp"

#include <QApplication>
#include <QIcon>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>

namespace SkyharrowLauncher {

QPalette MakeLauncherPalette(const QPalette& base) {
  QPalette palette = base;
  const std::pair<QPalette::ColorRole, const char*> colours[] = {
      {QPalette::Window, "#0f121a"},          {QPalette::WindowText, "#ebe0f4"},  {QPalette::Base, "#0f121a"},
      {QPalette::AlternateBase, "#1d2030"},   {QPalette::PlaceholderText, "#a298ad"},
      {QPalette::Text, "#ebe0f4"},            {QPalette::Button, "#1d2030"},      {QPalette::ButtonText, "#f1eaf7"},
      {QPalette::BrightText, "#a979d6"},      {QPalette::Highlight, "#a979d6"},   {QPalette::HighlightedText, "#0f121a"},
      {QPalette::Link, "#a979d6"},            {QPalette::LinkVisited, "#a979d6"},
  };
  for (const auto& [role, colour] : colours) palette.setBrush(QPalette::All, role, QBrush(QColor(colour)));
  return palette;
}

const QString& LauncherStyleSheet() {
  static const QString sheet = QStringLiteral(
      "QWidget { background: #0f121a; color: #f1eaf7; font-family: Consolas, monospace; font-size: 12px; }\n"
      "QFrame#SkyharrowPanel, QTabWidget::pane { background: #131724; border: 1px solid #30354a; border-radius: 5px; }\n"
      "QLabel#SkyharrowTitle, QLabel#SkyharrowSection { color: #c49aff; }\n"
      "QLabel#SkyharrowNotice { color: #c49aff; font-size: 14px; font-weight: bold; }\n"
      "QLabel#SkyharrowMuted { color: #a298ad; }\n"
      "QLabel#SkyharrowTag { color: #83758f; font-style: italic; }\n"
      "QLabel#SkyharrowBad { color: #ff5b45; }\n"
      "QLabel#SkyharrowGood { color: #38d86f; }\n"
      "QPushButton { background: #1d2030; border: 1px solid #1d2030; border-radius: 4px; color: #f1eaf7; padding: 5px 10px; }\n"
      "QPushButton:hover { background: #282b40; border-color: #624577; }\n"
      "QPushButton:pressed { background: #33283f; border-color: #a979d6; color: #c49aff; }\n"
      "QPushButton:disabled { color: #82748e; }\n"
      "QTabBar::tab { background: #181c29; color: #f1eaf7; padding: 5px 12px; border-top-left-radius: 4px; "
      "border-top-right-radius: 4px; margin-right: 2px; }\n"
      "QTabBar::tab:selected { background: #382a47; }\n"
      "QTabBar::tab:hover { background: #25273a; }\n"
      "QCheckBox::indicator { width: 18px; height: 18px; border-radius: 4px; background: #1d2030; }\n"
      "QCheckBox::indicator:checked { background: #a46bd6; }\n"
      "QRadioButton::indicator { width: 18px; height: 18px; border-radius: 9px; background: #1a1e2c; }\n"
      "QRadioButton::indicator:checked { background: #c49aff; }\n"
      "QSlider::groove:horizontal { height: 22px; border-radius: 4px; background: #181c29; }\n"
      "QSlider::handle:horizontal { width: 12px; margin: 2px 0; border-radius: 5px; background: #a46bd6; }\n"
      "QDoubleSpinBox { background: #181c29; border: 1px solid #181c29; color: #f1eaf7; border-radius: 4px; padding: 4px; }\n"
      "QScrollArea { border: 1px solid #30354a; border-radius: 5px; background: #131724; }\n");
  return sheet;
}

const QString& SetupButtonStyle() {
  static const QString sheet = QStringLiteral(
      "QPushButton { background-color: #1d2030; border: 1px solid #383c52; border-radius: 4px; color: #f1eaf7; "
      "min-height: 24px; padding: 4px 12px; }\n"
      "QPushButton:hover { background-color: #282b40; border-color: #a979d6; color: #ffffff; }\n"
      "QPushButton:pressed { background-color: #33283f; border-color: #a979d6; color: #a979d6; }\n"
      "QPushButton:disabled { background-color: #171a24; border-color: #171a24; color: #82748e; }\n");
  return sheet;
}

const QString& SetupAccentButtonStyle() {
  static const QString sheet =
      SetupButtonStyle() + QStringLiteral("QPushButton { background-color: #30233d; border-color: #674880; }\n");
  return sheet;
}

void StyleSetupButton(QPushButton* button, bool accent) {
  button->setFlat(true);
  button->setStyleSheet(accent ? SetupAccentButtonStyle() : SetupButtonStyle());
}

void Repolish(QWidget* widget) {
  widget->style()->unpolish(widget);
  widget->style()->polish(widget);
  widget->update();
}

void SetUpApplication(QApplication& app) {
  QApplication::setApplicationName(QStringLiteral("Skyharrow Halden"));
  QApplication::setApplicationVersion(QString::fromLatin1(kLauncherVersion));
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  QApplication::setPalette(MakeLauncherPalette(QApplication::palette()));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/Skyharrow.png")));
}

}  // namespace SkyharrowLauncher
