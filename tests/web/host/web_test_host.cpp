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
      subscription_ = server_->commands().listen([this](const quillon::wire::ClientCommand& c) {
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
        quillon::wire::AudioDataEvent event;
        event.id = ids_.newMessageId();
        event.payload.audioType =
            kind == "mic" ? quillon::wire::AudioType::MIC : quillon::wire::AudioType::SYSTEM;
        for (int i = 0; i < 1024; ++i)
          event.payload.data.push_back(
              static_cast<float>(amplitude * std::sin(2 * M_PI * 440 * i / 16000.0)));
        send(std::move(event));
      } else if (verb == "text") {
        quillon::wire::ClipboardTextEvent event;
        event.id = ids_.newMessageId();
        event.payload.text = std::string(boost::json::parse(rest).as_string());
        send(std::move(event));
      } else if (verb == "image") {
        quillon::wire::ClipboardImageEvent event;
        event.id = ids_.newMessageId();
        event.payload.base64 = std::string(boost::json::parse(rest).as_string());
        send(std::move(event));
      } else if (verb == "key") {
        quillon::wire::KeydownEvent event;
        event.id = ids_.newMessageId();
        const auto key = quillon::wire::keyEventTypeValues.lookup(rest);
        if (!key) throw std::invalid_argument("unknown key: " + rest);
        event.payload.keyEventType = *key;
        send(std::move(event));
      } else if (verb == "error") {
        quillon::wire::AudioStreamErrorEvent event;
        event.id = ids_.newMessageId();
        event.payload.message = std::string(boost::json::parse(rest).as_string());
        send(std::move(event));
      } else if (!verb.empty()) {
        say("failed unknown input: " + verb);
      }
    } catch (const std::exception& e) {
      say(std::string("failed ") + e.what());
    }
  }

 private:
  template <class Event>
  void send(Event event) {
    if (server_) server_->sendPort().post(std::move(event));
  }
  // Prefixed, since the server's own log shares standard output.
  static void say(const std::string& line) { std::cout << "host: " << line << std::endl; }
  static std::string_view commandTypeOf(const quillon::wire::ClientCopyTextCommand& c) {
    return quillon::wire::clientCopyTextCommandTypeValues.reverse(c.type);
  }
  static std::string_view commandTypeOf(const quillon::wire::ClientScreenShotCommand& c) {
    return quillon::wire::clientScreenShotCommandTypeValues.reverse(c.type);
  }

  std::string staticDir_;
  quillon::Certificate certificate_;
  std::shared_ptr<ServerService> server_;
  quillon::Subscription subscription_;
  quillon::wire::MessageIdGenerator ids_;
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
