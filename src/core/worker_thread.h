#pragma once

#include <atomic>
#include <memory>
#include <thread>
#include <utility>

namespace quillon {

// The flag a worker thread checks to learn that it has been told to end.
using StopFlag = std::shared_ptr<std::atomic<bool>>;

// Owns a worker thread. A thread that ended on its own is joined; one that overran its time
// is ended by force: its stop flag is set and it is detached (the caller has already closed
// its receiving port, so nothing more of the thread reaches it). Threads are never killed.
class WorkerThread {
 public:
  WorkerThread() = default;
  template <class F>
  explicit WorkerThread(F&& body) : stop_(std::make_shared<std::atomic<bool>>(false)) {
    thread_ = std::thread(std::forward<F>(body), stop_);
  }
  WorkerThread(WorkerThread&&) noexcept = default;
  WorkerThread& operator=(WorkerThread&& other) noexcept {
    if (this != &other) {
      endByForce();
      thread_ = std::move(other.thread_);
      stop_ = std::move(other.stop_);
    }
    return *this;
  }
  ~WorkerThread() { endByForce(); }

  void join() {
    if (thread_.joinable()) thread_.join();
  }
  void endByForce() {
    if (stop_) stop_->store(true);
    if (thread_.joinable()) thread_.detach();
  }
  bool running() const { return thread_.joinable(); }
  std::thread::native_handle_type nativeHandle() { return thread_.native_handle(); }

 private:
  std::thread thread_;
  StopFlag stop_;
};

}  // namespace quillon
