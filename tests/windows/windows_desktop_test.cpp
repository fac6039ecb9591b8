// The GDI screen grab, the device information and RegisterHotKey under Wine on an Xvfb
// display. The runner gives the display's size in QUILLON_SCREEN_SIZE ("1280x720");
// QUILLON_GRAB_FILE, when set, receives the grab (a "WIDTHxHEIGHT\n"
// line, then the BGRX rows) for the JPEG check on the Linux side.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/device_info_reader.h"
#include "platform/global_hotkeys.h"
#include "platform/screen_grabber.h"

namespace quillon {
namespace {

using testing::MatchesRegex;

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

TEST(GdiScreenGrabber, GrabsTheWholeScreenAsBgrxAt96Dpi) {
  const std::string size = environment("QUILLON_SCREEN_SIZE");
  ASSERT_FALSE(size.empty()) << "QUILLON_SCREEN_SIZE is set by the runner";
  const int width = std::stoi(size.substr(0, size.find('x')));
  const int height = std::stoi(size.substr(size.find('x') + 1));

  // A window of ours painted #3366CC over the top left quarter: what the screen shows there.
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.hbrBackground = CreateSolidBrush(RGB(0x33, 0x66, 0xCC));
  windowClass.lpszClassName = L"QuillonGrabTest";
  RegisterClassW(&windowClass);
  HWND window =
      CreateWindowExW(WS_EX_TOPMOST, L"QuillonGrabTest", L"grab", WS_POPUP | WS_VISIBLE, 0, 0,
                      width / 2, height / 2, nullptr, nullptr, windowClass.hInstance, nullptr);
  ASSERT_NE(window, nullptr);
  UpdateWindow(window);
  for (int i = 0; i < 50; ++i) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    Sleep(10);
  }

  const auto screen = platform::createScreenGrabber()->grab();
  DestroyWindow(window);
  EXPECT_EQ(screen.width, width);
  EXPECT_EQ(screen.height, height);
  EXPECT_EQ(screen.dpi, 96);
  ASSERT_EQ(screen.pixels.size(), static_cast<size_t>(width) * height * 4);
  // The window's pixels in blue, green, red order; the rest of the (empty) screen black.
  const auto pixelAt = [&](int x, int y) {
    const size_t at = (static_cast<size_t>(y) * width + x) * 4;
    return std::array<int, 3>{screen.pixels[at], screen.pixels[at + 1], screen.pixels[at + 2]};
  };
  const std::array<int, 3> blue{0xCC, 0x66, 0x33};
  const std::array<int, 3> black{0, 0, 0};
  EXPECT_EQ(pixelAt(0, 0), blue);
  EXPECT_EQ(pixelAt(width / 2 - 1, height / 2 - 1), blue);
  EXPECT_EQ(pixelAt(width / 2, 0), black);
  EXPECT_EQ(pixelAt(0, height / 2), black);
  EXPECT_EQ(pixelAt(width - 1, height - 1), black);

  const std::string file = environment("QUILLON_GRAB_FILE");
  if (!file.empty()) {
    std::ofstream out(file, std::ios::binary);
    out << screen.width << 'x' << screen.height << '\n';
    out.write(reinterpret_cast<const char*>(screen.pixels.data()),
              static_cast<std::streamsize>(screen.pixels.size()));
    ASSERT_TRUE(out.good());
  }
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

TEST(WindowsDeviceInfo, AnswersTheComputerNameProductAndMachineId) {
  const auto values = platform::makeDeviceInfoReader()->read();
  // The fully qualified name starts with the host's own name.
  const std::string host = lower(environment("QUILLON_HOST_NAME"));
  ASSERT_FALSE(host.empty()) << "QUILLON_HOST_NAME is set by the runner";
  EXPECT_EQ(lower(values.computerName).substr(0, host.size()), host) << values.computerName;
  EXPECT_THAT(values.productName, MatchesRegex(".*Windows.*"));
  EXPECT_THAT(values.productName, testing::Not(MatchesRegex(".*Windows 11.*")))
      << "a build before 22000 keeps its name";
  // Empty where the system keeps none, else the registry's GUID text.
  if (!values.machineId.empty()) {
    EXPECT_THAT(values.machineId, MatchesRegex("\\{[-0-9A-Fa-f]{36}\\}"));
  }
}

TEST(Win32GlobalHotkeys, RegistersOnceAndRefusesATakenCombinationClearly) {
  auto hotkeys = platform::createGlobalHotkeys();
  EXPECT_EQ(hotkeys->wakeDescriptor(), -1);
  ASSERT_NO_THROW(hotkeys->registerHotkey(1, platform::HotkeyKey::enter));
  ASSERT_NO_THROW(hotkeys->registerHotkey(2, platform::HotkeyKey::up));
  try {
    hotkeys->registerHotkey(3, platform::HotkeyKey::enter);
    FAIL() << "the same combination was registered twice";
  } catch (const platform::HotkeyError& e) {
    EXPECT_STREQ(e.what(), "cannot register Control+Shift+Enter: another program holds it");
  }
  // A WM_HOTKEY thread message of a registered id is recognised; others are not.
  MSG press{};
  press.message = WM_HOTKEY;
  press.wParam = 2;
  EXPECT_EQ(hotkeys->pressOfNativeMessage(&press), 2);
  press.wParam = 3;
  EXPECT_EQ(hotkeys->pressOfNativeMessage(&press), std::nullopt);

  hotkeys->unregisterAll();
  EXPECT_NO_THROW(hotkeys->registerHotkey(4, platform::HotkeyKey::enter));
  hotkeys->unregisterAll();
}

}  // namespace
}  // namespace quillon
