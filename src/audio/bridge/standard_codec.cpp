/*
 * Turns Value trees into bytes and back for the native message channel. Writer appends a one-byte
 * type tag per value, then a variable-width count where needed, zero padding to the element width
 * for doubles and lists of wider numbers, and the raw little-endian payload. Reader walks the same
 * layout with a position that every read checks against the remaining bytes, throwing CodecError
 * on any shortfall. Tag 128 wraps a NativeAudioEvent as its five-element list, through eventToList
 * and eventFromList.
 */
#include "audio/bridge/standard_codec.h"

#include <cstring>
#include <limits>

namespace quillon::bridge {

namespace {

enum Tag : uint8_t {
  tagNull = 0,
  tagTrue = 1,
  tagFalse = 2,
  tagInt32 = 3,
  tagInt64 = 4,
  tagFloat64 = 6,
  tagString = 7,
  tagUint8List = 8,
  tagInt32List = 9,
  tagInt64List = 10,
  tagFloat64List = 11,
  tagList = 12,
  tagMap = 13,
  tagFloat32List = 14,
  tagNativeAudioEvent = 128,
};

class Writer {
 public:
  std::vector<uint8_t> bytes;

  void byte(uint8_t b) { bytes.push_back(b); }
  template <class T>
  void raw(T value) {
    uint8_t buffer[sizeof(T)];
    std::memcpy(buffer, &value, sizeof(T));  // little-endian on every supported platform
    bytes.insert(bytes.end(), buffer, buffer + sizeof(T));
  }
  // Padding is counted from the start of the whole message, which is also where the Reader's
  // position starts, so both sides pad at the same offsets.
  void align(size_t alignment) {
    while (bytes.size() % alignment != 0) byte(0);
  }
  // Counts below 254 take one byte; 254 marks a two-byte count and 255 a four-byte one, e.g. 300
  // becomes 254, 0x2C, 0x01.
  void size(size_t n) {
    if (n < 254) {
      byte(static_cast<uint8_t>(n));
    } else if (n <= 0xffff) {
      byte(254);
      raw(static_cast<uint16_t>(n));
    } else {
      byte(255);
      raw(static_cast<uint32_t>(n));
    }
  }
  // Layout: tag, count, zero padding to the element width, elements; a top-level list of two
  // int32s has its tag at offset 0, count at 1, padding at 2–3 and elements at 4–11.
  template <class T>
  void typedList(uint8_t tag, const std::vector<T>& list) {
    byte(tag);
    size(list.size());
    align(sizeof(T));
    for (const T& v : list) raw(v);
  }

  void value(const Value& v) {
    std::visit([this](const auto& x) { write(x); }, v.value);
  }

 private:
  void write(std::monostate) { byte(tagNull); }
  void write(bool b) { byte(b ? tagTrue : tagFalse); }
  // Values that fit in 32 bits take the shorter tag; the Reader widens them back, so both forms
  // decode to the same int64 Value.
  void write(int64_t i) {
    if (i >= std::numeric_limits<int32_t>::min() && i <= std::numeric_limits<int32_t>::max()) {
      byte(tagInt32);
      raw(static_cast<int32_t>(i));
    } else {
      byte(tagInt64);
      raw(i);
    }
  }
  void write(double d) {
    byte(tagFloat64);
    align(8);
    raw(d);
  }
  void write(const std::string& s) {
    byte(tagString);
    size(s.size());
    bytes.insert(bytes.end(), s.begin(), s.end());
  }
  void write(const std::vector<uint8_t>& l) {
    byte(tagUint8List);
    size(l.size());
    bytes.insert(bytes.end(), l.begin(), l.end());
  }
  void write(const std::vector<int32_t>& l) { typedList(tagInt32List, l); }
  void write(const std::vector<int64_t>& l) { typedList(tagInt64List, l); }
  void write(const std::vector<float>& l) { typedList(tagFloat32List, l); }
  void write(const std::vector<double>& l) { typedList(tagFloat64List, l); }
  void write(const List& l) {
    byte(tagList);
    size(l.size());
    for (const auto& item : l) value(item);
  }
  // A map is written as key–value pairs in vector order, so duplicate keys and their order survive
  // a round trip.
  void write(const Map& m) {
    byte(tagMap);
    size(m.size());
    for (const auto& [k, v] : m) {
      value(k);
      value(v);
    }
  }
  // The event body is a complete encoded list value, its own tag included, after the 128 tag.
  void write(const NativeAudioEvent& e) {
    byte(tagNativeAudioEvent);
    value(Value(eventToList(e)));
  }
};

class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  bool atEnd() const { return pos_ == bytes_.size(); }

  Value value() {
    const uint8_t tag = byte();
    switch (tag) {
      case tagNull:
        return Value();
      case tagTrue:
        return Value(true);
      case tagFalse:
        return Value(false);
      case tagInt32:
        return Value(static_cast<int64_t>(raw<int32_t>()));
      case tagInt64:
        return Value(raw<int64_t>());
      case tagFloat64:
        align(8);
        return Value(raw<double>());
      case tagString: {
        const size_t n = size();
        need(n);
        std::string s(reinterpret_cast<const char*>(bytes_.data() + pos_), n);
        pos_ += n;
        return Value(std::move(s));
      }
      case tagUint8List: {
        const size_t n = size();
        need(n);
        std::vector<uint8_t> l(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_),
                               bytes_.begin() + static_cast<std::ptrdiff_t>(pos_ + n));
        pos_ += n;
        return Value(std::move(l));
      }
      case tagInt32List:
        return Value(typedList<int32_t>());
      case tagInt64List:
        return Value(typedList<int64_t>());
      case tagFloat32List:
        return Value(typedList<float>());
      case tagFloat64List:
        return Value(typedList<double>());
      // A huge count on a short message ends in CodecError, since each element read needs at least
      // its tag byte.
      case tagList: {
        const size_t n = size();
        List l;
        for (size_t i = 0; i < n; ++i) l.push_back(value());
        return Value(std::move(l));
      }
      case tagMap: {
        const size_t n = size();
        Map m;
        for (size_t i = 0; i < n; ++i) {
          // The key is read in its own statement because the order in which function arguments are
          // evaluated is unspecified; folding both reads into emplace_back could read the value
          // first.
          Value k = value();
          m.emplace_back(std::move(k), value());
        }
        return Value(std::move(m));
      }
      case tagNativeAudioEvent: {
        Value list = value();
        const auto* items = std::get_if<List>(&list.value);
        if (items == nullptr) throw CodecError("a NativeAudioEvent must be a list");
        return Value(eventFromList(*items));
      }
      // Any tag not listed above, such as 5, is rejected.
      default:
        throw CodecError("unknown type tag " + std::to_string(tag));
    }
  }

