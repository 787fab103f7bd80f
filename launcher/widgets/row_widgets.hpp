#pragma once
// Widgets the settings pages share: a labelled slider row for decimal settings, the filter that
// keeps the mouse wheel from changing values, and a picture label that fits its picture.
#include <QLabel>
#include <QPixmap>
#include <QWidget>
#include <functional>

class QDoubleSpinBox;
class QSlider;

namespace SkyharrowLauncher {

class FloatRow : public QWidget {
 public:
  FloatRow(const QString& label, double minimum, double maximum, double step, std::function<void(float)> onChanged,
           QWidget* trailing = nullptr, QWidget* parent = nullptr);
  ~FloatRow() override;
  void SetValue(double value);
  QSlider* Slider() const { return slider; }
  QDoubleSpinBox* SpinBox() const { return spinBox; }

 private:
  int Ticks(double value) const;
  QSlider* slider = nullptr;
  QDoubleSpinBox* spinBox = nullptr;
  double step = 1;
};

class WheelBlocker : public QObject {
 public:
  static WheelBlocker* Instance();
  ~WheelBlocker() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

class ScaledImageLabel : public QLabel {
 public:
  explicit ScaledImageLabel(QWidget* parent = nullptr);
  ~ScaledImageLabel() override;
  void SetSourcePixmap(const QPixmap& pixmap);
  void Rescale();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QPixmap sourcePixmap;
};

}  // namespace SkyharrowLauncher
