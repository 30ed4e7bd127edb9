#pragma once

// The desktop's chat over the workspace content: the chat panel with the
// inbox, up to three windows of open threads along the bottom and a column of
// bubbles for the other open threads. It lies over the whole content area but
// takes clicks only on what it shows, so the workspace beneath stays usable.

// QPointer needs the whole types.
#include "workspace/core/chat/chat_controller.h"
#include "workspace/core/sounds/velk_sounds.h"
#include "workspace/ui/chat/desktop/chat_windows.h"
#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

class QShortcut;

namespace velk::workspace {
class VelkSounds;
}

namespace velk::chat {
class ChatController;
struct ChatInboxItem;
} // namespace velk::chat

namespace velk::ui {

class ChatBubble;
class ChatCard;
class ChatLayerShadows;
class ChatListView;
class ChatWindow;

class ChatDesktopLayer final : public QWidget {
    Q_OBJECT
public:
    static constexpr int slotWidth = 336;
    static constexpr int windowWidth = 328;
    static constexpr int tallestWindow = 452;
    // The lane at the right kept free for the bubbles.
    static constexpr int bubbleLane = 60;
    static constexpr int panelWidth = 344;
    static constexpr int tallestPanel = 540;
    static constexpr int mostBubbles = 6;

    // Covers `area` (its parent) and follows the chat scope above it.
    // `sounds` plays the message sound; none: the process's.
    explicit ChatDesktopLayer(QWidget* area, workspace::VelkSounds* sounds = nullptr);
    ~ChatDesktopLayer() override;

    chat::ChatController* controller() const { return _controller; }
    // Windows fitting an area `width` wide: 1 to 3.
    static int slotsFor(int width);

    ChatCard* panel() const;
    // The shadows under the panel, the windows and the bubbles.
    ChatLayerShadows* shadows() const { return _shadows; }
    // Oldest first, as they stand from left to right.
    QList<ChatWindow*> windows() const;
    // Newest first, as they stand from the top.
    QList<ChatBubble*> bubbles() const;

    // What new activity that wants attention does: the conversation shows as
    // a bubble (a direct one loads at once) and the message sound plays.
    static void announce(chat::ChatController* controller, const chat::ChatInboxItem& item, workspace::VelkSounds* sounds);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();
    void layOut();
    void showPanel(bool open);
    void closePanel();
    void updateMask();
    bool insideShown(const QWidget* widget) const;

    QPointer<chat::ChatController> _controller;
    QPointer<workspace::VelkSounds> _sounds;
    QMetaObject::Connection _changed;
    QMetaObject::Connection _panelChanged;
    QPointer<ChatCard> _panel;
    // A sibling under the layer, in the same area.
    QPointer<ChatLayerShadows> _shadows;
    QHash<QString, QPointer<ChatWindow>> _windows;
    QHash<QString, QPointer<ChatBubble>> _bubbles;
    QList<QPointer<ChatWindow>> _windowOrder;
    QList<QPointer<ChatBubble>> _bubbleOrder;
    bool _layingOut = false;
};

} // namespace velk::ui
