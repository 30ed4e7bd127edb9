#pragma once

// The colour of a member's avatar circle, from the colour word the member
// chose. The feed and the chat both paint avatars with it.

#include <QColor>
#include <QString>

namespace velk::ui {

// Blue, green, purple, amber, red, teal, pink and gray for those exact
// words; blue for any other word.
QColor chatAvatarColor(const QString& word);

} // namespace velk::ui
