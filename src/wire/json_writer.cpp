#include "wire/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#ifdef QUILLON_HAVE_FMT
#include <fmt/format.h>
#endif

namespace quillon::wire {

void appendJsonString(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  size_t runStart = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + runStart, i - runStart);
    runStart = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 0xF];
    }
  }
  out.append(text.data() + runStart, text.size() - runStart);
  out += '"';
}

namespace {

// The shortest decimal significand and exponent (value = significand * 10^exponent) that
// read back as the same double. fmt's Dragonbox is about three times faster than
// std::to_chars' Ryu here; both give the same digits.
struct Decimal {
  uint64_t significand;
  int exponent;
};

Decimal shortestDecimal(double value) {
#ifdef QUILLON_HAVE_FMT
  const auto d = fmt::detail::dragonbox::to_decimal(value);
  return {d.significand, d.exponent};
#else
  char sci[40];
  const auto result = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
  Decimal d{0, 0};
  int digits = 0;
  const char* p = sci;
  for (; *p != 'e'; ++p) {
    if (*p >= '0' && *p <= '9') {
      d.significand = d.significand * 10 + static_cast<uint64_t>(*p - '0');
      ++digits;
    }
  }
  ++p;
  int exponent = 0;
  std::from_chars(*p == '+' ? p + 1 : p, result.ptr, exponent);
  d.exponent = exponent - (digits - 1);
  return d;
#endif
}

constexpr char digitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

void writePair(char* p, uint32_t v) {
  std::memcpy(p, digitPairs + v * 2, 2);
}

void writeEight(char* p, uint32_t v) {
  const uint32_t high = v / 10000;
  const uint32_t low = v % 10000;
  writePair(p, high / 100);
  writePair(p + 2, high % 100);
  writePair(p + 4, low / 100);
  writePair(p + 6, low % 100);
}

// Writes the `count` digits of `v` (at most nine) from `p` on.
void writeUpToNine(char* p, uint32_t v, int count) {
  char* end = p + count;
  while (v >= 100) {
    end -= 2;
    writePair(end, v % 100);
    v /= 100;
  }
  if (v >= 10) {
    writePair(end - 2, v);
  } else {
    end[-1] = static_cast<char>('0' + v);
  }
}

// Writes the `count` decimal digits of `n` (at most seventeen) from `p` on, mostly in 32-bit
// arithmetic.
void writeDigits(char* p, uint64_t n, int count) {
  if (count <= 9) return writeUpToNine(p, static_cast<uint32_t>(n), count);
  writeUpToNine(p, static_cast<uint32_t>(n / 100000000), count - 8);
  writeEight(p + count - 8, static_cast<uint32_t>(n % 100000000));
}

constexpr uint64_t powersOf10[] = {1ull,
                                   10ull,
                                   100ull,
                                   1000ull,
                                   10000ull,
                                   100000ull,
                                   1000000ull,
                                   10000000ull,
                                   100000000ull,
                                   1000000000ull,
                                   10000000000ull,
                                   100000000000ull,
                                   1000000000000ull,
                                   10000000000000ull,
                                   100000000000000ull,
                                   1000000000000000ull,
                                   10000000000000000ull,
                                   100000000000000000ull,
                                   1000000000000000000ull,
                                   10000000000000000000ull};

int digitCount(uint64_t n) {
  const int bits = 64 - __builtin_clzll(n | 1);
  const int guess = (bits * 1233) >> 12;  // log10(2) ~ 1233 / 4096
  return guess + (n >= powersOf10[guess] ? 1 : 0);
}

// The longest number the writer produces for any double: a sign, 17 digits, a point and
// up to 309 zeros in plain decimal.
constexpr size_t maxNumberLength = 330;
// The longest for a float widened to double: plain decimal up to 3.4e38 (a sign, 39 digits,
// ".0"), or a sign, 17 digits, a point and "e-45".
constexpr size_t maxSampleLength = 43;

// Writes the number at `w` and returns the new end. `value` must be finite.
char* writeNumber(char* w, double value) {
  if (value == 0) {
    if (std::signbit(value)) *w++ = '-';
    std::memcpy(w, "0.0", 3);
    return w + 3;
  }
  if (std::signbit(value)) {
    *w++ = '-';
    value = -value;
  }
  const Decimal decimal = shortestDecimal(value);
  const int count = digitCount(decimal.significand);
  const int exponent = decimal.exponent + count - 1;  // of the first digit
  if (exponent < -6) {
    // d.ddde-N: digits written one place to the right, the first moved before the point.
    writeDigits(w + 1, decimal.significand, count);
    w[0] = w[1];
    if (count > 1) {
      w[1] = '.';
      w += count + 1;
    } else {
      w += 1;
    }
    *w++ = 'e';
    return std::to_chars(w, w + 8, exponent).ptr;
  }
  if (exponent < 0) {
    // 0.000ddd
    *w++ = '0';
    *w++ = '.';
    for (int i = -1; i > exponent; --i) *w++ = '0';
    writeDigits(w, decimal.significand, count);
    return w + count;
  }
  const int intDigits = exponent + 1;
  if (count <= intDigits) {
    // ddd000.0
    writeDigits(w, decimal.significand, count);
    w += count;
    for (int i = count; i < intDigits; ++i) *w++ = '0';
    std::memcpy(w, ".0", 2);
    return w + 2;
  }
  // ddd.ddd
  writeDigits(w, decimal.significand, count);
  std::memmove(w + intDigits + 1, w + intDigits, static_cast<size_t>(count - intDigits));
  w[intDigits] = '.';
  return w + count + 1;
}

}  // namespace

