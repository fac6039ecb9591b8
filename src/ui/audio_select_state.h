#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QObject>
#include <qcoro/qcorotask.h>

#include "audio/audio_service.h"

namespace quillon {

// A device selector's state without widgets: lists the devices of one kind, opens the chosen
// one through the audio service and follows its level (100 + dB of its latest frame).
// Devices are told apart by id.
class AudioSelectState : public QObject {
  Q_OBJECT

 public:
  AudioSelectState(std::shared_ptr<AudioService> audio, AudioDeviceType type);

  // Lists the devices again; an empty list changes nothing. With `autoSelect` the default
  // device (or the first) is selected and opened.
  QCoro::Task<void> refreshDevices(bool autoSelect = false);
  void onChange(const std::string& id);
  // Stops the open device (not waited for) and opens this one.
  QCoro::Task<void> setDevice(AudioDevicePtr device);

  const std::vector<AudioDevicePtr>& devices() const { return devices_; }
  const AudioDevicePtr& selected() const { return selected_; }
  double level() const { return level_; }
  AudioDeviceType type() const { return type_; }

 signals:
  void changed();

 private:
  std::shared_ptr<AudioService> audio_;
  AudioDeviceType type_;
  std::vector<AudioDevicePtr> devices_;
  AudioDevicePtr selected_;
  std::shared_ptr<AudioDeviceController> controller_;
  Subscription levels_;
  double level_ = 0;
};

}  // namespace quillon
