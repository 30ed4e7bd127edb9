#pragma once

// Small readers and colours that the three ticket screens share.

#include "workspace/core/models/json.h"
#include "workspace/core/models/models.h"
#include "workspace/core/models/number_input.h"
#include "workspace/core/trading_quotes/trading_merge.h"

#include <QColor>
#include <QString>

#include <cmath>
#include <optional>

namespace velk::ui::ticket_view {

inline const QColor buyGreen{0xFF087D74 & 0xFFFFFF};
inline const QColor sellRed{0xFFC3465B & 0xFFFFFF};
inline const QColor violet{0xFF8157C8 & 0xFFFFFF};
inline const QColor blue{0xFF2864ED & 0xFFFFFF};

// The shown value of a field: a non-empty text, a finite number's text, else "—".
inline QString shown(const Json& value, std::string_view key)
{
    return models::textValue(value, key);
}

// A JSON value at a dotted path of maps ("input.position.ticket").
inline const Json& at(const Json& value, std::initializer_list<std::string_view> path)
{
    const Json* current = &value;
    for (std::string_view key : path) {
        current = &models::field(*current, key);
    }
    return *current;
}

// A typed text read as a finite number.
inline std::optional<double> finiteText(const QString& text)
{
    const std::optional<double> value = models::readDecimal(QStringView(text).trimmed());
    if (!value || !std::isfinite(*value)) {
        return std::nullopt;
    }
    return value;
}

// The shared value under `key` of a snapshot: the same pointer for as long
// as merges leave that key alone. None when the key is absent.
inline trading::TradingSnapshot::Value snapshotValue(const trading::TradingSnapshot& shot, std::string_view key)
{
    for (const trading::TradingSnapshot::Entry& entry : shot.entries()) {
        if (entry.key == key) {
            return entry.value;
        }
    }
    return nullptr;
}

inline bool blank(const QString& text)
{
    return text.trimmed().isEmpty();
}

} // namespace velk::ui::ticket_view
