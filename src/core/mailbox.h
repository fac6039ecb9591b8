#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace quillon {

// The task queue of a thread without an event loop of its own (a capture thread): other
// threads schedule tasks, the owner runs them while it waits.
class Mailbox {
 public:
  std::function<void(std::function<void()>)> schedule() {
    return [this](std::function<void()> task) {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
      changed_.notify_one();
    };
  }

  // Runs the tasks that arrive until `duration` has passed.
  void runFor(std::chrono::steady_clock::duration duration) {
    runUntil([] { return false; }, std::chrono::steady_clock::now() + duration);
  }

  // Runs the tasks that arrive until `done()` holds (checked before and after each task) or
  // the deadline passes; true when `done()` held.
  bool runUntil(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    while (true) {
      lock.unlock();
      if (done()) return true;
      lock.lock();
      if (!changed_.wait_until(lock, deadline, [this] { return !tasks_.empty(); })) return false;
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
      lock.lock();
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> tasks_;
};

}  // namespace quillon
