#pragma once

// Reading numbers that a member typed. Both readers take the text with blanks
// trimmed and return none for anything that is not entirely a number of their
// kind; what a number must be beyond that (finite, in range) is the caller's
// check.

#include <QStringView>
#include <QtGlobal>

#include <optional>

namespace velk::models {

// An optional sign, then digits with an optional fraction (or a fraction
// alone, ".5"), then an optional exponent ("1e3", "2.5E-4"). "NaN" and
// "Infinity", with an optional sign, read as those values, and a number too
// large for a double reads as an infinity.
std::optional<double> readDecimal(QStringView text);

// An optional sign and digits; none as well when the value does not fit in 64
// bits.
std::optional<qint64> readWhole(QStringView text);

} // namespace velk::models
