#pragma once

// The risk lines that the start confirmation of a basket bot shows for its
// saved settings. Pure; never fails.

#include "workspace/core/models/json.h"

#include <QString>
#include <QStringList>

namespace velk::workspace {

// The paragraphs for the Quick Scalp and Semi Auto bots (three each), none for
// any other bot. `settings` is the draft's saved settings object; a setting
// that is absent or not a number reads "Not available".
QStringList botActivationReview(const QString& botId, const Json& settings);

} // namespace velk::workspace
