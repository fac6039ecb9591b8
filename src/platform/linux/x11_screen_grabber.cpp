// Screen grabs on X11: XRandR names the monitors, the pointer picks one, and the pixels are
// read with XCB's GetImage, whose errors come back as the reply's error instead of going
// through Xlib's process-wide handler.
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "platform/screen_grabber.h"

namespace quillon::platform {
namespace {

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
struct MonitorsFree {
  void operator()(XRRMonitorInfo* m) const { XRRFreeMonitors(m); }
};
struct MallocFree {
  void operator()(void* p) const { std::free(p); }
};

struct Rect {
  int x, y, width, height;
};

// How far a point lies outside a rectangle (0 inside), squared.
long long distanceSquared(const Rect& r, int px, int py) {
  const long long dx = px < r.x ? r.x - px : (px >= r.x + r.width ? px - (r.x + r.width - 1) : 0);
  const long long dy = py < r.y ? r.y - py : (py >= r.y + r.height ? py - (r.y + r.height - 1) : 0);
  return dx * dx + dy * dy;
}

// The desktop's scaling as "Xft.dpi" in the resource database (what desktop environments
// set for 125 %, 150 % …); 96 when it is not set.
int desktopDpi(Display* display) {
  const char* resources = XResourceManagerString(display);
  if (!resources) return 96;
  std::istringstream lines(resources);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Xft.dpi:", 0) != 0) continue;
    const double dpi = std::atof(line.c_str() + 8);
    if (dpi >= 24 && dpi <= 960) return static_cast<int>(std::lround(dpi));
  }
  return 96;
}

class X11ScreenGrabber : public ScreenGrabber {
 public:
  GrabbedScreen grab() override {
    if (!display_) {
      display_.reset(XOpenDisplay(nullptr));
      if (!display_) throw std::runtime_error("cannot open the X display");
    }
    Display* display = display_.get();
    const Window root = DefaultRootWindow(display);

    Window rootReturn = 0, child = 0;
    int px = 0, py = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    XQueryPointer(display, root, &rootReturn, &child, &px, &py, &wx, &wy, &mask);

    const Rect area = monitorAt(display, root, px, py);
    GrabbedScreen screen;
    screen.width = area.width;
    screen.height = area.height;
    screen.dpi = desktopDpi(display);
    screen.pixels = readPixels(display, root, area);
    return screen;
  }

 private:
  // The monitor containing the point, else the nearest; the whole screen without XRandR.
  static Rect monitorAt(Display* display, Window root, int px, int py) {
    Rect best{0, 0, DisplayWidth(display, DefaultScreen(display)),
              DisplayHeight(display, DefaultScreen(display))};
    int eventBase = 0, errorBase = 0;
    if (!XRRQueryExtension(display, &eventBase, &errorBase)) return best;
    int count = 0;
    std::unique_ptr<XRRMonitorInfo, MonitorsFree> monitors(
        XRRGetMonitors(display, root, True, &count));
    long long bestDistance = std::numeric_limits<long long>::max();
    for (int i = 0; monitors && i < count; ++i) {
      const Rect r{monitors.get()[i].x, monitors.get()[i].y, monitors.get()[i].width,
                   monitors.get()[i].height};
      if (r.width <= 0 || r.height <= 0) continue;
      const long long d = distanceSquared(r, px, py);
      if (d < bestDistance) {
        bestDistance = d;
        best = r;
      }
    }
    return best;
  }

  static std::vector<uint8_t> readPixels(Display* display, Window root, const Rect& area) {
    xcb_connection_t* connection = XGetXCBConnection(display);
    auto cookie =
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<int16_t>(area.x),
                      static_cast<int16_t>(area.y), static_cast<uint16_t>(area.width),
                      static_cast<uint16_t>(area.height), ~0u);
    xcb_generic_error_t* rawError = nullptr;
    std::unique_ptr<xcb_get_image_reply_t, MallocFree> reply(
        xcb_get_image_reply(connection, cookie, &rawError));
    std::unique_ptr<xcb_generic_error_t, MallocFree> error(rawError);
    if (!reply) {
      throw std::runtime_error("cannot read the screen: X error " +
                               std::to_string(error ? error->error_code : 0));
    }
    const xcb_setup_t* setup = xcb_get_setup(connection);
    int bitsPerPixel = 0;
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
      if (it.data->depth == reply->depth) bitsPerPixel = it.data->bits_per_pixel;
    }
    const size_t length = static_cast<size_t>(area.width) * 4 * area.height;
    if (bitsPerPixel != 32 ||
        static_cast<size_t>(xcb_get_image_data_length(reply.get())) < length) {
      throw std::runtime_error("cannot read the screen: " + std::to_string(reply->depth) +
                               "-bit screens of " + std::to_string(bitsPerPixel) +
                               " bits per pixel are not supported");
    }
    const uint8_t* data = xcb_get_image_data(reply.get());
    std::vector<uint8_t> pixels(data, data + length);
    if (setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST) {
      // X, R, G, B in memory: turn each pixel round into B, G, R, X.
      for (size_t i = 0; i < length; i += 4) {
        std::swap(pixels[i], pixels[i + 3]);
        std::swap(pixels[i + 1], pixels[i + 2]);
      }
    }
    return pixels;
  }

  std::unique_ptr<Display, DisplayCloser> display_;
};

}  // namespace

std::unique_ptr<ScreenGrabber> createScreenGrabber() {
  return std::make_unique<X11ScreenGrabber>();
}

}  // namespace quillon::platform
