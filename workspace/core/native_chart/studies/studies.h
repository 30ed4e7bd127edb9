#pragma once

// The study catalogue: the studies a member can place on a chart, with their
// inputs, plots and pane. Its order is the study picker's order.

#include "workspace/core/native_chart/series/named_values.h"
#include "workspace/core/native_chart/studies/configuration.h"

namespace velk::workspace {

// Study name to entry; a constant built once, safe to read from any thread.
// find() of a name the catalogue lacks gives null.
const NativeNamedValues<NativeStudyDefinition>& nativeStudyCatalogue();

} // namespace velk::workspace
