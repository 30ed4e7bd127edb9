#pragma once

// JSON written with single quotes, so that tables of JSON in the chart tests
// stay readable: {'theme':'dark'} stands for {"theme":"dark"}.

#include "workspace/core/models/json.h"

#include <QString>

namespace velk::testing {

inline Json quotedJson(QString text)
{
    return models::decodeJson(text.replace(u'\'', u'"').toUtf8());
}

inline Json quotedJson(const char* text)
{
    return quotedJson(QString::fromUtf8(text));
}

// The compact encoding with single quotes.
inline QString quotedText(const Json& value)
{
    return QString::fromUtf8(models::encodeJson(value)).replace(u'"', u'\'');
}

} // namespace velk::testing
