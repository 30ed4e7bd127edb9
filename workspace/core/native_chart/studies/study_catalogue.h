#pragma once

// The study catalogue: one row for every study the engine calculates, by its
// exact name, with its calculation and, for the studies a member can place
// from the study picker, its definition (inputs, plots and pane). The
// picker's order is the order of the definitions.

#include "workspace/core/native_chart/studies/configuration.h"
#include "workspace/core/native_chart/series/named_values.h"

#include <QString>

#include <span>

namespace velk::workspace {

struct NativeStudyPlots;
class NativeStudyFrame;

namespace study_engine {

// The plots of one study over a checked frame. Studies that share a
// calculation tell their names apart through frame.name().
using Study = NativeStudyPlots (*)(const NativeStudyFrame& frame);

// One study of a family, by its exact name.
struct Row {
    const char* name;
    Study calculate;
};

// The families, each in a file named after what it computes.
std::span<const Row> movingAverageStudies();
std::span<const Row> oscillatorStudies();
std::span<const Row> volatilityStudies();
std::span<const Row> volumeStudies();
std::span<const Row> bandStudies();
std::span<const Row> trendStudies();
std::span<const Row> levelStudies();

} // namespace study_engine

// One row of the catalogue.
struct NativeStudyEntry {
    study_engine::Study calculate = nullptr;
    // Null for a study the picker does not offer.
    const NativeStudyDefinition* definition = nullptr;
};

// The row of study `name`, or null for a name the engine does not know. The
// table is a constant built once, safe to read from any thread.
const NativeStudyEntry* nativeStudyEntry(const QString& name);

// The definitions of the studies the picker offers, in its order. find() of a
// name it lacks gives null.
const NativeNamedValues<NativeStudyDefinition>& nativeStudyCatalogue();

} // namespace velk::workspace
