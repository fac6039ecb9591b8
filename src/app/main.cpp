#include <csignal>
#include <cstdlib>
#include <iostream>

#include <QCoreApplication>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "app/relay_host.h"
#include "audio/bridge/bridge_api.h"
#include "core/qt_schedule.h"
#include "core/key_value_store.h"
#include "core/package_info.h"
#include "core/qt_folders.h"
#include "core/settings.h"

namespace {

#ifndef _WIN32
// Ending the program ends it at once with status 0: the server thread is not waited for.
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

  std::shared_ptr<quillon::ServerService> server;
  auto relay = quillon::startRelay(store, settings, server);
  app.exec();
  return 0;
}
