/*
 * Keeps one process as owner of a named local socket: tryBecomePrimary probes it as a client and,
 * on an answer, sends its arguments as a compact JSON array; otherwise it listens and re-emits
 * each array it receives as activated.
 */
#include "app/single_instance.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>

#include "core/logger.h"

namespace quillon {

bool SingleInstance::tryBecomePrimary(const QStringList& arguments) {
  QLocalSocket probe;
  probe.connectToServer(name);
  // A running instance that does not accept within 500 ms counts as absent.
  if (probe.waitForConnected(500)) {
    const QByteArray message =
        QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact);
    probe.write(message);
    probe.waitForBytesWritten(1000);
    probe.disconnectFromServer();
    return false;
  }
  // Nobody answers: a socket file left by a crashed run is removed before listening.
  QLocalServer::removeServer(name);
  // Only the same user's processes may connect.
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_.listen(name)) {
    logger().error("Failed to serve the single-instance socket: " +
                   server_.errorString().toStdString());
    // Still primary: the program runs on, just without receiving later starts' arguments.
    return true;
  }
  connect(&server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        const QJsonDocument document = QJsonDocument::fromJson(socket->readAll());
        if (!document.isArray()) return;
        QStringList list;
        for (const auto& value : document.array()) list.push_back(value.toString());
        emit activated(list);
      });
    }
  });
  return true;
}

}  // namespace quillon
