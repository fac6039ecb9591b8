#include "wire/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstring>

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
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 0xF];
    }
  }
  out.append(text.data() + runStart, text.size() - runStart);
  out += '"';
}

bool appendJsonNumber(std::string& out, double value) {
  if (!std::isfinite(value)) return false;
  if (value == 0) {
    out += std::signbit(value) ? "-0.0" : "0.0";
    return true;
  }
  // Shortest round-trip digits in scientific form, e.g. "-1.2345e-07" or "5e-01".
  char sci[40];
  const auto result = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
  const char* p = sci;
  char* end = result.ptr;
  const bool negative = *p == '-';
  if (negative) ++p;
  char digits[24];
  size_t count = 0;
  while (*p != 'e') {
    if (*p != '.') digits[count++] = *p;
    ++p;
  }
  ++p;  // past 'e'
  int exponent = 0;
  std::from_chars(*p == '+' ? p + 1 : p, end, exponent);

  char buf[400];
  char* w = buf;
  if (negative) *w++ = '-';
  if (exponent < -6) {
    *w++ = digits[0];
    if (count > 1) {
      *w++ = '.';
      std::memcpy(w, digits + 1, count - 1);
      w += count - 1;
    }
    *w++ = 'e';
    w = std::to_chars(w, buf + sizeof buf, exponent).ptr;
  } else if (exponent < 0) {
    *w++ = '0';
    *w++ = '.';
    for (int i = -1; i > exponent; --i) *w++ = '0';
    std::memcpy(w, digits, count);
    w += count;
  } else {
    const size_t intDigits = static_cast<size_t>(exponent) + 1;
    for (size_t i = 0; i < intDigits; ++i) *w++ = i < count ? digits[i] : '0';
    *w++ = '.';
    if (count > intDigits) {
      std::memcpy(w, digits + intDigits, count - intDigits);
      w += count - intDigits;
    } else {
      *w++ = '0';
    }
  }
  out.append(buf, static_cast<size_t>(w - buf));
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
  // About 20 characters a sample; one allocation for the whole frame.
  out.reserve(96 + e.id.size() + e.payload.data.size() * 22);
  appendHead(out, e.id);
  out += "{\"audioType\":";
  appendJsonString(out, audioTypeValues.reverse(e.payload.audioType));
  out += ",\"data\":[";
  bool first = true;
  for (const float sample : e.payload.data) {
    if (!first) out += ',';
    first = false;
    if (!appendJsonNumber(out, static_cast<double>(sample))) return false;
  }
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
