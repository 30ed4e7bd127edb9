#pragma once

// Texts the chart tool sheets share: a market and timeframe line, and the
// sentence a failed write shows.

#include "workspace/core/models/json.h"

#include <QString>

#include <exception>

namespace velk::ui::chart_tools {

// "XAU / USD · M5" from a record's `instrument` and `timeframe`; "—" for a
// missing or empty one.
QString marketLine(const Json& record);
// `instrument` with every "_" replaced by `separator`, "—" when missing or empty.
QString instrumentText(const Json& value, const QString& separator);

// The sentence of a failure a sheet shows: the service's or the store's own,
// or a fixed one for anything else.
QString failureSentence(const std::exception_ptr& failure);

} // namespace velk::ui::chart_tools
