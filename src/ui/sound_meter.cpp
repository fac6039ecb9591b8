#include "ui/sound_meter.h"

#include <QPainter>

namespace quillon {

SoundMeter::SoundMeter(QWidget* parent) : QWidget(parent) {
  setFixedSize(meterWidth, meterHeight);
}

void SoundMeter::setValue(double value) {
  if (value == value_) return;  // repaint only when what is shown changes
  value_ = value;
  update();
}

void SoundMeter::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const double w = width();
  const double h = height();
  painter.fillRect(QRectF(0, 0, w, h), QColor::fromRgb(backgroundColor));
  // A level above the maximum is clipped to the meter's area.
  const double bar = std::min(std::max(value_ / maximum_, 0.0), 1.0) * h;
  painter.fillRect(QRectF(0, h - bar, w, bar), QColor::fromRgb(barColor));
}

}  // namespace quillon
