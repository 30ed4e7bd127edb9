#pragma once

#include "workspace/core/models/json.h"
#include "workspace/core/models/models.h"

#include <QString>

#include <string_view>

namespace velk::workspace {

// A text field of a feed media record: any non-null value in its text form
// (a number key 12 is the text 12), null and absence empty.
inline QString feedMediaText(const Json& map, std::string_view key)
{
    const Json& value = models::field(map, key);
    if (value.is_string()) {
        return models::qText(value.get_ref<const std::string&>());
    }
    if (value.is_null()) {
        return {};
    }
    if (value.is_boolean()) {
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    }
    return models::textValue(value, QString());
}

} // namespace velk::workspace
