#include <csignal>
#include <iostream>

#include <QCoreApplication>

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
#include "ui/audio_page_state.h"
#include "ui/audio_select_state.h"

namespace {

#ifndef _WIN32
// Ending the program ends it at once with status 0: server and capture threads are not waited for.
extern "C" void endAtOnce(int) {
  _exit(0);
}
#endif

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(quillon::package::appName);
  QCoreApplication::setApplicationVersion(quillon::package::version);
#ifndef _WIN32
  std::signal(SIGINT, endAtOnce);
  std::signal(SIGTERM, endAtOnce);
#endif

  quillon::SingleInstance instance;
  if (!instance.tryBecomePrimary(QCoreApplication::arguments().mid(1))) return 0;
  QObject::connect(&instance, &quillon::SingleInstance::activated, [](const QStringList&) {
    quillon::logger().info("Another start asked for the window");
  });

  // The receiving side of the native audio bridge (nothing native sends on Linux).
  quillon::bridge::MessageChannel nativeChannel;
  quillon::bridge::BridgeApiImpl bridge(quillon::qtSchedule(&app));
  quillon::bridge::BridgeApi::setUp(nativeChannel, &bridge);

  quillon::KeyValueStore store(quillon::qtDocumentsFolder() + "/" +
                               quillon::KeyValueStore::fileName);
  try {
    store.load();
  } catch (const std::exception& e) {
    std::cerr << "Failed to load local storage: " << e.what() << std::endl;
  }
  const auto settings =
      quillon::loadSettings(quillon::appConfigFolder() + "/" + quillon::Settings::fileName);

  // Until the window takes over: the relay controller and both device selectors, headless.
  auto audio = quillon::createAudioService();
  quillon::AudioPageState state({audio,
                                 &store,
                                 settings,
                                 quillon::appCacheFolder(),
                                 quillon::appConfigFolder(),
                                 quillon::makeQtResourceBundle(),
                                 {}});
  state.initState();
  quillon::AudioSelectState input(audio, quillon::AudioDeviceType::input);
  quillon::AudioSelectState output(audio, quillon::AudioDeviceType::output);
  auto listingInputs = input.refreshDevices(true);
  auto listingOutputs = output.refreshDevices(true);

  app.exec();
  return 0;
}
