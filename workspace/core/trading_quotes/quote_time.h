#pragma once

#include <QtGlobal>

#include <optional>
#include <string_view>

namespace velk::trading {

// How far a broker quote's time may lie from the service-corrected clock,
// either way, and still count as a live price.
inline constexpr qint64 quoteFreshnessMs = 15'000;

// Reads an ISO-8601 date-time as sent in quote frames: "2026-01-01T09:30:00Z",
// with or without seconds and a fraction (up to microseconds; further digits
// are cut), "T", "t" or a space between date and time, a "Z" or "±hh[:mm]"
// offset, the basic forms without separators, or a date alone. A time
// without an offset is the device's local time. Gives microseconds since the
// epoch, or none when the text is not such a date-time or names an impossible
// date or time.
std::optional<qint64> parseQuoteTimeMicros(std::string_view text);

// True when the quote time lies within quoteFreshnessMs of `nowMillis` either
// way, counted in whole milliseconds (the difference truncated toward zero).
bool quoteIsFresh(qint64 quoteMicros, qint64 nowMillis);

} // namespace velk::trading