 private:
  void need(size_t n) const {
    // Comparing against the remaining length rather than pos_ + n cannot overflow, since pos_
    // never passes the end.
    if (bytes_.size() - pos_ < n) throw CodecError("message too short");
  }
  uint8_t byte() {
    need(1);
    return bytes_[pos_++];
  }
  template <class T>
  T raw() {
    need(sizeof(T));
    T value;
    std::memcpy(&value, bytes_.data() + pos_, sizeof(T));
    pos_ += sizeof(T);
    return value;
  }
  void align(size_t alignment) {
    const size_t mod = pos_ % alignment;
    if (mod != 0) {
      // The padding bytes themselves must be present, or the message is too short.
      need(alignment - mod);
      pos_ += alignment - mod;
    }
  }
  size_t size() {
    const uint8_t b = byte();
    if (b < 254) return b;
    if (b == 254) return raw<uint16_t>();
    return raw<uint32_t>();
  }
  template <class T>
  std::vector<T> typedList() {
    const size_t n = size();
    align(sizeof(T));
    // Dividing the remaining bytes instead of multiplying n by the width keeps a four-byte count
    // near its maximum from overflowing the check.
    if (n > (bytes_.size() - pos_) / sizeof(T)) throw CodecError("message too short");
    std::vector<T> l(n);
    std::memcpy(l.data(), bytes_.data() + pos_, n * sizeof(T));
    pos_ += n * sizeof(T);
    return l;
  }

  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
};

// Converts a decoded integer to an enumeration value, accepting only 0 through count minus one.
template <class E>
E enumAt(const Value& v, int64_t count, const char* what) {
  const auto* index = std::get_if<int64_t>(&v.value);
  if (index == nullptr) throw CodecError(std::string(what) + " must be an integer");
  if (*index < 0 || *index >= count)
    throw CodecError(std::string(what) + " index out of range: " + std::to_string(*index));
  return static_cast<E>(*index);
}

}  // namespace

std::vector<uint8_t> encode(const Value& value) {
  Writer writer;
  writer.value(value);
  return std::move(writer.bytes);
}

Value decode(std::span<const uint8_t> bytes) {
  Reader reader(bytes);
  Value value = reader.value();
  // A message must hold exactly one value; anything after it is an error.
  if (!reader.atEnd()) throw CodecError("trailing bytes after the value");
  return value;
}

// Element order: deviceId, deviceType index, type index, data as a list with null for missing
// samples or null, message or null.
List eventToList(const NativeAudioEvent& e) {
  List list;
  list.emplace_back(e.deviceId);
  list.emplace_back(static_cast<int64_t>(e.deviceType));
  list.emplace_back(static_cast<int64_t>(e.type));
  if (e.data) {
    List data;
    for (const auto& d : *e.data) data.push_back(d ? Value(*d) : Value());
    list.emplace_back(std::move(data));
  } else {
    list.emplace_back();
  }
  list.push_back(e.message ? Value(*e.message) : Value());
  return list;
}

NativeAudioEvent eventFromList(const List& list) {
  // More than five elements are accepted; the extra ones are ignored.
  if (list.size() < 5) throw CodecError("a NativeAudioEvent needs five values");
  NativeAudioEvent event;
  const auto* id = std::get_if<std::string>(&list[0].value);
  if (id == nullptr) throw CodecError("deviceId must be a text");
  event.deviceId = *id;
  event.deviceType = enumAt<AudioDeviceType>(list[1], 2, "deviceType");
  event.type = enumAt<NativeAudioEventType>(list[2], 6, "type");
  if (!list[3].isNull()) {
    std::vector<std::optional<double>> data;
    // Data may be a general list of nulls and numbers, integers widened to double, or a float64
    // list; a float32 list is rejected.
    if (const auto* items = std::get_if<List>(&list[3].value)) {
      for (const auto& item : *items) {
        if (item.isNull()) {
          data.emplace_back();
        } else if (const auto* d = std::get_if<double>(&item.value)) {
          data.emplace_back(*d);
        } else if (const auto* i = std::get_if<int64_t>(&item.value)) {
          data.emplace_back(static_cast<double>(*i));
        } else {
          throw CodecError("data must hold numbers");
        }
      }
    } else if (const auto* doubles = std::get_if<std::vector<double>>(&list[3].value)) {
      data.assign(doubles->begin(), doubles->end());
    } else {
      throw CodecError("data must be a list");
    }
    event.data = std::move(data);
  }
  if (!list[4].isNull()) {
    const auto* message = std::get_if<std::string>(&list[4].value);
    if (message == nullptr) throw CodecError("message must be a text");
    event.message = *message;
  }
  return event;
}

}  // namespace quillon::bridge
