#pragma once

// A result that is settled later, on the UI thread, and awaited by a coroutine: the pending
// results of the asynchronous operations (server start and stop, timers that race a reply).

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <QObject>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

namespace quillon {

class SettleSignal : public QObject {
  Q_OBJECT
 signals:
  void settled();
};

template <class T>
class Deferred {
 public:
  Deferred() : state_(std::make_shared<State>()) {}

  bool isPending() const { return !state_->done; }

  // Settling twice keeps the first outcome.
  void resolve(T value) {
    if (state_->done) return;
    state_->value = std::move(value);
    settle();
  }
  void reject(std::exception_ptr error) {
    if (state_->done) return;
    state_->error = std::move(error);
    settle();
  }
  void reject(const std::string& message) {
    reject(std::make_exception_ptr(std::runtime_error(message)));
  }

  QCoro::Task<T> wait() const {
    auto state = state_;
    if (!state->done) co_await qCoro(&state->signal, &SettleSignal::settled);
    if (state->error) std::rethrow_exception(state->error);
    co_return std::move(*state->value);
  }

 private:
  struct State {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
    SettleSignal signal;
  };
  void settle() {
    state_->done = true;
    emit state_->signal.settled();
  }
  std::shared_ptr<State> state_;
};

}  // namespace quillon
