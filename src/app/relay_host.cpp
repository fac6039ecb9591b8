/*
 * Starts the relay server as a coroutine. It logs the machine's local addresses, copies the
 * bundled assets into the cache folder, and loads or creates a certificate. It then awaits
 * ServerService::create, serving the cache's static folder with the origins the settings allow.
 * The new service is stored in the caller's `server`. Any exception is logged, and `server` is
 * left unchanged.
 */
#include "app/relay_host.h"

#include <QDir>

#include "core/logger.h"
#include "core/package_info.h"
#include "core/qt_folders.h"
#include "desktop/asset_service.h"
#include "server/certificate_store.h"

namespace quillon {

QCoro::Task<void> startRelay(KeyValueStore& store, Settings settings,
                             std::shared_ptr<ServerService>& server) {
  auto& log = logger();
  try {
    const auto entries = co_await ServerService::getLocalIps();
    std::string list;
    for (const auto& ip : flattenLocalAddresses(entries))
      list += (list.empty() ? "" : ", ") + ip.ip;
    log.info("Get local ips: [" + list + "]");

    const std::string cacheFolder = appCacheFolder();
    AssetService assets(log, store, cacheFolder,
                        std::string(package::version) + "+" + package::buildNumber,
                        makeQtResourceBundle());
    // The assets are copied before the static folder under the same cache folder is served.
    assets.ensureCopiedAssets();
    const Certificate certificate = loadOrCreateCertificate(settings, appConfigFolder());

    const std::string staticDir = cacheFolder + "/assets/static";
    log.info("Static folder: Directory: '" +
             QDir(QString::fromStdString(staticDir)).absolutePath().toStdString() + "'");

    ServerService::Options options;
    options.allowedOrigins = settings.webSocketOrigins();
    // `server` is assigned only after creation succeeds.
    server = co_await ServerService::create(certificate, staticDir, std::move(options));
    log.info("Relay server is running on port " + std::to_string(server->port()));
  } catch (const std::exception& e) {
    log.error(std::string("Failed to start the relay server: ") + e.what());
  }
}

}  // namespace quillon
