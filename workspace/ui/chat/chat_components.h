#pragma once

// The small views every chat screen shares, and that the account overview,
// the shell's menu and the desktop header show too: a member's, room's or
// topic's avatar, the red unread badge, the team mark, the inbox time label
// and the dialog that explains the member's own chat identity.

#include "workspace/core/chat/chat_records.h"
#include "workspace/ui/chat/chat_topic_icon.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

namespace velk::platform {
class Clock;
}

namespace velk::workspace {
class VelkStore;
}

namespace velk::chat {
class ChatController;
}

namespace velk::ui {


// The red unread pill: at least 18 × 18, the count in white, "99+" from 100.
class ChatCount final : public QWidget {
    Q_OBJECT
public:
    explicit ChatCount(qint64 count, QWidget* parent = nullptr);

    static QString label(qint64 count);
    QString text() const { return _text; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _text;
};

// The green presence dot's colour and the room look's accent.
inline constexpr QRgb chatOnlineGreen = 0xFF1F9D63;
inline constexpr QRgb chatRoomPurple = 0xFF7A5AF8;

// The avatar of a member, a room or a topic, `size` across. With a count the
// widget grows up and to the right so that the badge, standing 4 above and 4
// right of the avatar's corner, is never clipped; `avatarRect` is where the
// avatar itself lies.
class ChatAvatar final : public QWidget {
    Q_OBJECT
public:
    struct Look {
        std::optional<chat::ChatProfile> profile;
        bool room = false;
        bool announce = false;
        bool online = false;
        std::optional<chat::ChatTopic> topic;
        qreal size = 36;
        qint64 count = 0;
    };

    // `store` gives the service origin and the picture loader; without one no
    // photo is fetched.
    ChatAvatar(workspace::VelkStore* store, Look look, QWidget* parent = nullptr);

    const Look& look() const { return _look; }
    // A new look; a photo shown so far stays until the new one has loaded.
    void setLook(Look look);
    QRect avatarRect() const { return _avatar; }
    // The accent of the circle: purple for rooms, else the profile's colour word.
    QColor accent() const;
    // "?" without a profile.
    QString initials() const;
    // The photo being painted now, none while the initials show.
    bool showsPhoto() const;
    ChatTopicIcon* topicIcon() const { return _topicIcon; }
    ChatCount* badge() const { return _badge; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void requestPhoto();
    std::optional<QImage> photoToPaint() const;

    QPointer<workspace::VelkStore> _store;
    Look _look;
    QRect _avatar;
    // The identity of the picture asked for, and of the last one painted,
    // which stays on screen while the next one loads.
    QString _photo;
    QString _previousPhoto;
    QPointer<ChatTopicIcon> _topicIcon;
    QPointer<ChatCount> _badge;
};

// The time label of inbox and topic rows: "h:mm AM" for a time on today's
// local calendar day, else "MMM d", in United States English whatever the
// system's locale.
QString chatListTime(const platform::Clock& clock, qint64 millis);

// The text cut to `limit` UTF-16 units, never between the two halves of a
// surrogate pair: what the chat's text fields keep of longer input.
QString chatCutText(const QString& text, int limit);

// "You in chat": the member's own avatar and name once the controller knows
// them, and why they cannot be changed here. Completes when it closes ("Got
// it", Escape or a click outside it).
QCoro::Task<void> showChatProfileDialog(QWidget* context, chat::ChatController& controller);

} // namespace velk::ui
