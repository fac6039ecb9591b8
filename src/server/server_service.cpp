#include "server/server_service.h"

#include <QHostInfo>
#include <QNetworkInterface>
#include <QTimer>

#include "core/deferred.h"
#include "core/logger.h"
#include "core/qt_schedule.h"
#include "server/server_thread.h"

namespace quillon {

// What ties the UI thread to one server thread: the reply port and its multi-listener view
// (`messages`), and the thread itself. Shared by `create` while it waits and by the service.
struct ServerService::Link {
  // The link may go away while one of its own deliveries runs (a failed start resumes the
  // waiting coroutine from there), so the object deliveries are queued on is deleted later.
  struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
  };
  std::unique_ptr<QObject, DeleteLater> context{new QObject};
  EventChannel<ServerReply> messages{qtSchedule(context.get())};
  PortReceiver<ServerReply> replies{qtSchedule(context.get()),
                                    [this](ServerReply& reply) { messages.add(std::move(reply)); }};
  WorkerThread thread;
  ServerService* service = nullptr;
  Subscription startListener;

  void endThreadByForce() {
    replies.close();
    thread.endByForce();
  }
};

QCoro::Task<std::shared_ptr<ServerService>> ServerService::create(Certificate certificate,
                                                                  std::string staticDir,
                                                                  Options options) {
  auto link = std::make_shared<Link>();
  Deferred<std::shared_ptr<ServerService>> result;
  Link* raw = link.get();
  const auto stopTimeout = options.stopTimeout;

  raw->startListener =
      raw->messages.listen([raw, result, stopTimeout](const ServerReply& reply) mutable {
        if (const auto* ready = std::get_if<ServerReadyEvent>(&reply)) {
          if (!result.isPending()) return;
          // The service shares the link; the listener keeps only the raw pointer to it.
          auto service = std::shared_ptr<ServerService>(
              new ServerService(nullptr, ready->sendPort, ready->port, stopTimeout));
          raw->service = service.get();
          service->isRunning_ = true;
          result.resolve(std::move(service));
        } else if (const auto* failed = std::get_if<ServerStartFailedEvent>(&reply)) {
          result.reject(failed->message);
        } else if (std::holds_alternative<ServerStopSuccessEvent>(reply)) {
          if (raw->service != nullptr) raw->service->isRunning_ = false;
          raw->replies.close();
          raw->thread.join();  // it posted its last record and is returning
        } else if (const auto* command = std::get_if<ServerReceivedCommand>(&reply)) {
          if (raw->service != nullptr) raw->service->onCommandEvent(command->event);
        }
      });

  QTimer::singleShot(options.startTimeout, Qt::PreciseTimer, raw->context.get(),
                     [result]() mutable {
                       if (result.isPending()) result.reject("Failed to create server");
                     });

  ServerStartRequest request{raw->replies.port(), std::move(certificate), std::move(staticDir),
                             std::move(options.allowedOrigins), options.firstPort};
  auto body = options.threadBody ? std::move(options.threadBody) : runServerThread;
  raw->thread =
      WorkerThread([body = std::move(body), request = std::move(request)](StopFlag stop) mutable {
        body(std::move(request), std::move(stop));
      });

  try {
    auto service = co_await result.wait();
    service->link_ = link;
    co_return service;
  } catch (...) {
    // No handle is left behind for a thread that failed or did not answer: it is told to
    // end, and anything it still reports is dropped.
    link->service = nullptr;
    link->endThreadByForce();
    throw;
  }
}

ServerService::ServerService(std::shared_ptr<Link> link, Port<ServerThreadMessage> sendPort,
                             int port, std::chrono::milliseconds stopTimeout)
    : link_(std::move(link)),
      sendPort_(std::move(sendPort)),
      port_(port),
      stopTimeout_(stopTimeout),
      commands_(qtSchedule(this)) {}

ServerService::~ServerService() {
  if (link_) {
    link_->service = nullptr;
    if (isRunning_) link_->endThreadByForce();
  }
}

QCoro::Task<void> ServerService::stop() {
  sendPort_.post(ServerStopRequestEvent{});
  Deferred<bool> done;
  stopListeners_.push_back(link_->messages.listen([done](const ServerReply& reply) mutable {
    if (std::holds_alternative<ServerStopSuccessEvent>(reply)) done.resolve(true);
  }));
  QTimer::singleShot(stopTimeout_, Qt::PreciseTimer, this, [this, done]() mutable {
    if (isRunning_) {
      link_->endThreadByForce();
      isRunning_ = false;
    }
    done.resolve(true);
  });
  co_await done.wait();
}

void ServerService::onCommandEvent(const std::string& text) {
  if (auto command = intake_.onCommandEvent(text)) commands_.add(std::move(*command));
}

QCoro::Task<std::vector<ServerLocalAddress>> ServerService::getLocalIps() {
  std::vector<NetworkInterfaceInfo> interfaces;
  for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
    if (!interface.flags().testFlag(QNetworkInterface::IsUp)) continue;
    NetworkInterfaceInfo info{interface.humanReadableName().toStdString(), {}};
    for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
      const QHostAddress ip = entry.ip();
      if (ip.protocol() != QAbstractSocket::IPv4Protocol || ip.isLoopback()) continue;
      info.addresses.push_back(ip.toString().toStdString());
    }
    if (!info.addresses.empty()) interfaces.push_back(std::move(info));
  }
  co_return selectLocalAddresses(interfaces, QHostInfo::localHostName().toStdString());
}

}  // namespace quillon
