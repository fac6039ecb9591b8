// Writing one audio event of 1024 samples as JSON text: the relay's own writer against
// Boost.JSON, and the two shortest-digit algorithms (fmt's Dragonbox, std::to_chars' Ryu).

#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <random>

#include <boost/json.hpp>

#include "wire/json_writer.h"
#include "wire/message_id.h"

#ifdef QUILLON_HAVE_FMT
#include <fmt/format.h>
#endif

namespace {

using namespace quillon;

// Seed 7 makes every run, and every benchmark here, encode the same samples. The tones are 220 Hz
// and 1375 Hz at 16000 Hz, and the noise has standard deviation 0.02.
wire::AudioDataEvent makeEvent() {
  // Speech-like content: a few tones with noise, the kind of values a microphone delivers.
  std::mt19937 random(7);
  std::normal_distribution<float> noise(0.0f, 0.02f);
  wire::AudioDataEvent event;
  wire::MessageIdGenerator ids;
  event.id = ids.newMessageId();
  event.payload.audioType = wire::AudioType::MIC;
  event.payload.data.resize(1024);
  for (size_t i = 0; i < 1024; ++i) {
    const float t = static_cast<float>(i) / 16000.0f;
    event.payload.data[i] = 0.3f * std::sin(2 * 3.14159265f * 220 * t) +
                            0.1f * std::sin(2 * 3.14159265f * 1375 * t) + noise(random);
  }
  return event;
}

void BM_EventWriter(benchmark::State& state) {
  // The AudioDataEvent is converted to a ClientEvent once, outside the timed loop.
  const wire::ClientEvent event = makeEvent();
  size_t bytes = 0;
  for (auto _ : state) {
    auto text = wire::encodeEvent(event);
    bytes = text->size();
    benchmark::DoNotOptimize(text);
  }
  // Reports the text size of the last iteration, for comparison with Boost.JSON's output.
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EventWriter)->Unit(benchmark::kMicrosecond);

// Builds the same object with Boost.JSON in every iteration. Samples are widened to double, so the
// digits printed are those of the double, not of the float.
void BM_BoostJson(benchmark::State& state) {
  const wire::AudioDataEvent event = makeEvent();
  size_t bytes = 0;
  for (auto _ : state) {
    boost::json::object payload;
    payload["audioType"] = "mic";
    boost::json::array data;
    data.reserve(event.payload.data.size());
    for (float sample : event.payload.data) data.push_back(static_cast<double>(sample));
    payload["data"] = std::move(data);
    boost::json::object object;
    object["id"] = event.id;
    object["payload"] = std::move(payload);
    object["type"] = nullptr;
    object["wsEventType"] = "audio-data-event";
    auto text = boost::json::serialize(object);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_BoostJson)->Unit(benchmark::kMicrosecond);

// The shortest digits alone, by the two algorithms the writer can use.
#ifdef QUILLON_HAVE_FMT
void BM_ShortestDigitsDragonbox(benchmark::State& state) {
  const wire::AudioDataEvent event = makeEvent();
  for (auto _ : state) {
    uint64_t sum = 0;
    for (float sample : event.payload.data) {
      // The sign is dropped. Significand and exponent are summed only so that the conversion
      // cannot be optimised away.
      const auto d = fmt::detail::dragonbox::to_decimal(static_cast<double>(std::fabs(sample)));
      sum += d.significand + static_cast<uint64_t>(d.exponent);
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_ShortestDigitsDragonbox)->Unit(benchmark::kMicrosecond);
#endif

void BM_ShortestDigitsToChars(benchmark::State& state) {
  const wire::AudioDataEvent event = makeEvent();
  char buf[40];
  for (auto _ : state) {
    size_t sum = 0;
    for (float sample : event.payload.data) {
      // Scientific to_chars without a precision writes the shortest digits that read back to the
      // same double. The summed lengths keep the work live.
      sum += static_cast<size_t>(std::to_chars(buf, buf + sizeof buf, static_cast<double>(sample),
                                               std::chars_format::scientific)
                                     .ptr -
                                 buf);
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_ShortestDigitsToChars)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
