#pragma once

// The canned service of the sample workspace: what the service would answer
// for a read, built from fixed fictional values, so that every page renders
// without a network.

#include "workspace/core/models/json.h"

#include <QDate>
#include <QStringView>

namespace velk::platform {
class Clock;
}

namespace velk::models {

// The reply for the service path `path` (compared exactly: a trailing slash or
// a query gives an empty object). Only the year and month of `month` are
// used; "now" stamps come from `clock`. Every call builds a new object that
// the caller may change. Never fails.
Json previewData(QStringView path, QDate month, const platform::Clock& clock);

} // namespace velk::models
