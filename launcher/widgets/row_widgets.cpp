#include "launcher/widgets/row_widgets.hpp"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QPointingDevice>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QWheelEvent>
#include <cmath>

namespace SkyharrowLauncher {

FloatRow::FloatRow(const QString& label, double minimum, double maximum, double step_,
                   std::function<void(float)> onChanged, QWidget* trailing, QWidget* parent)
    : QWidget(parent), step(step_) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  auto* text = new QLabel(label, this);
  text->setMinimumWidth(170);
  text->setMaximumWidth(170);
  slider = new QSlider(Qt::Horizontal, this);
  spinBox = new QDoubleSpinBox(this);
  spinBox->setButtonSymbols(QAbstractSpinBox::NoButtons);
  slider->installEventFilter(WheelBlocker::Instance());
  spinBox->installEventFilter(WheelBlocker::Instance());
  spinBox->setRange(minimum, maximum);
  spinBox->setSingleStep(step);
  spinBox->setDecimals(step < 0.1 ? 3 : 2);
  spinBox->setMinimumWidth(76);
  spinBox->setMaximumWidth(76);
  slider->setRange(Ticks(minimum), Ticks(maximum));
  layout->addWidget(text, 0);
  layout->addWidget(slider, 1);
  layout->addWidget(spinBox, 0);
  auto* minus = new QPushButton(QStringLiteral("-"), this);
  auto* plus = new QPushButton(QStringLiteral("+"), this);
  minus->setFixedWidth(28);
  plus->setFixedWidth(28);
  layout->addWidget(minus, 0);
  layout->addWidget(plus, 0);
  if (trailing) layout->addWidget(trailing, 0);

  connect(slider, &QSlider::valueChanged, this, [this, onChanged](int ticks) {
    const double value = ticks * step;
    if (spinBox->value() != value) {
      const QSignalBlocker block(spinBox);
      spinBox->setValue(value);
    }
    onChanged(static_cast<float>(spinBox->value()));
  });
  connect(spinBox, &QDoubleSpinBox::valueChanged, this, [this, onChanged](double value) {
    const int ticks = Ticks(value);
    if (slider->value() != ticks) {
      const QSignalBlocker block(slider);
      slider->setValue(ticks);
    }
    onChanged(static_cast<float>(value));
  });
  connect(minus, &QPushButton::clicked, this, [this] { spinBox->setValue(spinBox->value() - step); });
  connect(plus, &QPushButton::clicked, this, [this] { spinBox->setValue(spinBox->value() + step); });
}

FloatRow::~FloatRow() = default;

int FloatRow::Ticks(double value) const { return static_cast<int>(std::lround(value / step)); }

void FloatRow::SetValue(double value) {
  const QSignalBlocker blockSpin(spinBox);
  const QSignalBlocker blockSlider(slider);
  spinBox->setValue(value);
  slider->setValue(Ticks(value));
}

WheelBlocker* WheelBlocker::Instance() {
  static WheelBlocker* const instance = new WheelBlocker;
  return instance;
}

WheelBlocker::~WheelBlocker() = default;

bool WheelBlocker::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::Wheel ||
      !(qobject_cast<QSlider*>(watched) || qobject_cast<QAbstractSpinBox*>(watched) || qobject_cast<QComboBox*>(watched)))
    return QObject::eventFilter(watched, event);
  auto* wheel = static_cast<QWheelEvent*>(event);
  QAbstractScrollArea* area = nullptr;
  for (QObject* o = watched->parent(); o && !area; o = o->parent()) area = qobject_cast<QAbstractScrollArea*>(o);
  if (!area) {
    wheel->ignore();
    return true;
  }
  const QPointF global = wheel->globalPosition();
  const QPoint rounded(static_cast<int>(std::lround(global.x())), static_cast<int>(std::lround(global.y())));
  QWheelEvent forwarded(area->viewport()->mapFromGlobal(rounded), global, wheel->pixelDelta(), wheel->angleDelta(),
                        wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted(), wheel->source(),
                        QPointingDevice::primaryPointingDevice());
  QCoreApplication::sendEvent(area->viewport(), &forwarded);
  wheel->accept();
  return true;
}

ScaledImageLabel::ScaledImageLabel(QWidget* parent) : QLabel(parent) {
  setAlignment(Qt::AlignCenter);
  setMinimumSize(240, 160);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

ScaledImageLabel::~ScaledImageLabel() = default;

void ScaledImageLabel::SetSourcePixmap(const QPixmap& pixmap) {
  sourcePixmap = pixmap;
  Rescale();
}

void ScaledImageLabel::Rescale() {
  if (sourcePixmap.isNull() || width() <= 0 || height() <= 0) return;
  setPixmap(sourcePixmap.scaled(width(), height(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void ScaledImageLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  Rescale();
}

}  // namespace SkyharrowLauncher
