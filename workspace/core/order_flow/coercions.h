#pragma once

// The order-flow engine reads every stream value and stored layout through
// these lenient readers: the service sends numbers as JSON numbers or as
// decimal text, and a value of the wrong kind must never stop a frame.

#include "workspace/core/models/json.h"

#include <QString>

#include <QtGlobal>


namespace velk::order_flow {

// A copy of `value` when it is an object, else a new empty object.
Json flowObject(const Json& value);
// A list of `flowObject` of each element of a list (elements that are not
// objects become empty objects); anything else gives an empty list.
Json flowRows(const Json& value);
// A finite JSON number unchanged; a text (surrounding blanks ignored) that is
// a decimal integer or real, with sign, fraction and exponent allowed; 0 for
// anything else, hexadecimal, "NaN", "Infinity" and values beyond the double
// range included.
double flowNum(const Json& value);
// An integer of `flowNum`: JSON integers exactly, every other number
// truncated after clamping to the 64-bit range.
qint64 flowInt(const Json& value);
// The timeframe label of a time in ms: "5s", "M15", "H4".
QString flowTf(qint64 ms);

// A real clamped to the 64-bit range, then truncated.
qint64 flowTruncate(double value);
// Saturating 64-bit arithmetic: stream integers come from outside, and a
// hostile product or sum must not overflow.
qint64 flowAdd(qint64 a, qint64 b);
qint64 flowSub(qint64 a, qint64 b);
qint64 flowMul(qint64 a, qint64 b);

} // namespace velk::order_flow
