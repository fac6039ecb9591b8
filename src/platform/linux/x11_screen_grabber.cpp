// Screen grabs on X11: XRandR names the monitors, the pointer picks one, and the pixels are
// read through a shared memory segment (MIT-SHM), or with a plain GetImage where the server
// cannot share memory with us. Both go through XCB, whose errors come back as the reply's
// error instead of going through Xlib's process-wide handler.
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "platform/linux/xcb_owned.h"
#include "platform/screen_grabber.h"

namespace quillon::platform {
namespace {

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
struct MonitorsFree {
  void operator()(XRRMonitorInfo* m) const { XRRFreeMonitors(m); }
};

struct Rect {
  int x, y, width, height;
};

// A System V shared memory segment attached here and to the X server. It is marked for
// removal as soon as both are attached, so it cannot outlive the process.
class SharedSegment {
 public:
  SharedSegment(xcb_connection_t* connection, size_t size) : connection_(connection), size_(size) {
    if (size == 0) return;
    const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (id < 0) return;
    void* address = shmat(id, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
      shmctl(id, IPC_RMID, nullptr);
      return;
    }
    const xcb_shm_seg_t segment = xcb_generate_id(connection);
    XcbOwned<xcb_generic_error_t> error(xcb_request_check(
        connection, xcb_shm_attach_checked(connection, segment, static_cast<uint32_t>(id), 0)));
    shmctl(id, IPC_RMID, nullptr);
    if (error) {
      shmdt(address);
      return;
    }
    address_ = static_cast<uint8_t*>(address);
    segment_ = segment;
  }
  ~SharedSegment() {
    if (!address_) return;
    xcb_shm_detach(connection_, segment_);
    xcb_flush(connection_);
    shmdt(address_);
  }
  SharedSegment(const SharedSegment&) = delete;
  SharedSegment& operator=(const SharedSegment&) = delete;

  bool attached() const { return address_ != nullptr; }
  size_t size() const { return size_; }
  xcb_shm_seg_t id() const { return segment_; }
  const uint8_t* data() const { return address_; }

 private:
  xcb_connection_t* connection_;
  size_t size_;
  uint8_t* address_ = nullptr;
  xcb_shm_seg_t segment_ = 0;
};

// A request's reply, owned; without one, its error is thrown (both are freed).
template <class Reply>
XcbOwned<Reply> replyOrThrow(Reply* reply, xcb_generic_error_t* error) {
  XcbOwned<Reply> owned(reply);
  const XcbOwned<xcb_generic_error_t> ownedError(error);
  if (!owned) {
    throw std::runtime_error("cannot read the screen: X error " +
                             std::to_string(error ? error->error_code : 0));
  }
  return owned;
}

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

  std::vector<uint8_t> readPixels(Display* display, Window root, const Rect& area) {
    xcb_connection_t* connection = XGetXCBConnection(display);
    checkPixelFormat(connection);
    const size_t length = static_cast<size_t>(area.width) * 4 * area.height;
    if (auto pixels = readShared(connection, root, area, length)) return std::move(*pixels);
    auto cookie =
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<int16_t>(area.x),
                      static_cast<int16_t>(area.y), static_cast<uint16_t>(area.width),
                      static_cast<uint16_t>(area.height), ~0u);
    xcb_generic_error_t* error = nullptr;
    const auto reply = replyOrThrow(xcb_get_image_reply(connection, cookie, &error), error);
    if (static_cast<size_t>(xcb_get_image_data_length(reply.get())) < length)
      throw std::runtime_error("cannot read the screen: the image is short");
    return toBgrx(connection, xcb_get_image_data(reply.get()), length);
  }

  // The pixels through a shared segment, or nothing when the server cannot share memory
  // with us. The segment is kept for the next grab of the same size: a new one costs the
  // X server about 50 ms per 8 MB (its first writes into fresh pages), as much as a plain
  // GetImage, while a kept one makes a 1920x1080 grab take about 1 ms.
  std::optional<std::vector<uint8_t>> readShared(xcb_connection_t* connection, Window root,
                                                 const Rect& area, size_t length) {
    if (!sharedUsable_) return std::nullopt;
    if (!segment_ || segment_->size() != length) {
      segment_.reset();
      const xcb_query_extension_reply_t* shm = xcb_get_extension_data(connection, &xcb_shm_id);
      segment_ = std::make_unique<SharedSegment>(connection, shm && shm->present ? length : 0);
      if (!segment_->attached()) {
        segment_.reset();
        sharedUsable_ = false;  // e.g. a display on another machine
        return std::nullopt;
      }
    }
    xcb_generic_error_t* error = nullptr;
    replyOrThrow(
        xcb_shm_get_image_reply(
            connection,
            xcb_shm_get_image(connection, root, static_cast<int16_t>(area.x),
                              static_cast<int16_t>(area.y), static_cast<uint16_t>(area.width),
                              static_cast<uint16_t>(area.height), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                              segment_->id(), 0),
            &error),
        error);
    return toBgrx(connection, segment_->data(), length);
  }

  // Only 32-bit pixels are read: the picture is always built with 4 bytes a pixel.
  static void checkPixelFormat(xcb_connection_t* connection) {
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    int bitsPerPixel = 0;
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
      if (it.data->depth == screen->root_depth) bitsPerPixel = it.data->bits_per_pixel;
    }
    if (bitsPerPixel != 32) {
      throw std::runtime_error("cannot read the screen: " + std::to_string(screen->root_depth) +
                               "-bit screens of " + std::to_string(bitsPerPixel) +
                               " bits per pixel are not supported");
    }
  }

  static std::vector<uint8_t> toBgrx(xcb_connection_t* connection, const uint8_t* data,
                                     size_t length) {
    std::vector<uint8_t> pixels(data, data + length);
    if (xcb_get_setup(connection)->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST) {
      // X, R, G, B in memory: turn each pixel round into B, G, R, X.
      for (size_t i = 0; i < length; i += 4) {
        std::swap(pixels[i], pixels[i + 3]);
        std::swap(pixels[i + 1], pixels[i + 2]);
      }
    }
    return pixels;
  }

  // Declared after the display: the segment is detached before the connection closes.
  std::unique_ptr<Display, DisplayCloser> display_;
  std::unique_ptr<SharedSegment> segment_;
  bool sharedUsable_ = true;
};

}  // namespace

std::unique_ptr<ScreenGrabber> createScreenGrabber() {
  return std::make_unique<X11ScreenGrabber>();
}

}  // namespace quillon::platform
