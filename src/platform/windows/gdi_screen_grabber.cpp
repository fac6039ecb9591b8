// Screen grabs on Windows through GDI: the monitor under the cursor is copied into a
// compatible bitmap and read back as a top-down 32-bit DIB.
#include <windows.h>

#include <cstring>
#include <memory>
#include <string>

#include "platform/screen_grabber.h"

namespace quillon::platform {
namespace {

struct DcDeleter {
  void operator()(HDC dc) const { DeleteDC(dc); }
};
using OwnedDc = std::unique_ptr<std::remove_pointer_t<HDC>, DcDeleter>;

// Puts the memory DC's previous object back and deletes the bitmap, in that order.
class SelectedBitmap {
 public:
  SelectedBitmap(HDC dc, HBITMAP bitmap) : dc_(dc), bitmap_(bitmap) {
    previous_ = SelectObject(dc_, bitmap_);
  }
  ~SelectedBitmap() {
    SelectObject(dc_, previous_);
    DeleteObject(bitmap_);
  }
  SelectedBitmap(const SelectedBitmap&) = delete;
  SelectedBitmap& operator=(const SelectedBitmap&) = delete;
  HBITMAP get() const { return bitmap_; }

 private:
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ previous_ = nullptr;
};

class GdiScreenGrabber : public ScreenGrabber {
 public:
  GrabbedScreen grab() override {
    SetProcessDPIAware();  // sizes and DPI in physical pixels
    POINT cursor{};
    GetCursorPos(&cursor);
    HMONITOR monitor = MonitorFromPoint(cursor, MONITOR_DEFAULTTONEAREST);

    MONITORINFOEXW info{};
    info.cbSize = sizeof(MONITORINFOEXW);  // 104
    GetMonitorInfoW(monitor, &info);
    GrabbedScreen screen;
    screen.width = info.rcMonitor.right - info.rcMonitor.left;
    screen.height = info.rcMonitor.bottom - info.rcMonitor.top;

    // The memory DC is declared after the screen DC so that it is deleted first.
    OwnedDc screenDc(CreateDCW(L"DISPLAY", info.szDevice, nullptr, nullptr));
    OwnedDc memoryDc(CreateCompatibleDC(screenDc.get()));
    screen.dpi = GetDeviceCaps(screenDc.get(), LOGPIXELSX);
    {
      SelectedBitmap bitmap(memoryDc.get(),
                            CreateCompatibleBitmap(screenDc.get(), screen.width, screen.height));
      BitBlt(memoryDc.get(), 0, 0, screen.width, screen.height, screenDc.get(), 0, 0, SRCCOPY);

      BITMAP bitmapInfo{};
      GetObjectW(bitmap.get(), sizeof(BITMAP), &bitmapInfo);
      BITMAPINFO dib{};
      dib.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);  // 40
      dib.bmiHeader.biWidth = bitmapInfo.bmWidth;
      dib.bmiHeader.biHeight = -bitmapInfo.bmHeight;  // rows top to bottom
      dib.bmiHeader.biPlanes = 1;
      dib.bmiHeader.biBitCount = bitmapInfo.bmBitsPixel;
      dib.bmiHeader.biCompression = BI_RGB;
      const DWORD imageSize =
          static_cast<DWORD>((screen.width * bitmapInfo.bmBitsPixel + 31) / 32) * 4 *
          static_cast<DWORD>(screen.height);
      dib.bmiHeader.biSizeImage = imageSize;
      // Zeroed first: a copy that fails leaves a black picture of the monitor's size.
      screen.pixels.assign(imageSize, 0);
      GetDIBits(memoryDc.get(), bitmap.get(), 0, static_cast<UINT>(screen.height),
                screen.pixels.data(), &dib, DIB_RGB_COLORS);
    }
    return screen;
  }
};

}  // namespace

std::unique_ptr<ScreenGrabber> createScreenGrabber() {
  return std::make_unique<GdiScreenGrabber>();
}

}  // namespace quillon::platform
