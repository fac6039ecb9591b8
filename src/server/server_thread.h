#pragma once

#include "core/worker_thread.h"
#include "server/server_messages.h"

namespace quillon {

// The server thread's body: builds the router, reports ready or failed on the request's reply
// port, then serves until a stop request (answered with ServerStopSuccessEvent once
// everything is closed) or until the stop flag is raised by a forced end.
void runServerThread(ServerStartRequest request, StopFlag stop);

}  // namespace quillon
