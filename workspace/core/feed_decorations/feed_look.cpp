/*
 * Builds a FeedLook from the service's map: the id, the effect and the colour list decide whether
 * there is a look at all, while an unusable colour, name or text only leaves that member at its
 * default.
 */
#include "workspace/core/feed_decorations/feed_look.h"

#include "workspace/core/models/models.h"

#include <QRegularExpression>

namespace velk::workspace {

std::optional<FeedLook> FeedLook::of(const Json& value)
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
    // Entries keep their positions and a skipped one is not filled by the next: a list of
    // "#102030" and 7 gives 0xFF102030 and then the fallback twice. Entries after the third are
    // ignored.
    for (std::size_t i = 0; i < look.colours.size() && i < colours.size(); ++i) {
        if (!colours[i].is_string())
            continue;
        const QString text = models::qText(colours[i].get_ref<const std::string&>());
        // The match guarantees six hex digits after the "#", so the conversion cannot fail; the OR
        // adds full alpha.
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

std::optional<FeedWear> FeedWear::of(const Json& value)
{
    if (!value.is_object())
        return std::nullopt;
    return FeedWear{};
}

} // namespace velk::workspace
