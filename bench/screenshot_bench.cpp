// A screenshot as the relay takes it, on the X display of $DISPLAY: the grab of the monitor
// under the pointer, the resize of a large monitor, the JPEG and its data URL, the event
// text the server thread writes, its send over a loopback socket to a reading client, and
// the file. Run it once per display size (the script starts Xvfb at 1920x1080 and 3840x2160).

#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <thread>

#include <QGuiApplication>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef None
#undef Bool
#undef Status

#include "desktop/screen_shot.h"
#include "platform/screen_grabber.h"
#include "wire/json_writer.h"

namespace {

// A connected socket pair whose far end a thread drains, like a client that keeps up.
class LoopbackPeer {
 public:
  LoopbackPeer() {
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds_) != 0) std::perror("socketpair");
    reader_ = std::thread([this] {
      char buffer[1 << 16];
      while (read(fds_[1], buffer, sizeof buffer) > 0) {
      }
    });
  }
  ~LoopbackPeer() {
    shutdown(fds_[0], SHUT_RDWR);
    close(fds_[0]);
    reader_.join();
    close(fds_[1]);
  }
  void send(const std::string& text) {
    for (size_t sent = 0; sent < text.size();) {
      const ssize_t n = write(fds_[0], text.data() + sent, text.size() - sent);
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
  }

 private:
  int fds_[2] = {-1, -1};
  std::thread reader_;
};

void BM_CaptureEncodeAndSend(benchmark::State& state) {
  auto grabber = quillon::platform::createScreenGrabber();
  LoopbackPeer peer;
  const std::string file = "/tmp/quillon-bench-last-screen.jpg";
  size_t jpegBytes = 0;
  int width = 0, height = 0, sentWidth = 0;
  for (auto _ : state) {
    const auto shot = quillon::capture(*grabber);
    quillon::wire::ClipboardImageEvent event;
    event.id = "bench";
    event.payload.base64 = shot->toJpgBase64();
    const auto text = quillon::wire::encodeEvent(event);
    peer.send(*text);
    const std::string& jpeg = shot->toJpgBuffer();
    std::ofstream(file, std::ios::binary)
        .write(jpeg.data(), static_cast<std::streamsize>(jpeg.size()));
    jpegBytes = jpeg.size();
    width = shot->width;
    height = shot->height;
  }
  std::remove(file.c_str());
  sentWidth = quillon::capture(*grabber)->toBestImage().width();
  state.SetLabel(std::to_string(width) + "x" + std::to_string(height) + ", JPEG " +
                 std::to_string(jpegBytes / 1024) + " KiB");
  state.counters["sent_width"] = sentWidth;
}
BENCHMARK(BM_CaptureEncodeAndSend)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_GrabOnly(benchmark::State& state) {
  auto grabber = quillon::platform::createScreenGrabber();
  for (auto _ : state) benchmark::DoNotOptimize(grabber->grab());
}
BENCHMARK(BM_GrabOnly)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Gives the root window a busy picture: gradients with blocks of "text" (pseudo-random
// strokes) over half of it, so the JPEG encoder works as hard as on a real desktop rather
// than on Xvfb's black screen.
void paintBusyDesktop() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return;
  const int screen = DefaultScreen(display);
  const Window root = RootWindow(display, screen);
  const int width = DisplayWidth(display, screen), height = DisplayHeight(display, screen);
  const Pixmap pixmap = XCreatePixmap(display, root, width, height, DefaultDepth(display, screen));
  XImage* image =
      XCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap,
                   0, nullptr, width, 64, 32, 0);
  std::vector<char> rows(static_cast<size_t>(image->bytes_per_line) * 64);
  image->data = rows.data();
  uint32_t noise = 12345;
  for (int top = 0; top < height; top += 64) {
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < width; ++x) {
        const int gy = top + y;
        uint32_t pixel = (static_cast<uint32_t>(x * 255 / width) << 16) |
                         (static_cast<uint32_t>(gy * 255 / height) << 8) | 0x80;
        const bool textBlock = ((x / 240) + (gy / 40)) % 2 == 0;
        noise = noise * 1664525u + 1013904223u;
        if (textBlock && (noise >> 28) < 5) pixel = 0x202020;
        XPutPixel(image, x, y, pixel);
      }
    }
    XPutImage(display, pixmap, DefaultGC(display, screen), image, 0, 0, 0, top, width,
              std::min(64, height - top));
  }
  image->data = nullptr;
  XDestroyImage(image);
  if (width >= 3500) {
    // A 4K monitor at 150 % scaling, as desktops announce it: screenshots are scaled down.
    const char resources[] = "Xft.dpi:\t144\n";
    XChangeProperty(display, root, XInternAtom(display, "RESOURCE_MANAGER", 0),
                    XInternAtom(display, "STRING", 0), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources), sizeof resources - 1);
  }
  XSetWindowBackgroundPixmap(display, root, pixmap);
  XClearWindow(display, root);
  XFreePixmap(display, pixmap);
  XSync(display, 0);
  XSetCloseDownMode(display, RetainPermanent);  // the background outlives this connection
  XCloseDisplay(display);
}

}  // namespace

int main(int argc, char** argv) {
  paintBusyDesktop();
  QGuiApplication app(argc, argv);  // QImage scaling needs no more than this
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
