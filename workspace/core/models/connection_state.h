#pragma once

#include "workspace/core/models/json.h"

#include <QString>

#include <string_view>

namespace velk::models {

// The short text that the account and tools pages show for the state of the
// hosted MT5 terminal's connection to the broker ("connection_state" of an
// account). A state outside the known ones is shown with its "_" as blanks; a
// number as its text; anything else without text counts as not connected.
QString connectionStateLabel(const Json& state);

// The key of a slot's end in the member's account record, in milliseconds
// since the epoch like the record's other snake_case times.
inline constexpr std::string_view slotEndKey = "expires_at";

// An instant of `millis` since the epoch as broker time, "1 Jan 2025 · 10:00
// UTC+7" (month names of the current locale); "Not available" for 0 or less
// and for a value that is not a finite number.
QString brokerEvidenceTime(const Json& millis);

// The slot line of an account of the member's account record: "Slot not
// activated" when no slot holds the account's id, else "Included slot ·
// expires …" or "Extra slot · expires …" with the end as brokerEvidenceTime.
QString accountSlotDetails(const Json& account, const Json& record);

} // namespace velk::models
