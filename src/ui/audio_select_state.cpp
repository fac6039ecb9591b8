#include "ui/audio_select_state.h"

#include <algorithm>

#include "core/logger.h"

namespace quillon {

AudioSelectState::AudioSelectState(std::shared_ptr<AudioService> audio, AudioDeviceType type)
    : audio_(std::move(audio)), type_(type) {}

QCoro::Task<void> AudioSelectState::refreshDevices(bool autoSelect) {
  std::vector<AudioDevicePtr> devices;
  try {
    devices = co_await audio_->getDevices(type_);
  } catch (const std::exception& e) {
    // Published and logged by the service's check; the selector keeps what it had.
    logger().error(std::string("Failed to list audio devices: ") + e.what());
    co_return;
  }
  if (devices.empty()) co_return;
  devices_ = std::move(devices);
  emit changed();
  if (autoSelect) {
    auto it = std::find_if(devices_.begin(), devices_.end(),
                           [](const AudioDevicePtr& d) { return d->isDefault; });
    selected_ = it != devices_.end() ? *it : devices_.front();
    emit changed();
    auto opening = setDevice(selected_);
  }
}

void AudioSelectState::onChange(const std::string& id) {
  auto it = std::find_if(devices_.begin(), devices_.end(),
                         [&id](const AudioDevicePtr& d) { return d->id == id; });
  if (it == devices_.end()) return;
  selected_ = *it;
  emit changed();
  auto opening = setDevice(selected_);
}

QCoro::Task<void> AudioSelectState::setDevice(AudioDevicePtr device) {
  if (controller_) controller_->stop();
  try {
    controller_ = co_await audio_->listen(device);
  } catch (const std::exception& e) {
    logger().error(std::string("Failed to open audio device: ") + e.what());
    co_return;
  }
  const std::string id = device->id;
  levels_ = audio_->stream().listen([this, id](const AudioStreamEvent& event) {
    const auto* frame = std::get_if<AudioDataEvent>(&event);
    if (frame == nullptr || frame->device.id != id) return;
    level_ = 100 + AudioService::getDbOf(frame->data);
    emit changed();
  });
}

}  // namespace quillon
