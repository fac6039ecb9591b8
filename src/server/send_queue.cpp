/*
 * Keeps outgoing text items with their byte total. push may shed droppable items and reports
 * overflow, queuing, or that a write must start.
 */
#include "server/send_queue.h"

namespace quillon {

SendQueue::PushResult SendQueue::push(Item item) {
  bytes_ += item.text->size();
  items_.push_back(std::move(item));
  if (bytes_ > backlogLimit_) {
    // Drop the oldest audio frames that are not on the wire yet.
    for (auto it = items_.begin() + (writing_ ? 1 : 0);
         it != items_.end() && bytes_ > backlogLimit_;) {
      if (it->droppable) {
        bytes_ -= it->text->size();
        it = items_.erase(it);
        ++dropped_;
      } else {
        ++it;
      }
    }
  }
  if (bytes_ > closeLimit_) return PushResult::overflow;
  if (writing_ || items_.empty()) return PushResult::queued;
  writing_ = true;
  return PushResult::startWriting;
}

bool SendQueue::popWritten() {
  bytes_ -= items_.front().text->size();
  items_.pop_front();
  writing_ = !items_.empty();
  return writing_;
}

}  // namespace quillon
