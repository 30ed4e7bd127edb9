#pragma once

// Typed reads of a stored study object: a value of the wrong JSON type throws
// ChartTypeError naming the key, so a study with, say, a numeric id is refused
// apart from the format errors of the study's own rules.

#include "workspace/core/models/json.h"
#include "workspace/core/models/models.h"
#include "workspace/core/native_chart/series/chart_errors.h"

#include <QString>

#include <string_view>

namespace velk::workspace::study_json {

[[noreturn]] inline void wrongType(std::string_view key, const char* expected)
{
    throw ChartTypeError(QStringLiteral("Expected ") + QString::fromLatin1(expected) + QStringLiteral(" for \"")
                         + QString::fromUtf8(key.data(), qsizetype(key.size())) + QStringLiteral("\""));
}

inline QString text(const Json& object, std::string_view key)
{
    const Json& value = models::field(object, key);
    if (!value.is_string()) {
        wrongType(key, "a text");
    }
    return models::qText(value.get_ref<const std::string&>());
}

inline bool boolean(const Json& object, std::string_view key)
{
    const Json& value = models::field(object, key);
    if (!value.is_boolean()) {
        wrongType(key, "a boolean");
    }
    return value.get<bool>();
}

// Any JSON number as a double, not-finite values included (bounds are the
// reader's rules, not the type's).
inline double number(const Json& object, std::string_view key)
{
    const Json& value = models::field(object, key);
    if (!value.is_number()) {
        wrongType(key, "a number");
    }
    return value.get<double>();
}

} // namespace velk::workspace::study_json
