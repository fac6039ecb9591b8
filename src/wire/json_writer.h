#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "wire/messages.h"

namespace quillon::wire {

// Appends a JSON string literal: quotation mark, backslash and control characters escaped,
// every other character (non-ASCII included) written as itself.
void appendJsonString(std::string& out, std::string_view text);

// Appends a number with the shortest digits that read back as the same double: plain
// decimal with at least one digit after the point when the shortest form's decimal exponent
// is -6 or more (0.0, -0.0, 1.0, 0.10000000149011612), exponent form with a lower-case e
// below that (9.999999974752427e-7). Returns false, appending nothing, for NaN or infinity.
bool appendJsonNumber(std::string& out, double value);

// The compact JSON text of an event, keys in the order id, payload, type, wsEventType.
// Nothing when the event has no JSON form (a sample that is not a finite number).
std::optional<std::string> encodeEvent(const ClientEvent& event);

}  // namespace quillon::wire
