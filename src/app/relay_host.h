#pragma once

#include <memory>

#include <qcoro/qcorotask.h>

#include "core/key_value_store.h"
#include "core/settings.h"
#include "server/server_service.h"

namespace quillon {

// Until the window takes over start-up: deploys the web pages, loads the certificate and
// starts the relay server, logging each step. The server keeps running in `server`.
QCoro::Task<void> startRelay(KeyValueStore& store, Settings settings,
                             std::shared_ptr<ServerService>& server);

}  // namespace quillon
