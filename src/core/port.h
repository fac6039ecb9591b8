#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace quillon {

namespace detail {

template <class Msg>
struct PortState {
  std::mutex mutex;
  bool open = true;
  std::function<void(Msg&&)> deliver;
};

}  // namespace detail

// The sending handle of a message port: copyable, safe to use from any thread. Posting
// copies the record to the receiving thread, where it is handled in arrival order. Once the
// receiver has closed the port, posts are dropped without notice (and so is anything still
// queued for delivery), so nothing of a thread that was ended reaches its former partner.
template <class Msg>
class Port {
 public:
  Port() = default;

  // True when the record was handed to the receiving thread.
  bool post(Msg message) const {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    if (!state_->open) return false;
    state_->deliver(std::move(message));
    return true;
  }

  bool valid() const { return static_cast<bool>(state_); }

 private:
  template <class M>
  friend class PortReceiver;
  explicit Port(std::shared_ptr<detail::PortState<Msg>> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::PortState<Msg>> state_;
};

// The receiving end of a port. `Schedule` hands a task to the receiving thread's queue
// (a queued invocation on the UI thread, asio::post on the server thread, a mailbox on a
// capture thread). The receiver closes the port when it goes away.
template <class Msg>
class PortReceiver {
 public:
  using Schedule = std::function<void(std::function<void()>)>;
  using Handler = std::function<void(Msg&)>;

  PortReceiver(Schedule schedule, Handler handler)
      : state_(std::make_shared<detail::PortState<Msg>>()) {
    // The delivered task holds only a weak reference, so a receiver that is gone, or a
    // port that was closed while the task waited in the queue, drops the record.
    std::weak_ptr<detail::PortState<Msg>> weak = state_;
    auto sharedHandler = std::make_shared<Handler>(std::move(handler));
    state_->deliver = [weak, sharedHandler, schedule = std::move(schedule)](Msg&& message) {
      schedule([weak, sharedHandler, m = std::move(message)]() mutable {
        auto state = weak.lock();
        if (!state) return;
        {
          std::lock_guard lock(state->mutex);
          if (!state->open) return;
        }
        (*sharedHandler)(m);
      });
    };
  }
  ~PortReceiver() { close(); }
  PortReceiver(const PortReceiver&) = delete;
  PortReceiver& operator=(const PortReceiver&) = delete;

  Port<Msg> port() const { return Port<Msg>(state_); }

  void close() {
    std::lock_guard lock(state_->mutex);
    state_->open = false;
  }
  bool isOpen() const {
    std::lock_guard lock(state_->mutex);
    return state_->open;
  }

 private:
  std::shared_ptr<detail::PortState<Msg>> state_;
};

}  // namespace quillon
