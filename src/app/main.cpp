#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include <QApplication>
#include <QFont>
#include <QPalette>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "app/single_instance.h"
#include "audio/bridge/bridge_api.h"
#include "core/key_value_store.h"
#include "core/logger.h"
#include "core/package_info.h"
#include "core/qt_folders.h"
#include "core/qt_schedule.h"
#include "core/settings.h"
#include "desktop/asset_bundle.h"
#include "desktop/clipboard_watcher.h"
#include "desktop/hotkey_service.h"
#include "platform/global_hotkeys.h"
#include "platform/screen_grabber.h"
#include "ui/audio_page.h"
#include "ui/audio_page_state.h"
#include "ui/main_window.h"
#include "ui/permission_page.h"
#include "ui/tray.h"

namespace {

#ifndef _WIN32
// Ending the program ends it at once with status 0: server and capture threads are not waited for.
extern "C" void endAtOnce(int) {
  _exit(0);
}
#endif

// The theme: colours derived from the seed (FF2196F3) and the window fonts, with CJK
// fallbacks for systems without the Windows ones.
void applyTheme(QApplication& app) {
  QFont font;
  font.setFamilies({"Microsoft YaHei UI", "Microsoft YaHei", "DengXian", "MS Serif",
                    "Noto Sans CJK SC", "Noto Sans CJK"});
  app.setFont(font);
  QPalette palette = app.palette();
  palette.setColor(QPalette::Highlight, QColor::fromRgba(0xFF2196F3));
  palette.setColor(QPalette::Link, QColor::fromRgba(0xFF2196F3));
  app.setPalette(palette);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(quillon::package::appName);
  QApplication::setApplicationVersion(quillon::package::version);
  QApplication::setQuitOnLastWindowClosed(false);  // hiding to the tray closes no program
#ifndef _WIN32
  std::signal(SIGINT, endAtOnce);
  std::signal(SIGTERM, endAtOnce);
#endif

  quillon::SingleInstance instance;
  if (!instance.tryBecomePrimary(QApplication::arguments().mid(1))) return 0;

  quillon::MainWindow window;
  QObject::connect(&instance, &quillon::SingleInstance::activated, &window,
                   [&window](const QStringList&) { window.showWindow(); });
  applyTheme(app);

  // The receiving side of the native audio bridge (nothing native sends on Linux).
  quillon::bridge::MessageChannel nativeChannel;
  quillon::bridge::BridgeApiImpl bridge(quillon::qtSchedule(&app));
  quillon::bridge::BridgeApi::setUp(nativeChannel, &bridge);

  // No hotkey of an earlier run is left over: every one of the process is unregistered
  // before the first screen (the relay page registers the program's own).
  auto hotkeys = std::make_shared<quillon::HotkeyService>(quillon::platform::createGlobalHotkeys());
  hotkeys->unregisterAll();

  quillon::Tray tray;
  tray.setupNotifier({});

  quillon::KeyValueStore store(quillon::qtDocumentsFolder() + "/" +
                               quillon::KeyValueStore::fileName);
  try {
    store.load();
  } catch (const std::exception& e) {
    std::cerr << "Failed to load local storage: " << e.what() << std::endl;
  }
  const auto settings =
      quillon::loadSettings(quillon::appConfigFolder() + "/" + quillon::Settings::fileName);

  auto audio = quillon::createAudioService();
  quillon::AudioPageState state({audio,
                                 &store,
                                 settings,
                                 quillon::appCacheFolder(),
                                 quillon::appConfigFolder(),
                                 quillon::makeQtResourceBundle(),
                                 {},
                                 std::make_shared<quillon::ClipboardWatcher>(),
                                 hotkeys,
                                 quillon::platform::createScreenGrabber()});
  auto hideWindow = [&] {
    tray.notifyHidden();
    window.hide();
  };
  QObject::connect(&tray, &quillon::Tray::showWindowRequested, &window,
                   &quillon::MainWindow::showWindow);
  QObject::connect(&tray, &quillon::Tray::hideWindowRequested, &window, hideWindow);
  QObject::connect(&tray, &quillon::Tray::exitRequested, [] { QCoreApplication::exit(0); });

  auto* home = new quillon::PermissionPage(
      audio, QUrl(QString::fromStdString(settings.helpSite())), [&]() -> QWidget* {
        state.initState();
        tray.setUp();
        auto* page = new quillon::AudioPage(audio, state, settings);
        QObject::connect(page, &quillon::AudioPage::hideRequested, &window, hideWindow);
        QObject::connect(page, &quillon::AudioPage::exitRequested,
                         [] { QCoreApplication::exit(0); });
        return page;
      });
  window.setCentralWidget(home);
  window.showWindow();

  app.exec();
  // An exit ends the process at once with status 0: the server and capture threads are not
  // stopped first, and no destructor runs while they may still be using what it destroys.
  std::fflush(nullptr);
  std::_Exit(0);
}
