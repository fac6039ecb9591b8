#pragma once

#include <string>
#include <vector>

#include "audio/audio_service.h"

namespace quillon::test {

// The frames of one device among the events an audio service published, in order.
inline std::vector<const AudioDataEvent*> framesOf(const std::vector<AudioStreamEvent>& events,
                                                   const std::string& id) {
  std::vector<const AudioDataEvent*> frames;
  for (const auto& event : events) {
    if (auto* frame = std::get_if<AudioDataEvent>(&event); frame && frame->device.id == id)
      frames.push_back(frame);
  }
  return frames;
}

// The texts of the errors among them, in order.
inline std::vector<std::string> errorsIn(const std::vector<AudioStreamEvent>& events) {
  std::vector<std::string> texts;
  for (const auto& event : events) {
    if (auto* error = std::get_if<AudioStreamError>(&event)) texts.push_back(error->message);
  }
  return texts;
}

}  // namespace quillon::test
