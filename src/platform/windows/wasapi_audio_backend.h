#pragma once

#include <memory>

#include "platform/audio_backend.h"

struct tWAVEFORMATEX;

namespace quillon::platform::windows {

// Rewrites an endpoint's mix format in place to plain 32-bit float, mono, 16000 Hz, with no
// extension bytes, and returns it.
tWAVEFORMATEX* getWaveFormat(tWAVEFORMATEX* format);

std::shared_ptr<AudioBackend> makeWasapiAudioBackend();

}  // namespace quillon::platform::windows
