/*
 * Tests SendQueue, which keeps outgoing texts so only one write is in flight. push tells the
 * caller whether to start writing. front is the item on the wire, and popWritten removes it and
 * reports whether another waits. Each item pairs a shared text with a flag marking it as droppable
 * audio.
 */
#include <gmock/gmock.h>

#include "server/send_queue.h"

namespace quillon {
namespace {

std::shared_ptr<const std::string> text(size_t size, char fill = 'a') {
  return std::make_shared<const std::string>(size, fill);
}

TEST(SendQueueTest, WritesInOrderOneAtATime) {
  SendQueue queue;
  EXPECT_EQ(queue.push({text(10, 'a'), true}), SendQueue::PushResult::startWriting);
  EXPECT_EQ(queue.push({text(10, 'b'), false}), SendQueue::PushResult::queued);
  EXPECT_EQ((*queue.front().text)[0], 'a');
  EXPECT_TRUE(queue.popWritten());
  EXPECT_EQ((*queue.front().text)[0], 'b');
  EXPECT_FALSE(queue.popWritten());
  EXPECT_EQ(queue.push({text(10, 'c'), true}), SendQueue::PushResult::startWriting);
}

TEST(SendQueueTest, ABacklogDropsTheOldestAudioButNeverOtherEventsOrTheOneOnTheWire) {
  // Above 100 queued bytes, the oldest queued audio is dropped; above 400 with nothing droppable,
  // push reports overflow.
  SendQueue queue(100, 400);
  ASSERT_EQ(queue.push({text(30, 'w'), true}), SendQueue::PushResult::startWriting);  // on the wire
  queue.push({text(30, '1'), true});
  queue.push({text(30, 'k'), false});  // a key press
  queue.push({text(30, '2'), true});
  // 120 bytes > 100: the oldest queued audio frame ('1') goes.
  EXPECT_EQ(queue.dropped(), 1u);
  // Three 30-byte items remain: 90 bytes.
  EXPECT_EQ(queue.bytes(), 90u);
  std::string order;
  do order += (*queue.front().text)[0];
  while (queue.popWritten());
  // The item on the wire stays even though it is audio, and the key press keeps its place.
  EXPECT_EQ(order, "wk2");
}

TEST(SendQueueTest, OverflowWhenOnlyUndroppableEventsRemain) {
  SendQueue queue(100, 400);
  queue.push({text(150), false});
  EXPECT_EQ(queue.push({text(150), false}), SendQueue::PushResult::queued);
  // 150 + 150 = 300 fits under 400, but a third gives 450 and nothing in the queue may be dropped.
  EXPECT_EQ(queue.push({text(150), false}), SendQueue::PushResult::overflow);
  EXPECT_EQ(queue.dropped(), 0u);
}

}  // namespace
}  // namespace quillon
