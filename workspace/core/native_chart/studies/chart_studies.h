#pragma once

// What a chart shows of the maker's indicators: a chart payload reduced to
// the items the member's indicator switches and per-study choices let pass.

#include "workspace/core/models/json.h"

#include <QString>

namespace velk::workspace {

// The display name that marks the signals of the maker's sideways detector
// in their `scope`, as the service writes it.
inline const QString nativeSidewayDetectorName = QStringLiteral("Sideway Detector");

// A shallow copy of `payload` with "shapes", "signals", "companyPanes",
// "companyTables", "companyBarColors", "customStudies", "overlays" and
// "customPanels" replaced by the items that pass, in payload order.
// `choices` maps a study id to {"visible", "remove"}; `switches` are the
// member's indicator preferences. Never fails; the candles are moved, not
// copied, when the caller moves the payload in.
Json chartStudyVisibility(Json payload, const Json& choices, const Json& switches,
                          const QString& sidewayDetectorName = nativeSidewayDetectorName);

} // namespace velk::workspace
