#include "server/server_thread.h"

#include <chrono>
#include <functional>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include "core/logger.h"
#include "core/thread_name.h"
#include "server/server_router.h"
#include "wire/json_writer.h"

namespace quillon {

namespace asio = boost::asio;

namespace {

// Encodes the event once and sends it to every client. False when the event has no JSON
// form (a sample that is not a finite number); it is then dropped without a word.
bool tryForwardEvent(ServerRouter& router, const wire::ClientEvent& event) {
  auto text = wire::encodeEvent(event);
  if (!text) return false;
  const bool droppable = std::holds_alternative<wire::AudioDataEvent>(event);
  router.broadcast(std::make_shared<const std::string>(std::move(*text)), droppable);
  return true;
}

wire::ClientEvent toClientEvent(ServerThreadMessage&& message) {
  return std::visit(
      [](auto&& m) -> wire::ClientEvent {
        if constexpr (std::is_same_v<std::decay_t<decltype(m)>, ServerStopRequestEvent>) {
          throw std::logic_error("a stop request is not an event");
        } else {
          return wire::ClientEvent{std::move(m)};
        }
      },
      std::move(message));
}

// Checks the forced-end flag now and then; an io_context blocked in run() cannot see it. The
// timer lives until the thread's last handlers have run, and `serving` tells a handler that
// completed just before the end not to arm it again.
void watchStopFlag(asio::steady_timer& timer, const StopFlag& stop, asio::io_context& ioc,
                   const bool& serving) {
  timer.expires_after(std::chrono::milliseconds(100));
  timer.async_wait([&timer, stop, &ioc, &serving](boost::system::error_code ec) {
    if (ec || !serving) return;
    if (stop->load()) return ioc.stop();
    watchStopFlag(timer, stop, ioc, serving);
  });
}

}  // namespace

void runServerThread(ServerStartRequest request, StopFlag stop) {
  setCurrentThreadName("quillon-server");
  auto& log = logger();
  asio::io_context ioc(1);
  asio::steady_timer stopWatch(ioc);
  bool serving = true;
  bool stopRequested = false;
  {
    ServerRouter router(ioc, request.certificate, request.staticDir, request.allowedOrigins,
                        request.firstPort);
    const auto replyPort = request.sendPort;
    Subscription forwarding = router.clientMessages().listen(
        [replyPort](const std::string& text) { replyPort.post(ServerReceivedCommand{text}); });

    PortReceiver<ServerThreadMessage> commands(
        [&ioc](std::function<void()> task) { asio::post(ioc, std::move(task)); },
        [&](ServerThreadMessage& message) {
          if (std::holds_alternative<ServerStopRequestEvent>(message)) {
            stopRequested = true;
            router.stop();
            ioc.stop();
            return;
          }
          tryForwardEvent(router, toClientEvent(std::move(message)));
        });

    int port = 0;
    try {
      port = router.start();
    } catch (const std::exception& e) {
      request.sendPort.post(
          ServerStartFailedEvent{std::string("Failed to start server with error: ") + e.what()});
      return;
    }
    watchStopFlag(stopWatch, stop, ioc, serving);
    request.sendPort.post(ServerReadyEvent{port, commands.port()});

    try {
      ioc.run();
    } catch (const std::exception& e) {
      log.error(std::string("Server thread failed: ") + e.what());
    }
    commands.close();
    serving = false;
    stopWatch.cancel();
  }
  // The router is gone and every connection cut: let their handlers finish and release them.
  ioc.restart();
  ioc.poll();
  if (stopRequested && !stop->load()) request.sendPort.post(ServerStopSuccessEvent{});
}

}  // namespace quillon
