// The relay server as the browser tests meet it: the real ServerService on 1357/1358 with
// the real pages and a generated certificate, driven line by line from standard input and
// reporting on standard output, so a test can make the server send events and see which
// commands its intake accepted.
//
//   web_test_host STATIC_DIR CERTIFICATE_DIR
//
// Input lines:  audio mic|system AMPLITUDE | text JSON_STRING | image JSON_STRING |
//               key primary|secondary|up|down | error JSON_STRING | stop | start
// Output lines, each after "host: ": certificate PATH | started PORT | stopped | command TYPE ID |
// failed TEXT

#include <unistd.h>

#include <cmath>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <boost/json.hpp>
#include <qcoro/qcorotask.h>

#include "core/logger.h"
#include "core/settings.h"
#include "server/certificate_store.h"
#include "server/server_service.h"
#include "wire/message_id.h"

namespace {

namespace wire = quillon::wire;
using quillon::ServerService;

class Host {
 public:
  Host(std::string staticDir, std::string certificateDir)
      : staticDir_(std::move(staticDir)),
        certificate_(quillon::loadOrCreateCertificate(quillon::Settings{}, certificateDir)) {
    say("certificate " + certificateDir + "/" + quillon::certificateChainFileName);
  }

  QCoro::Task<void> start() {
    try {
      server_ = co_await ServerService::create(certificate_, staticDir_, {});
      subscription_ = server_->commands().listen([this](const wire::ClientCommand& c) {
        std::visit(
            [this](const auto& command) {
              say("command " + std::string(commandTypeOf(command)) + " " + command.id);
            },
            c);
      });
      say("started " + std::to_string(server_->port()));
    } catch (const std::exception& e) {
      say(std::string("failed ") + e.what());
    }
  }

  QCoro::Task<void> stop() {
    if (server_) co_await server_->stop();
    say("stopped");
  }

  void handle(const std::string& line) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    std::string rest;
    std::getline(in >> std::ws, rest);
    try {
      if (verb == "stop") {
        auto task = stop();
      } else if (verb == "start") {
        auto task = start();
      } else if (verb == "audio") {
        std::istringstream args(rest);
        std::string kind;
        double amplitude = 0;
        args >> kind >> amplitude;
        send<wire::AudioDataEvent>([&](auto& payload) {
          payload.audioType = kind == "mic" ? wire::AudioType::MIC : wire::AudioType::SYSTEM;
          for (int i = 0; i < 1024; ++i)
            payload.data.push_back(
                static_cast<float>(amplitude * std::sin(2 * M_PI * 440 * i / 16000.0)));
        });
      } else if (verb == "text") {
        send<wire::ClipboardTextEvent>([&](auto& payload) { payload.text = jsonString(rest); });
      } else if (verb == "image") {
        send<wire::ClipboardImageEvent>([&](auto& payload) { payload.base64 = jsonString(rest); });
      } else if (verb == "key") {
        const auto key = wire::keyEventTypeValues.lookup(rest);
        if (!key) throw std::invalid_argument("unknown key: " + rest);
        send<wire::KeydownEvent>([&](auto& payload) { payload.keyEventType = *key; });
      } else if (verb == "error") {
        send<wire::AudioStreamErrorEvent>(
            [&](auto& payload) { payload.message = jsonString(rest); });
      } else if (!verb.empty()) {
        say("failed unknown input: " + verb);
      }
    } catch (const std::exception& e) {
      say(std::string("failed ") + e.what());
    }
  }

 private:
  // A new event of the kind, with a fresh id and the payload `fill` writes, to every client.
  template <class Event, class Fill>
  void send(Fill fill) {
    Event event;
    event.id = ids_.newMessageId();
    fill(event.payload);
    if (server_) server_->sendPort().post(std::move(event));
  }
  static std::string jsonString(const std::string& json) {
    return std::string(boost::json::parse(json).as_string());
  }
  // Prefixed, since the server's own log shares standard output.
  static void say(const std::string& line) { std::cout << "host: " << line << std::endl; }
  static std::string_view commandTypeOf(const wire::ClientCopyTextCommand& c) {
    return wire::clientCopyTextCommandTypeValues.reverse(c.type);
  }
  static std::string_view commandTypeOf(const wire::ClientScreenShotCommand& c) {
    return wire::clientScreenShotCommandTypeValues.reverse(c.type);
  }

  std::string staticDir_;
  quillon::Certificate certificate_;
  std::shared_ptr<ServerService> server_;
  quillon::Subscription subscription_;
  wire::MessageIdGenerator ids_;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 3) {
    std::cerr << "usage: web_test_host STATIC_DIR CERTIFICATE_DIR" << std::endl;
    return 2;
  }
  Host host(argv[1], argv[2]);
  auto started = host.start();

  // Standard input, line by line; its end ends the host.
  std::string pending;
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char buffer[65536];
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {
      input.setEnabled(false);
      QCoreApplication::exit(0);
      return;
    }
    pending.append(buffer, static_cast<size_t>(n));
    for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      host.handle(line);
    }
  });
  app.exec();
  std::cout.flush();
  std::_Exit(0);  // the server thread is not waited for, as in the program
}
