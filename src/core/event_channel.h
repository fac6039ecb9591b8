#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace quillon {

// Cancels its listener when destroyed or when `cancel` is called. Movable, not copyable.
class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      cancel();
      cancel_ = std::exchange(other.cancel_, nullptr);
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { cancel(); }

  void cancel() {
    if (cancel_) std::exchange(cancel_, nullptr)();
  }
  bool active() const { return static_cast<bool>(cancel_); }

 private:
  std::function<void()> cancel_;
};

// A multi-listener event channel of one thread. `add` returns at once; the event is
// delivered later, through the thread's task queue, to the listeners present at delivery,
// in the order the events were added. Listeners may subscribe or cancel while delivering.
template <class T>
class EventChannel {
 public:
  using Schedule = std::function<void(std::function<void()>)>;
  using Listener = std::function<void(const T&)>;

  explicit EventChannel(Schedule schedule)
      : state_(std::make_shared<State>()), schedule_(std::move(schedule)) {}
  EventChannel(const EventChannel&) = delete;
  EventChannel& operator=(const EventChannel&) = delete;

  [[nodiscard]] Subscription listen(Listener listener) {
    const uint64_t id = state_->nextId++;
    state_->listeners.emplace(id, std::make_shared<Listener>(std::move(listener)));
    std::weak_ptr<State> weak = state_;
    return Subscription([weak, id] {
      if (auto state = weak.lock()) state->listeners.erase(id);
    });
  }

  void add(T event) {
    std::weak_ptr<State> weak = state_;
    schedule_([weak, e = std::move(event)] {
      auto state = weak.lock();
      if (!state) return;
      // Snapshot, so that listeners may change the list; a listener cancelled by an
      // earlier one during this delivery is skipped.
      auto snapshot = state->listeners;
      for (auto& [id, listener] : snapshot) {
        if (state->listeners.count(id)) (*listener)(e);
      }
    });
  }

  size_t listenerCount() const { return state_->listeners.size(); }

 private:
  struct State {
    uint64_t nextId = 0;
    std::map<uint64_t, std::shared_ptr<Listener>> listeners;
  };
  std::shared_ptr<State> state_;
  Schedule schedule_;
};

}  // namespace quillon
