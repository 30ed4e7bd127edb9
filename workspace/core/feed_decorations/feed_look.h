#pragma once

// One decoration look a member wears (an effect with up to three colours),
// as the service describes it. A plain immutable value; reading never fails.
// Header-only, like the wear that holds the looks (feed_wear.h), until the
// decorations have a library of their own.

#include "workspace/core/models/json.h"
#include "workspace/core/models/models.h"

#include <QRegularExpression>
#include <QString>
#include <QtGlobal>

#include <array>
#include <optional>
#include <string>

namespace velk::workspace {

struct FeedLook {
    // The colour a missing or unreadable colour takes, as 0xAARRGGBB.
    static constexpr quint32 fallbackColour = 0xFF5A5CF0;

    QString id;
    QString name;
    QString effect;
    QString text;
    std::array<quint32, 3> colours{fallbackColour, fallbackColour, fallbackColour};

    // None unless `value` is a map with a non-empty text `id`, a text
    // `effect` and a `colors` list; colours are "#rrggbb".
    static std::optional<FeedLook> of(const Json& value)
    {
        const Json& id = models::field(value, "id");
        const Json& effect = models::field(value, "effect");
        const Json& colours = models::field(value, "colors");
        if (!id.is_string() || id.get_ref<const std::string&>().empty() || !effect.is_string() || !colours.is_array())
            return std::nullopt;
        static const QRegularExpression hex(QRegularExpression::anchoredPattern(QStringLiteral("#[0-9a-fA-F]{6}")));
        FeedLook look;
        look.id = models::qText(id.get_ref<const std::string&>());
        look.effect = models::qText(effect.get_ref<const std::string&>());
        for (std::size_t i = 0; i < look.colours.size() && i < colours.size(); ++i) {
            if (!colours[i].is_string())
                continue;
            const QString text = models::qText(colours[i].get_ref<const std::string&>());
            if (hex.match(text).hasMatch())
                look.colours[i] = 0xFF000000u | text.mid(1).toUInt(nullptr, 16);
        }
        const Json& name = models::field(value, "name");
        if (name.is_string())
            look.name = models::qText(name.get_ref<const std::string&>());
        const Json& text = models::field(value, "text");
        if (text.is_string())
            look.text = models::qText(text.get_ref<const std::string&>());
        return look;
    }

    bool operator==(const FeedLook&) const = default;
};

} // namespace velk::workspace