bool appendJsonNumber(std::string& out, double value) {
  if (!std::isfinite(value)) return false;
  char buf[maxNumberLength];
  out.append(buf, static_cast<size_t>(writeNumber(buf, value) - buf));
  return true;
}

namespace {

template <class TypeEnum>
void appendEnvelopeTail(std::string& out, const std::optional<TypeEnum>& type,
                        const EnumValues<TypeEnum>& typeValues, WsEventType kind) {
  out += ",\"type\":";
  if (type) {
    appendJsonString(out, typeValues.reverse(*type));
  } else {
    out += "null";
  }
  out += ",\"wsEventType\":";
  appendJsonString(out, wsEventTypeValues.reverse(kind));
  out += '}';
}

void appendHead(std::string& out, const std::string& id) {
  out += "{\"id\":";
  appendJsonString(out, id);
  out += ",\"payload\":";
}

bool write(std::string& out, const AudioDataEvent& e) {
  appendHead(out, e.id);
  out += "{\"audioType\":";
  appendJsonString(out, audioTypeValues.reverse(e.payload.audioType));
  out += ",\"data\":[";
  // Numbers go to an uninitialised scratch buffer sized for the longest form of every
  // sample, then into the text in one copy.
  const auto scratch =
      std::make_unique_for_overwrite<char[]>(e.payload.data.size() * (maxSampleLength + 1));
  char* const begin = scratch.get();
  char* w = begin;
  for (const float sample : e.payload.data) {
    if (!std::isfinite(sample)) return false;
    if (w != begin) *w++ = ',';
    w = writeNumber(w, static_cast<double>(sample));
  }
  out.append(begin, static_cast<size_t>(w - begin));
  out += "]}";
  appendEnvelopeTail(out, e.type, audioDataEventTypeValues, e.wsEventType);
  return true;
}

bool write(std::string& out, const AudioStreamErrorEvent& e) {
  appendHead(out, e.id);
  out += "{\"message\":";
  appendJsonString(out, e.payload.message);
  out += '}';
  appendEnvelopeTail(out, e.type, audioStreamErrorEventTypeValues, e.wsEventType);
  return true;
}

bool write(std::string& out, const ClipboardTextEvent& e) {
  appendHead(out, e.id);
  out += "{\"text\":";
  appendJsonString(out, e.payload.text);
  out += '}';
  appendEnvelopeTail(out, e.type, clipboardTextEventTypeValues, e.wsEventType);
  return true;
}

bool write(std::string& out, const ClipboardImageEvent& e) {
  out.reserve(96 + e.id.size() + e.payload.base64.size());
  appendHead(out, e.id);
  out += "{\"base64\":";
  appendJsonString(out, e.payload.base64);
  out += '}';
  appendEnvelopeTail(out, e.type, clipboardImageEventTypeValues, e.wsEventType);
  return true;
}

bool write(std::string& out, const KeydownEvent& e) {
  appendHead(out, e.id);
  out += "{\"keyEventType\":";
  appendJsonString(out, keyEventTypeValues.reverse(e.payload.keyEventType));
  out += '}';
  appendEnvelopeTail(out, e.type, keydownEventTypeValues, e.wsEventType);
  return true;
}

}  // namespace

std::optional<std::string> encodeEvent(const ClientEvent& event) {
  std::string out;
  const bool ok = std::visit([&out](const auto& e) { return write(out, e); }, event);
  if (!ok) return std::nullopt;
  return out;
}

}  // namespace quillon::wire
