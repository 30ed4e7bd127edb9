/*
 * Looks a colour word up in a small fixed table with an exact, case-sensitive match; a linear scan
 * is enough for so few entries.
 */
#include "workspace/ui/chat/chat_avatar_color.h"

namespace velk::ui {

QColor chatAvatarColor(const QString& word)
{
    struct Entry {
        const char16_t* word;
        QRgb colour;
    };
    static constexpr Entry colours[] = {
        {u"blue", 0xFF2864ED},  {u"green", 0xFF1F9D63}, {u"purple", 0xFF7A5AF8}, {u"amber", 0xFFC77D0A},
        {u"red", 0xFFD64545},   {u"teal", 0xFF0E9AA7},  {u"pink", 0xFFD6409F},   {u"gray", 0xFF64748B},
    };
    for (const Entry& entry : colours) {
        if (word == QStringView(entry.word))
            return QColor::fromRgba(entry.colour);
    }
    // The fallback is the table's first entry, so blue has to stay first.
    return QColor::fromRgba(colours[0].colour);
}

} // namespace velk::ui
