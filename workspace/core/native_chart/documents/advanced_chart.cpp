#include "workspace/core/native_chart/documents/advanced_chart.h"

#include "workspace/core/models/models.h"

#include <QString>

namespace velk::workspace {

std::optional<Json> advancedLayoutInChart(const Json& entry)
{
    const Json& layout = models::field(entry, "advancedLayout");
    if (!layout.is_null()) {
        return advancedLayout(layout);
    }
    if (entry.is_object() && models::field(entry, "charts").is_array()) {
        return advancedLayout(entry);
    }
    return std::nullopt;
}

std::optional<Json> advancedLayout(const Json& value)
{
    if (!value.is_object()) {
        return std::nullopt;
    }
    try {
        const QByteArray text = models::encodeJson(value);
        // A UTF-8 text never has fewer bytes than UTF-16 code units, so most
        // texts need no count.
        if (text.size() > maxAdvancedLayoutUnits && QString::fromUtf8(text).size() > maxAdvancedLayoutUnits) {
            return std::nullopt;
        }
        // Parsed again: the copy shares nothing and holds only what the text
        // holds.
        return models::object(models::decodeJson(text));
    } catch (...) {
        // A value the encoder refuses (a text that is not UTF-8) is no layout.
        return std::nullopt;
    }
}

} // namespace velk::workspace
