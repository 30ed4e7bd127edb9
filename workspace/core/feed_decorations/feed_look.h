#pragma once

// One decoration look a member wears (an effect with up to three colours),
// as the service describes it, and the three kinds of decoration with the
// effects each allows. Plain immutable values; reading never fails.
// Header-only, like the wear that holds the looks (feed_wear.h), until the
// decorations have a library of their own.

#include "workspace/core/models/json.h"
#include "workspace/core/models/models.h"

#include <QHash>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <array>
#include <optional>
#include <string>

namespace velk::workspace {

// Frames go around pictures, tags beside names, skins around post cards.
enum class FeedDecorKind { frame, tag, skin };

// "frame", "tag" or "skin".
inline QString feedDecorKey(FeedDecorKind kind)
{
    switch (kind) {
    case FeedDecorKind::frame:
        return QStringLiteral("frame");
    case FeedDecorKind::tag:
        return QStringLiteral("tag");
    case FeedDecorKind::skin:
        break;
    }
    return QStringLiteral("skin");
}

// The effects a kind draws, its default first.
inline const QStringList& feedDecorEffects(FeedDecorKind kind)
{
    static const QStringList frame{QStringLiteral("ring"),    QStringLiteral("flame"),   QStringLiteral("shimmer"),
                                   QStringLiteral("frost"),   QStringLiteral("candles"), QStringLiteral("ticker"),
                                   QStringLiteral("pulse"),   QStringLiteral("bolt"),    QStringLiteral("scope")};
    static const QStringList tag{QStringLiteral("plain"), QStringLiteral("glow"), QStringLiteral("flame"),
                                 QStringLiteral("shine"), QStringLiteral("glitch")};
    static const QStringList skin{QStringLiteral("ice"), QStringLiteral("ember"), QStringLiteral("foil"),
                                  QStringLiteral("neon")};
    switch (kind) {
    case FeedDecorKind::frame:
        return frame;
    case FeedDecorKind::tag:
        return tag;
    case FeedDecorKind::skin:
        break;
    }
    return skin;
}

inline size_t qHash(FeedDecorKind kind, size_t seed = 0)
{
    return ::qHash(int(kind), seed);
}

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

    // The map `of` reads back: colours as lower-case "#rrggbb".
    Json toJson() const
    {
        Json colourList = Json::array();
        for (const quint32 colour : colours)
            colourList.push_back(QStringLiteral("#%1").arg(colour & 0xFFFFFFu, 6, 16, QLatin1Char('0')).toStdString());
        Json map = Json::object();
        map["id"] = id.toStdString();
        map["name"] = name.toStdString();
        map["effect"] = effect.toStdString();
        map["colors"] = std::move(colourList);
        map["text"] = text.toStdString();
        return map;
    }

    // The effect this look draws as a kind: its own when the kind allows
    // it, else the kind's default.
    QString effectAs(FeedDecorKind kind) const
    {
        const QStringList& allowed = feedDecorEffects(kind);
        return allowed.contains(effect) ? effect : allowed.front();
    }

    // Whether the look animates as a kind (every effect but "ring" and "plain").
    bool movesAs(FeedDecorKind kind) const
    {
        const QString drawn = effectAs(kind);
        return drawn != QLatin1String("ring") && drawn != QLatin1String("plain");
    }

    bool operator==(const FeedLook&) const = default;
};

inline size_t qHash(const FeedLook& look, size_t seed = 0)
{
    size_t colours = 0;
    for (const quint32 colour : look.colours)
        colours = ::qHash(colour, colours * 31 + 17);
    return qHashMulti(seed, look.id, look.name, look.effect, look.text, colours);
}

} // namespace velk::workspace
