#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <string>

namespace quillon {

// The outgoing messages of one WebSocket connection. A client that stops reading must not
// grow memory without bound: past `backlogLimit` queued bytes the oldest queued audio frames
// are dropped (late real-time audio is worthless; other events are never dropped), and past
// `closeLimit` the connection has to be closed.
class SendQueue {
 public:
  static constexpr size_t defaultBacklogLimit = 1 << 20;
  static constexpr size_t defaultCloseLimit = 4 << 20;

  struct Item {
    std::shared_ptr<const std::string> text;
    bool droppable = false;  // an audio frame
  };
  enum class PushResult { queued, startWriting, overflow };

  explicit SendQueue(size_t backlogLimit = defaultBacklogLimit,
                     size_t closeLimit = defaultCloseLimit)
      : backlogLimit_(backlogLimit), closeLimit_(closeLimit) {}

  // `startWriting` when nothing is being written: the caller writes `front()` then.
  PushResult push(Item item);
  const Item& front() const { return items_.front(); }
  // The front item has been written; true when another one is waiting.
  bool popWritten();

  size_t bytes() const { return bytes_; }
  size_t size() const { return items_.size(); }
  size_t dropped() const { return dropped_; }

 private:
  size_t backlogLimit_;
  size_t closeLimit_;
  std::deque<Item> items_;  // the front one is being written while `writing_`
  size_t bytes_ = 0;
  size_t dropped_ = 0;
  bool writing_ = false;
};

}  // namespace quillon
