#pragma once

// The chart view's words about its studies: the names its study picker
// offers and the texts of the study chips.

#include "workspace/core/native_chart/documents/appearance.h"
#include "workspace/core/native_chart/studies/configuration.h"

#include <QString>
#include <QStringList>

namespace velk::ui {

// The built-in list, then every further study of the catalogue in catalogue
// order.
QStringList nativeBuiltInStudyNames();

// The names of `names` whose lower-cased form contains the lower-cased
// query, in order; all of them for an empty query.
QStringList nativeFilterStudyNames(const QStringList& names, const QString& query);

// One chip's label, its parts joined with " · ": the name (titles on), the
// inputs in parentheses (inputs on), each plot's last finite value with two
// decimals or in exponent form from 1e21 (values on), and "unavailable" after
// a failed calculation.
QString nativeStudyChipLabel(const workspace::NativeStudyInstance& study,
                             const workspace::NativeChartAppearance& appearance);
// The error sentence, or "Edit " and the name.
QString nativeStudyChipTooltip(const workspace::NativeStudyInstance& study);
// A chip value: none for a value that is not finite.
std::optional<QString> nativeStudyChipValue(double value);

} // namespace velk::ui
