// One server thread relaying two audio streams (1024-sample frames at 15.6 events a second
// each) to 100 WebSocket clients on loopback. Reports delivery latency (post on the UI side
// to arrival at the client), the spread between the first and the last client per event,
// lost events, and the server thread's CPU use.

#include <algorithm>
#include <array>
#include <cstdlib>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <map>
#include <pthread.h>
#include <thread>
#include <time.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "core/mailbox.h"
#include "core/worker_thread.h"
#include "server/certificate_store.h"
#include "server/server_thread.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using Clock = std::chrono::steady_clock;
using namespace quillon;

namespace {

// Every client receives every event, so each event is delivered 100 times.
constexpr int clientCount = 100;
constexpr double eventsPerSecondPerStream = 15.625;  // 16000 / 1024
// With two streams this gives 20 × 15.625 × 2 = 625 events.
constexpr int seconds = 20;

// CPU time used so far by a thread, in seconds.
double threadCpuSeconds(pthread_t thread) {
  clockid_t clock;
  if (pthread_getcpuclockid(thread, &clock) != 0) return NAN;
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// A lean WebSocket client: Beast does the upgrade, then frames are read straight off the
// socket (server frames are unmasked, one frame per message), so that the client thread's
// own work does not hide the server's timing.
class Client : public std::enable_shared_from_this<Client> {
 public:
  // Each client writes only column `index` of the shared arrivals table, one row per event.
  Client(asio::io_context& ioc, std::vector<std::vector<Clock::time_point>>& arrivals, int index)
      : ioc_(ioc), socket_(ioc), arrivals_(arrivals), index_(index) {}
  // Blocking connect and handshake. Afterwards the TCP socket is taken out of the Beast stream, so
  // later reads bypass Beast's frame parsing. The temporary stream is then destroyed without
  // closing the socket.
  void connect(int port) {
    websocket::stream<beast::tcp_stream> ws(ioc_);
    beast::get_lowest_layer(ws).connect(
        {asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
    ws.handshake("127.0.0.1", "/ws");
    socket_ = beast::get_lowest_layer(ws).release_socket();
  }
  // Each completed read starts the next one. The captured shared pointer keeps the client alive
  // while a read is pending, and any error, such as the one close() causes, ends the chain. The
  // time is taken before parsing, so parse cost is not counted as latency.
  void read() {
    socket_.async_read_some(asio::buffer(chunk_),
                            [self = shared_from_this()](beast::error_code ec, size_t n) {
                              if (ec) return;
                              const auto now = Clock::now();
                              self->pending_.append(self->chunk_.data(), n);
                              self->parse(now);
                              self->read();
                            });
  }
  void close() {
    beast::error_code ignored;
    socket_.close(ignored);
  }

 private:
  // Reads WebSocket frame headers: a 7-bit length, or 126 followed by a 16-bit big-endian length,
  // or 127 followed by a 64-bit one. It returns as soon as a header or payload is incomplete,
  // keeping the bytes for the next chunk. Example: bytes 0x81 0x7e 0x10 0x00 give a text frame
  // with a 4096-byte payload after a 4-byte header.
  void parse(Clock::time_point now) {
    while (pending_.size() >= 2) {
      const auto* p = reinterpret_cast<const unsigned char*>(pending_.data());
      size_t header = 2;
      uint64_t length = p[1] & 0x7f;
      if (length == 126) {
        if (pending_.size() < 4) return;
        length = (uint64_t{p[2]} << 8) | p[3];
        header = 4;
      } else if (length == 127) {
        if (pending_.size() < 10) return;
        length = 0;
        for (int i = 0; i < 8; ++i) length = (length << 8) | p[2 + i];
        header = 10;
      }
      if (pending_.size() < header + length) return;
      // A text frame's payload starts {"id":"e<index>_; pings and other control frames are skipped.
      if ((p[0] & 0x0f) == 0x1) {
        // Offset 8 skips `{"id":"e`. atoi then stops at the '_', so an id "e42_xxx…" yields event
        // 42.
        const int event = std::atoi(pending_.c_str() + header + 8);
        arrivals_[event][index_] = now;
      }
      // Complete frames of every opcode are removed here, including the skipped control frames.
      pending_.erase(0, header + length);
    }
  }

  asio::io_context& ioc_;
  asio::ip::tcp::socket socket_;
  std::array<char, 65536> chunk_{};
  std::string pending_;
  std::vector<std::vector<Clock::time_point>>& arrivals_;
  int index_;
};

// Takes the vector by value, so sorting leaves the caller's data alone. The index is floor(p ×
// (n−1)): with n = 101 and p = 0.99 it is 99, and p = 1.0 gives the maximum.
double percentile(std::vector<double> values, double p) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(p * static_cast<double>(values.size() - 1))];
}

}  // namespace

int main() {
  // The server presents its own certificate followed by the CA certificate as its chain.
  const auto generated = generateLocalCertificate();
  Mailbox replies;
  std::deque<ServerReply> received;
  PortReceiver<ServerReply> receiver(
      replies.schedule(), [&](ServerReply& reply) { received.push_back(std::move(reply)); });
  // mkdtemp replaces the XXXXXX with a fresh directory name, which then serves as the server's
  // static folder.
  char staticDir[] = "/tmp/quillon-bench-XXXXXX";
  mkdtemp(staticDir);
  ServerStartRequest request{
      receiver.port(),
      {generated.serverPrivateKey, generated.serverCertificate + generated.caCertificate},
      staticDir,
      {},
      1357};
  WorkerThread server(
      [request](StopFlag stop) mutable { runServerThread(std::move(request), std::move(stop)); });
  // Handles the server thread's replies until one more has arrived.
  auto pump = [&] {
    // Stops as soon as one more reply has been handled, or after 10 s, so a silent server cannot
    // hang the benchmark.
    const size_t before = received.size();
    replies.runUntil([&] { return received.size() > before; },
                     Clock::now() + std::chrono::seconds(10));
  };
  pump();
  // The first reply must be ServerReadyEvent. A timeout or any other reply ends the run with
  // status 1.
  const auto* ready = received.empty() ? nullptr : std::get_if<ServerReadyEvent>(&received.front());
  if (ready == nullptr) {
    std::fprintf(stderr, "server did not start\n");
    return 1;
  }
  const auto sendPort = ready->sendPort;
  const int port = ready->port;

  const int events = static_cast<int>(seconds * eventsPerSecondPerStream * 2);
  // A default time_point marks a delivery that never arrived. The loss count below relies on this.
  std::vector<std::vector<Clock::time_point>> arrivals(events,
                                                       std::vector<Clock::time_point>(clientCount));
  std::vector<Clock::time_point> posted(events);

  asio::io_context clientIoc;
  std::vector<std::shared_ptr<Client>> clients;
  for (int i = 0; i < clientCount; ++i) {
    clients.push_back(std::make_shared<Client>(clientIoc, arrivals, i));
    clients.back()->connect(port);
    clients.back()->read();
  }
  // The work guard keeps run() from returning while the client thread waits.
  auto guard = asio::make_work_guard(clientIoc);
  std::thread clientThread([&] { clientIoc.run(); });
  // Gives all 100 connections time to settle before timing starts.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  std::vector<float> samples(1024);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = 0.3f * std::sin(static_cast<float>(i) * 0.07f);
  // Only the server thread's CPU clock is read, not that of the whole process.
  const double cpuBefore = threadCpuSeconds(server.nativeHandle());
  const auto begin = Clock::now();
  // 1 / 31.25 = 32 ms between events. Each event sleeps until begin + e × interval, so lateness in
  // one step does not carry into the next.
  const auto interval = std::chrono::duration<double>(1.0 / (eventsPerSecondPerStream * 2));
  for (int e = 0; e < events; ++e) {
    std::this_thread::sleep_until(begin +
                                  std::chrono::duration_cast<Clock::duration>(interval * e));
    // The id is "e<n>_" padded with 'x' to 21 characters, for example "e7_" followed by 18 x's.
    // The client parses the number back out of it.
    std::string id = "e" + std::to_string(e) + "_";
    id.resize(21, 'x');
    posted[e] = Clock::now();
    // Even events go to the MIC stream and odd events to SYSTEM, which alternates the two streams.
    sendPort.post(wire::AudioDataEvent{
        id, {e % 2 ? wire::AudioType::SYSTEM : wire::AudioType::MIC, samples}, {}});
  }
  // Waits for late deliveries. The elapsed time, and with it the CPU share, includes this wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
  const double cpuAfter = threadCpuSeconds(server.nativeHandle());

  // Clients are shut down and their thread joined before the stop request is sent. pump then waits
  // for one reply before the server thread is joined.
  guard.reset();
  for (auto& c : clients) c->close();
  clientIoc.stop();
  clientThread.join();
  sendPort.post(ServerStopRequestEvent{});
  pump();
  server.join();

  std::vector<double> latencies, spreads;
  long lost = 0;
  // For each event, an unset arrival counts as lost. A spread is recorded only when at least one
  // client received the event.
  for (int e = 0; e < events; ++e) {
    Clock::time_point first = Clock::time_point::max(), last = Clock::time_point::min();
    for (int c = 0; c < clientCount; ++c) {
      const auto t = arrivals[e][c];
      if (t == Clock::time_point{}) {
        ++lost;
        continue;
      }
      latencies.push_back(std::chrono::duration<double, std::milli>(t - posted[e]).count());
      first = std::min(first, t);
      last = std::max(last, t);
    }
    if (first != Clock::time_point::max())
      spreads.push_back(std::chrono::duration<double, std::milli>(last - first).count());
  }
  std::printf("broadcast: %d events x %d clients over %.1f s\n", events, clientCount, elapsed);
  std::printf("  lost deliveries:            %ld of %ld\n", lost,
              static_cast<long>(events) * clientCount);
  std::printf("  delivery latency (ms):      median %.3f  p99 %.3f  max %.3f\n",
              percentile(latencies, 0.5), percentile(latencies, 0.99), percentile(latencies, 1.0));
  std::printf("  first-to-last spread (ms):  median %.3f  p99 %.3f\n", percentile(spreads, 0.5),
              percentile(spreads, 0.99));
  std::printf("  server thread CPU:          %.2f %% of one core\n",
              100.0 * (cpuAfter - cpuBefore) / elapsed);
  // Any lost delivery makes the exit status 1.
  return lost == 0 ? 0 : 1;
}
