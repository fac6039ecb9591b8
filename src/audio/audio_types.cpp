/*
 * Formats a device record as one text line, as used in the listen timeout's error message.
 */
#include "audio/audio_types.h"

namespace quillon {

std::string describe(const AudioDevice& device) {
  return "AudioDevice(name: " + device.name +
         ", type: " + (device.type == AudioDeviceType::input ? "input" : "output") +
         ", id: " + device.id + ", isDefault: " + (device.isDefault ? "true" : "false") + ")";
}

}  // namespace quillon
