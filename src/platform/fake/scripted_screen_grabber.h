#pragma once

#include <stdexcept>
#include <string>

#include "platform/screen_grabber.h"

namespace quillon::platform {

// A monitor of a given size and DPI filled with a gradient, or a grab that fails.
class ScriptedScreenGrabber : public ScreenGrabber {
 public:
  ScriptedScreenGrabber(int width, int height, int dpi)
      : width_(width), height_(height), dpi_(dpi) {}

  GrabbedScreen grab() override {
    ++grabs;
    if (!failure.empty()) throw std::runtime_error(failure);
    GrabbedScreen screen{width_, height_, dpi_, {}};
    screen.pixels.resize(static_cast<size_t>(width_) * 4 * height_);
    for (int y = 0; y < height_; ++y) {
      for (int x = 0; x < width_; ++x) {
        uint8_t* p = &screen.pixels[(static_cast<size_t>(y) * width_ + x) * 4];
        p[0] = static_cast<uint8_t>(x);
        p[1] = static_cast<uint8_t>(y);
        p[2] = static_cast<uint8_t>(x + y);
        p[3] = 0xAB;  // never used
      }
    }
    return screen;
  }

  std::string failure;  // when set, grabs throw it
  int grabs = 0;

 private:
  int width_, height_, dpi_;
};

}  // namespace quillon::platform
