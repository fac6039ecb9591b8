#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QObject>
#include <qcoro/qcorotask.h>

#include "core/event_channel.h"
#include "core/port.h"
#include "core/worker_thread.h"
#include "server/command_intake.h"
#include "server/local_addresses.h"
#include "server/server_messages.h"

namespace quillon {

// The UI thread's handle of one running server thread: carries events to it, turns the
// clients' messages into commands, and stops it. Exists only for a thread that reported
// ready; each start makes a new one.
class ServerService : public QObject {
  Q_OBJECT

 public:
  struct Options {
    std::vector<std::string> allowedOrigins;
    int firstPort = 1357;
    std::chrono::milliseconds startTimeout{10000};
    std::chrono::milliseconds stopTimeout{10000};
    // The server thread's body; tests give one that never answers.
    std::function<void(ServerStartRequest, StopFlag)> threadBody;
  };

  // Starts a server thread and yields its handle once its ports are bound. Fails with
  // "Failed to start server with error: ..." when the thread reports a failure, and with
  // "Failed to create server" when it does not report within the start time-out.
  static QCoro::Task<std::shared_ptr<ServerService>> create(Certificate certificate,
                                                            std::string staticDir, Options options);

  // Stops the thread; completes when it has stopped or, after the stop time-out, has been
  // ended by force. A caller cannot tell the two apart.
  QCoro::Task<void> stop();

  // Where every producer posts events for the clients.
  const Port<ServerThreadMessage>& sendPort() const { return sendPort_; }
  EventChannel<wire::ClientCommand>& commands() { return commands_; }
  bool isRunning() const { return isRunning_; }
  int port() const { return port_; }

  // The command intake: decodes one client message and puts a new command on `commands`.
  void onCommandEvent(const std::string& text);

  // The addresses under which devices on the local network reach this computer.
  static QCoro::Task<std::vector<ServerLocalAddress>> getLocalIps();

  ~ServerService() override;

 private:
  struct Link;
  ServerService(std::shared_ptr<Link> link, Port<ServerThreadMessage> sendPort, int port,
                std::chrono::milliseconds stopTimeout);

  std::shared_ptr<Link> link_;
  Port<ServerThreadMessage> sendPort_;
  int port_;
  std::chrono::milliseconds stopTimeout_;
  bool isRunning_ = false;
  EventChannel<wire::ClientCommand> commands_;
  CommandIntake intake_;
  std::vector<Subscription> stopListeners_;
};

}  // namespace quillon
