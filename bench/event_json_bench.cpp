// Writing one audio event of 1024 samples as JSON text: the relay's own writer against
// Boost.JSON (and, where available, fmt's shortest float formatting for the numbers).

#include <benchmark/benchmark.h>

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
    event.payload.data[i] = 0.3f * std::sin(2 * 3.14159265f * 220 * t) + 0.1f * std::sin(2 * 3.14159265f * 1375 * t) + noise(random);
  }
  return event;
}

void BM_EventWriter(benchmark::State& state) {
  const wire::ClientEvent event = makeEvent();
  size_t bytes = 0;
  for (auto _ : state) {
    auto text = wire::encodeEvent(event);
    bytes = text->size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EventWriter)->Unit(benchmark::kMicrosecond);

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

#ifdef QUILLON_HAVE_FMT
// fmt's shortest round-trip formatting (Dragonbox) for the numbers alone, for comparison
// with std::to_chars (Ryu) which the writer uses.
void BM_FmtNumbers(benchmark::State& state) {
  const wire::AudioDataEvent event = makeEvent();
  for (auto _ : state) {
    std::string out;
    out.reserve(24 * 1024);
    for (float sample : event.payload.data) {
      fmt::format_to(std::back_inserter(out), "{},", static_cast<double>(sample));
    }
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_FmtNumbers)->Unit(benchmark::kMicrosecond);
#endif

void BM_ToCharsNumbers(benchmark::State& state) {
  const wire::AudioDataEvent event = makeEvent();
  for (auto _ : state) {
    std::string out;
    out.reserve(24 * 1024);
    for (float sample : event.payload.data) {
      wire::appendJsonNumber(out, static_cast<double>(sample));
      out += ',';
    }
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_ToCharsNumbers)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
