#pragma once

// Never-failing readers of decoded JSON. Every reply, stored document and
// stream frame is read through these: a value of the wrong kind never throws,
// the caller's default comes back instead. All are pure free functions, safe
// to call from any thread.

#include "workspace/core/models/json.h"

#include <QString>

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace velk::models {

// A list of JSON objects, as `objects` hands it out.
using JsonList = std::vector<Json>;

// The em dash that `textValue` gives when a value has no text.
inline const QString noText = QStringLiteral("\u2014");

// The member `key` of `value`, or a shared JSON null when `value` is not an
// object or has no such key. Never throws; the reference stays valid as long
// as `value` does.
const Json& field(const Json& value, std::string_view key);

// A fresh object: a copy of `value` when it is an object, otherwise an empty
// one. The caller may change the result without touching the source.
Json object(const Json& value);
Json object(Json&& value);
Json object(const Json& value, std::string_view key);

// A fresh list holding a copy of every object element of `value`, in order;
// elements that are not objects are skipped (indices need not match the
// source). Anything but a list gives an empty list.
JsonList objects(const Json& value);
JsonList objects(Json&& value);
JsonList objects(const Json& value, std::string_view key);

// A finite integer or floating-point number as a double; none for anything
// else (numeric text such as "12", booleans, null, NaN, infinities, objects,
// lists).
std::optional<double> number(const Json& value);
std::optional<double> number(const Json& value, std::string_view key);

// A finite number's integer part (truncated toward zero), held to the 64-bit
// signed range: 1e300 gives the largest value rather than wrapping, since
// converting such a double to an integer directly is undefined. None for
// anything `number` gives none for. Every count and size the service sends
// is read through this.
std::optional<qint64> whole(const Json& value);
std::optional<qint64> whole(const Json& value, std::string_view key);

// A non-empty text unchanged (blanks are kept); a finite number by the
// number-to-text rule of `numberText`; otherwise `fallback`. Pass QString()
// as fallback for an empty result instead of the em dash (a text literal as
// second argument is a key: textValue(reply, "symbol")).
QString textValue(const Json& value, const QString& fallback = noText);
QString textValue(const Json& value, std::string_view key, const QString& fallback = noText);
// A literal key must not be taken for a fallback text.
inline QString textValue(const Json& value, const char* key, const QString& fallback = noText)
{
    return textValue(value, std::string_view(key), fallback);
}

// True only for the boolean true (not the text "true", not 1).
bool isTrue(const Json& value);
bool isTrue(const Json& value, std::string_view key);
// True only for a text equal to `text`.
inline bool isText(const Json& value, std::string_view text)
{
    return value.is_string() && value.get_ref<const std::string&>() == text;
}

// Deep equality that ignores key order, compares numbers by value across
// kinds (1 equals 1.0, 0.0 equals -0.0) and stops at the first difference.
bool sameJson(const Json& a, const Json& b);

// The text of a floating-point number: the shortest decimal that reads back
// to the same value, always with a fractional part ("12.0"), in exponent form
// ("1e+21", "1.5e-7") when the magnitude is at least 1e21 or below 1e-6.
// Not-finite values give "NaN", "Infinity" and "-Infinity".
QString numberText(double value);
// The text of a JSON number by its kind (12 prints as "12", 12.0 as "12.0");
// none when `value` is not a finite number.
std::optional<QString> numberText(const Json& value);

} // namespace velk::models
