#pragma once

#include "workspace/core/models/json.h"

#include <QString>

namespace velk::models {

// The short text that the account and tools pages show for the state of the
// hosted MT5 terminal's connection to the broker ("connection_state" of an
// account). A state outside the known ones is shown with its "_" as blanks; a
// number as its text; anything else without text counts as not connected.
QString connectionStateLabel(const Json& state);

} // namespace velk::models
