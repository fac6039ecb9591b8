#include <gmock/gmock.h>

#include <functional>

#include "audio/bridge/bridge_api.h"
#include "audio/bridge/standard_codec.h"

namespace quillon::bridge {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(StandardCodecTest, WritesTheStandardLayout) {
  // list of 3: int32 1, text "a", float64 2.5 aligned to 8 bytes from the message start
  // (the tag 6 sits at offset 10, so five padding bytes bring the value to offset 16)
  const Bytes expected = {12, 3, 3, 1, 0, 0, 0, 7, 1, 'a', 6, 0,
                          0,  0, 0, 0, 0, 0, 0, 0, 0, 0,   4, 0x40};
  EXPECT_EQ(encode(Value(List{Value(1), Value("a"), Value(2.5)})), expected);
  EXPECT_EQ(encode(Value()), Bytes{0});
  EXPECT_EQ(encode(Value(true)), Bytes{1});
  EXPECT_EQ(encode(Value(int64_t{1} << 40)), (Bytes{4, 0, 0, 0, 0, 0, 1, 0, 0}));
  // Sizes of 254 and more take two (or four) more bytes.
  const Bytes long254 = encode(Value(std::string(300, 'x')));
  EXPECT_EQ(long254[1], 254);
  EXPECT_EQ(long254[2], 300 & 0xff);
  EXPECT_EQ(long254[3], 300 >> 8);
  EXPECT_EQ(long254.size(), 4u + 300);
}

TEST(StandardCodecTest, ValuesRoundTrip) {
  NativeAudioEvent event{
      "{0.0.1.00000000}.{id}", AudioDeviceType::output, NativeAudioEventType::deviceAudioData,
      std::vector<std::optional<double>>{0.1, std::nullopt, -2.0}, std::string("中文")};
  const Value original(List{Value(event),
                            Value(Map{{Value("k"), Value(std::vector<double>{1.5, 2.5})}}),
                            Value(std::vector<uint8_t>{1, 2, 3}), Value(std::string(70000, 'y'))});
  const Value decoded = decode(encode(original));
  const auto& list = std::get<List>(decoded.value);
  ASSERT_EQ(list.size(), 4u);
  const auto& back = std::get<NativeAudioEvent>(list[0].value);
  EXPECT_EQ(back.deviceId, event.deviceId);
  EXPECT_EQ(back.deviceType, AudioDeviceType::output);
  EXPECT_EQ(back.type, NativeAudioEventType::deviceAudioData);
  EXPECT_EQ(back.data, event.data);
  EXPECT_EQ(back.message, "中文");
  EXPECT_EQ(std::get<std::vector<double>>(std::get<Map>(list[1].value)[0].second.value),
            (std::vector<double>{1.5, 2.5}));
  EXPECT_EQ(std::get<std::string>(list[3].value).size(), 70000u);
}

TEST(StandardCodecTest, MalformedBytesAreRejected) {
  const Bytes cases[] = {{}, {7, 5, 'a'}, {99}, {12, 2, 0}, {6, 0, 0}, {0, 0}};
  for (const auto& bytes : cases) EXPECT_THROW(decode(bytes), CodecError);
}

struct BridgeTest : testing::Test {
  std::vector<std::function<void()>> queued;
  BridgeApiImpl api{[this](std::function<void()> task) { queued.push_back(std::move(task)); }};
  MessageChannel channel;
  std::vector<NativeAudioEvent> received;
  Subscription subscription =
      api.events().listen([this](const NativeAudioEvent& e) { received.push_back(e); });

  void SetUp() override { BridgeApi::setUp(channel, &api); }
  List send(const Value& message) {
    const auto reply = channel.send(onEventChannel, encode(message));
    EXPECT_TRUE(reply.has_value());
    for (auto& task : queued) task();
    queued.clear();
    return std::get<List>(decode(*reply).value);
  }
};

TEST_F(BridgeTest, AnEventIsAnsweredWithAnEmptyListAndRepublished) {
  NativeAudioEvent event{"mic", AudioDeviceType::input, NativeAudioEventType::deviceAudioData,
                         std::vector<std::optional<double>>{0.1, 0.2}, std::nullopt};
  EXPECT_TRUE(send(Value(List{Value(event)})).empty());
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].data, event.data);
  EXPECT_FALSE(received[0].message);
}

TEST_F(BridgeTest, ANoneEventGetsTheErrorReply) {
  const auto reply = send(Value(List{Value()}));
  ASSERT_EQ(reply.size(), 3u);
  EXPECT_EQ(std::get<std::string>(reply[0].value), "error");
  EXPECT_TRUE(reply[2].isNull());
  EXPECT_TRUE(received.empty());
}

TEST_F(BridgeTest, AnIndexOutsideItsEnumerationNeverReachesTheHandler) {
  // Tag 128 followed by the list with deviceType index 2.
  Bytes message = {12, 1, 128};
  const Bytes list = encode(Value(List{Value("id"), Value(2), Value(0), Value(), Value()}));
  message.insert(message.end(), list.begin(), list.end());
  const auto reply = channel.send(onEventChannel, message);
  ASSERT_TRUE(reply);
  const auto values = std::get<List>(decode(*reply).value);
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(std::get<std::string>(values[0].value), "error");
  EXPECT_THAT(std::get<std::string>(values[1].value), testing::HasSubstr("deviceType"));
  EXPECT_TRUE(received.empty());
}

}  // namespace
}  // namespace quillon::bridge
