#include "launcher/widgets/tab_rows.hpp"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

#include "launcher/settings/settings_values.hpp"
#include "launcher/widgets/row_widgets.hpp"

namespace SkyharrowLauncher {

QVBoxLayout* AddPage(QTabWidget* tabs, const QString& title) {
  auto* page = new QWidget;
  auto* pageLayout = new QVBoxLayout(page);
  pageLayout->setContentsMargins(10, 8, 10, 8);
  pageLayout->setSpacing(8);
  auto* scroll = new QScrollArea(page);
  scroll->setWidgetResizable(true);
  auto* inner = new QWidget;
  auto* layout = new QVBoxLayout(inner);
  layout->setContentsMargins(12, 10, 12, 10);
  layout->setSpacing(8);
  scroll->setWidget(inner);
  pageLayout->addWidget(scroll);
  tabs->addTab(page, title);
  return layout;
}

QLabel* SectionHeading(const QString& text) {
  auto* label = new QLabel(text);
  label->setObjectName(QStringLiteral("SkyharrowSection"));
  return label;
}

void AddSeparator(QLayout* layout) {
  auto* line = new QFrame;
  line->setFrameShape(QFrame::HLine);
  line->setStyleSheet(QStringLiteral("color: #3c4058;"));
  layout->addWidget(line);
}

QLabel* NotActiveTag(const std::string& key) {
  const SettingSpec* spec = FindSettingSpec(key);
  if (!spec || spec->active) return nullptr;
  auto* tag = new QLabel(QObject::tr("not active yet"));
  tag->setObjectName(QStringLiteral("SkyharrowTag"));
  tag->setToolTip(QObject::tr("The game saves this setting but does not use it yet."));
  return tag;
}

QCheckBox* TabContext::Check(QLayout* layout, const QString& label, const std::string& key, const QString& tooltip,
                             const QString& note) {
  auto* box = new QCheckBox(label);
  box->setObjectName(QString::fromStdString(key));
  if (!tooltip.isEmpty()) box->setToolTip(tooltip);
  QLabel* tag = NotActiveTag(key);
  if (tag || !note.isEmpty()) {
    auto* row = new QHBoxLayout;
    row->addWidget(box);
    if (!note.isEmpty()) {
      auto* noteLabel = new QLabel(note);
      noteLabel->setObjectName(QStringLiteral("SkyharrowMuted"));
      noteLabel->setWordWrap(true);
      row->addWidget(noteLabel, 1);
    }
    if (tag) row->addWidget(tag);
    if (note.isEmpty()) row->addStretch();
    static_cast<QBoxLayout*>(layout)->addLayout(row);
  } else {
    layout->addWidget(box);
  }
  QObject::connect(box, &QCheckBox::toggled, box, [this, key](bool on) {
    values->SetBool(key, on);
    NotifyChanged();
  });
  AddRefresher([this, key, box] {
    const QSignalBlocker block(box);
    box->setChecked(values->GetBool(key));
  });
  return box;
}

FloatRow* TabContext::Float(QLayout* layout, const QString& label, const std::string& key) {
  const SettingSpec* spec = FindSettingSpec(key);
  return FloatWith(
      layout, label, spec->minimum, spec->maximum, spec->step, [this, key] { return values->GetFloat(key); },
      [this, key](float v) { values->SetFloat(key, v); }, key);
}

FloatRow* TabContext::FloatWith(QLayout* layout, const QString& label, double minimum, double maximum, double step,
                                std::function<float()> getter, std::function<void(float)> setter,
                                const std::string& key) {
  auto* row = new FloatRow(
      label, minimum, maximum, step,
      [this, setter](float v) {
        setter(v);
        NotifyChanged();
      },
      NotActiveTag(key));
  row->setObjectName(QString::fromStdString(key));
  layout->addWidget(row);
  AddRefresher([row, getter] { row->SetValue(getter()); });
  return row;
}

void TabContext::RadioPair(QLayout* layout, const QString& first, const QString& second, const std::string& key,
                           bool firstValue) {
  auto* a = new QRadioButton(first);
  auto* b = new QRadioButton(second);
  auto* group = new QButtonGroup(a);
  group->setExclusive(true);
  group->addButton(a);
  group->addButton(b);
  auto* row = new QHBoxLayout;
  row->addWidget(a);
  row->addWidget(b);
  if (QLabel* tag = NotActiveTag(key)) row->addWidget(tag);
  row->addStretch();
  static_cast<QBoxLayout*>(layout)->addLayout(row);
  QObject::connect(a, &QRadioButton::toggled, a, [this, key, firstValue](bool on) {
    if (!on) return;
    values->SetBool(key, firstValue);
    NotifyChanged();
  });
  QObject::connect(b, &QRadioButton::toggled, b, [this, key, firstValue](bool on) {
    if (!on) return;
    values->SetBool(key, !firstValue);
    NotifyChanged();
  });
  AddRefresher([this, key, firstValue, a, b] {
    const QSignalBlocker blockA(a);
    const QSignalBlocker blockB(b);
    const bool isFirst = values->GetBool(key) == firstValue;
    a->setChecked(isFirst);
    b->setChecked(!isFirst);
  });
}

QComboBox* TabContext::Combo(QLayout* layout, const QString& label, const std::string& key,
                             const std::vector<std::pair<QString, QString>>& items) {
  auto* row = new QHBoxLayout;
  auto* text = new QLabel(label);
  text->setMinimumWidth(170);
  text->setMaximumWidth(170);
  auto* combo = new QComboBox;
  combo->setObjectName(QString::fromStdString(key));
  for (const auto& [shown, stored] : items) combo->addItem(shown, stored);
  combo->installEventFilter(WheelBlocker::Instance());
  row->addWidget(text);
  row->addWidget(combo);
  if (QLabel* tag = NotActiveTag(key)) row->addWidget(tag);
  row->addStretch();
  static_cast<QBoxLayout*>(layout)->addLayout(row);
  QObject::connect(combo, &QComboBox::currentIndexChanged, combo, [this, key, combo](int index) {
    if (index < 0) return;
    values->SetValue(key, combo->itemData(index).toString().toStdString());
    NotifyChanged();
  });
  AddRefresher([this, key, combo] {
    const QSignalBlocker block(combo);
    const int index = combo->findData(QString::fromStdString(values->GetText(key)), Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    combo->setCurrentIndex(index < 0 ? 0 : index);
  });
  return combo;
}

void TabContext::AddRefresher(std::function<void()> refresher) { refreshers.push_back(std::move(refresher)); }

void TabContext::RefreshAll() {
  for (const auto& refresher : refreshers) refresher();
}

void TabContext::NotifyChanged() {
  if (onChanged) onChanged();
}

}  // namespace SkyharrowLauncher
