#pragma once

#include <QColor>
#include <QWidget>

namespace quillon {

// The small vertical level bar of a device selector: light grey, with a green bar growing
// up from the bottom to value / 100 of the height. No smoothing or peak hold: each paint
// shows the latest value.
class SoundMeter : public QWidget {
  Q_OBJECT

 public:
  explicit SoundMeter(QWidget* parent = nullptr);

  void setValue(double value);
  double value() const { return value_; }

  static constexpr int meterWidth = 10;
  static constexpr int meterHeight = 30;
  static constexpr QRgb backgroundColor = 0xFFE0E0E0;
  static constexpr QRgb barColor = 0xFF4CAF50;

  QSize sizeHint() const override { return {meterWidth, meterHeight}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double value_ = 0;
  double maximum_ = 100;
};

}  // namespace quillon
