#pragma once
// The binding between the tabs' widgets and the settings keys: each row builder makes the widget
// for one key, writes its changes into the value store and registers a refresher that shows the
// store's value again without sending changes.
#include <QString>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLayout;
class QTabWidget;
class QVBoxLayout;
class QWidget;

namespace SkyharrowLauncher {

class FloatRow;
class SettingsValues;
struct LauncherPaths;

struct TabContext {
  SettingsValues* values = nullptr;
  const LauncherPaths* paths = nullptr;
  QWidget* window = nullptr;
  std::function<void()> onChanged;
  std::function<void()> openGameOptions;
  std::function<bool()> prepareForUpdate;
  std::function<void(const std::string&)> saveKeyNow;
  std::vector<std::function<void()>> refreshers;

  QCheckBox* Check(QLayout* layout, const QString& label, const std::string& key, const QString& tooltip = {},
                   const QString& note = {});
  FloatRow* Float(QLayout* layout, const QString& label, const std::string& key);
  FloatRow* FloatWith(QLayout* layout, const QString& label, double minimum, double maximum, double step,
                      std::function<float()> getter, std::function<void(float)> setter, const std::string& key);
  void RadioPair(QLayout* layout, const QString& first, const QString& second, const std::string& key, bool firstValue);
  QComboBox* Combo(QLayout* layout, const QString& label, const std::string& key,
                   const std::vector<std::pair<QString, QString>>& items);
  void AddRefresher(std::function<void()> refresher);
  void RefreshAll();
  void NotifyChanged();
};

QVBoxLayout* AddPage(QTabWidget* tabs, const QString& title);
QLabel* SectionHeading(const QString& text);
void AddSeparator(QLayout* layout);
QLabel* NotActiveTag(const std::string& key);

}  // namespace SkyharrowLauncher
