#pragma once

// The standard binary value encoding of the native message channel: type-tagged values
// (none, booleans, integers, doubles, texts, byte and number lists, lists, maps), extended
// with tag 128 for NativeAudioEvent.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "audio/audio_types.h"

namespace quillon::bridge {

// In this order: the order is the wire index.
enum class NativeAudioEventType {
  serviceStart,
  serviceStop,
  serviceError,
  deviceStart,
  deviceStop,
  deviceAudioData
};

struct NativeAudioEvent {
  std::string deviceId;
  AudioDeviceType deviceType = AudioDeviceType::input;
  NativeAudioEventType type = NativeAudioEventType::serviceStart;
  std::optional<std::vector<std::optional<double>>> data;
  std::optional<std::string> message;
};

struct Value;
using List = std::vector<Value>;
using Map = std::vector<std::pair<Value, Value>>;

struct Value {
  std::variant<std::monostate, bool, int64_t, double, std::string, std::vector<uint8_t>,
               std::vector<int32_t>, std::vector<int64_t>, std::vector<float>, std::vector<double>,
               List, Map, NativeAudioEvent>
      value;

  Value() = default;
  template <class T>
  Value(T v) : value(std::move(v)) {}  // NOLINT: values convert implicitly, like the channel's own
  Value(int v) : value(static_cast<int64_t>(v)) {}
  Value(const char* v) : value(std::string(v)) {}

  bool isNull() const { return std::holds_alternative<std::monostate>(value); }
};

// Thrown for bytes that do not decode.
class CodecError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::vector<uint8_t> encode(const Value& value);
Value decode(std::span<const uint8_t> bytes);

// The five-element list of tag 128, read back into an event (throws CodecError when an element
// is missing, of the wrong kind, or an index lies outside its enumeration).
NativeAudioEvent eventFromList(const List& list);
List eventToList(const NativeAudioEvent& event);

}  // namespace quillon::bridge
