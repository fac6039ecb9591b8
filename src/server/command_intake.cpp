/*
 * Turns a client's JSON text into a command record after dropping repeats of a recent id.
 * onCommandEvent parses the text, normalises its id with idOf and asks the intake's filter whether
 * that id was seen. A new id is recorded before the type decides whether a copy-text command, a
 * screenshot command or nothing is built. CommandIdHash hashes ids so that ids equal under the
 * variant's equality always hash alike.
 */
#include "server/command_intake.h"

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>

#include <boost/json.hpp>

#include "core/logger.h"
#include "core/parse_json.h"

namespace quillon {

namespace json = boost::json;

size_t CommandIdHash::operator()(const CommandId& id) const {
  return std::visit(
      [](const auto& v) -> size_t {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, CommandId::Missing>) {
          // Every missing id hashes to the same value, since all missing ids compare equal.
          return 0x9e3779b9u;
        } else if constexpr (std::is_same_v<V, CommandId::Unique>) {
          return std::hash<uint64_t>{}(v.serial) ^ 0x51ed27u;
        } else {
          return std::hash<V>{}(v);
        }
      },
      id.value);
}

namespace {

// Numbers of equal value compare equal whatever their JSON spelling: integral doubles
// become integers, and unsigned integers that fit become signed.
CommandId idOf(const json::value* value, uint64_t& nextUnique) {
  if (value == nullptr || value->is_null()) return {CommandId::Missing{}};
  switch (value->kind()) {
    case json::kind::bool_:
      return {value->get_bool()};
    case json::kind::string:
      return {std::string(value->get_string())};
    case json::kind::int64:
      return {value->get_int64()};
    case json::kind::uint64: {
      const uint64_t u = value->get_uint64();
      // For example, 5 parsed as uint64 becomes int64 5 and equals an int64 5. Values of 2^63 and
      // above stay uint64.
      if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return {static_cast<int64_t>(u)};
      }
      return {u};
    }
    case json::kind::double_: {
      const double d = value->get_double();
      // For example, 3.0 becomes int64 3 and 1e19 becomes uint64 10000000000000000000. Values such
      // as 2.5, and integral values at or beyond 2^64 or below -2^63, stay double.
      if (std::trunc(d) == d) {
        if (d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
          return {static_cast<int64_t>(d)};
        }
        if (d >= 0 && d < 18446744073709551616.0) return {static_cast<uint64_t>(d)};
      }
      return {d};
    }
    default:
      // Arrays and objects take a fresh serial from the intake's counter, so they never match an
      // earlier id.
      return {CommandId::Unique{nextUnique++}};
  }
}

}  // namespace

std::optional<wire::ClientCommand> CommandIntake::onCommandEvent(const std::string& text) {
  try {
    const json::value decoded = parseJson(text);
    const json::object* object = decoded.if_object();
    if (object == nullptr) throw std::invalid_argument("the message is not a JSON object");

    const json::value* typeValue = object->if_contains("type");
    std::optional<wire::WsEventType> kind;
    if (typeValue != nullptr && typeValue->is_string()) {
      kind = wire::wsEventTypeValues.lookup(typeValue->get_string());
    }
    const CommandId id = idOf(object->if_contains("id"), nextUnique_);

    // A bool id is a different alternative from a number, so true and 1 do not match.
    if (eventFilter_.has(id)) {
      logger().info("duplicate event: " + text);
      return std::nullopt;
    }
    // The id is recorded before the type is checked or the command decoded. Messages of other
    // kinds, and ones whose decoding throws, still occupy it, so a resend with the same id inside
    // the window is dropped. All id-less messages share the Missing id, so only the first passes
    // while it stays in the window.
    eventFilter_.add(id);

    if (kind.has_value() && *kind == wire::WsEventType::CLIENT_COPY_TEXT_COMMAND) {
      return wire::ClientCommand{wire::ClientCopyTextCommand::fromJson(*object)};
    }
    if (kind.has_value() && *kind == wire::WsEventType::CLIENT_SCREENSHOT_COMMAND) {
      return wire::ClientCommand{wire::ClientScreenShotCommand::fromJson(*object)};
    }
    return std::nullopt;
  } catch (const std::exception& e) {
    logger().error("failed to parse command from client: " + text + ", " + e.what());
    return std::nullopt;
  }
}

}  // namespace quillon
