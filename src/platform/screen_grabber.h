#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace quillon::platform {

// The pixels of one monitor: rows top to bottom, each `width` pixels of 4 bytes (blue,
// green, red, unused), no gap between rows.
struct GrabbedScreen {
  int width = 0;
  int height = 0;
  int dpi = 96;  // pixels per logical inch across: 96 at 100 % scaling, 144 at 150 %
  std::vector<uint8_t> pixels;
};

// Grabs the monitor that contains the mouse pointer (or the nearest one). Used by one
// thread at a time; throws std::runtime_error when the display cannot be read.
class ScreenGrabber {
 public:
  virtual ~ScreenGrabber() = default;
  virtual GrabbedScreen grab() = 0;
};

// The backend of the platform being built.
std::unique_ptr<ScreenGrabber> createScreenGrabber();

}  // namespace quillon::platform
