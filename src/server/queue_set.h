#pragma once

#include <cstddef>
#include <deque>
#include <unordered_set>

namespace quillon {

// Remembers the most recent `capacity` distinct items: a FIFO for their age, a set for the
// membership test. `add` is only called for items that are not present.
template <class T, class Hash = std::hash<T>>
class QueueSet {
 public:
  explicit QueueSet(size_t capacity = 1000) : capacity_(capacity) {}

  bool has(const T& item) const { return set_.count(item) != 0; }

  void add(const T& item) {
    queue_.push_back(item);
    set_.insert(item);
    while (queue_.size() > capacity_) {
      set_.erase(queue_.front());
      queue_.pop_front();
    }
  }

  size_t size() const { return queue_.size(); }
  size_t capacity() const { return capacity_; }

 private:
  size_t capacity_;
  std::deque<T> queue_;
  std::unordered_set<T, Hash> set_;
};

}  // namespace quillon
