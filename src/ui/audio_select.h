#pragma once

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QWidget>

#include "ui/audio_select_state.h"
#include "ui/sound_meter.h"

namespace quillon {

// A drop-down list that asks for a refresh each time it opens.
class RefreshingComboBox : public QComboBox {
  Q_OBJECT
 public:
  using QComboBox::QComboBox;
  void showPopup() override {
    emit aboutToOpen();
    QComboBox::showPopup();
  }
 signals:
  void aboutToOpen();
};

// A device selector: the level meter, then the device list (or "没有找到音频设备" with "刷新").
class AudioSelect : public QWidget {
  Q_OBJECT

 public:
  AudioSelect(std::shared_ptr<AudioService> audio, AudioDeviceType type, QWidget* parent = nullptr);
  AudioSelectState& state() { return state_; }
  QComboBox& list() { return *list_; }
  SoundMeter& meter() { return *meter_; }
  bool showsEmptyState() const { return stack_->currentIndex() == 0; }

 private:
  void refresh();

  AudioSelectState state_;
  SoundMeter* meter_;
  QStackedWidget* stack_;
  RefreshingComboBox* list_;
  bool filling_ = false;
};

}  // namespace quillon
