#pragma once

// The pieces of the desktop chat layer: the raised card of the panel and the
// windows, a floating chat window of one thread, and the bubble of a thread
// shown minimized.

// QPointer needs the whole types.
#include "workspace/core/chat/chat_thread.h"
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QToolButton;
class QVBoxLayout;

namespace velk::chat {
class ChatThread;
}

namespace velk::ui {

class ChatAvatar;
class ChatThreadView;

// A raised surface card with a hairline rim and 12-point corners; a docked
// card rounds only its top corners. Children go into `body()`.
class ChatCard final : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal radius = 12;
    // How high the card stands over the workspace: its shadow's reach.
    static constexpr qreal elevation = 6;
    explicit ChatCard(bool docked, QWidget* parent = nullptr);
    // The card's outline in `box`.
    static QPainterPath outline(const QRectF& box, bool docked);
    QVBoxLayout* body() const { return _body; }
    bool docked() const { return _docked; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool _docked;
    QVBoxLayout* _body;
};

// The shadows of what the chat layer shows, painted over the workspace just
// under the layer. A layer that takes clicks only on its cards cannot paint
// beside them, so this sibling does, and takes no click at all.
class ChatLayerShadows final : public QWidget {
    Q_OBJECT
public:
    struct Shape {
        QPainterPath path;
        qreal elevation = 0;
        qreal opacity = 0.35;
    };

    explicit ChatLayerShadows(QWidget* area);
    // The shapes in the area's coordinates; shadows are blurred again only
    // when they change.
    void setShapes(QList<Shape> shapes);
    const QList<Shape>& shapes() const { return _shapes; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Blurred {
        QImage image;
        QPointF origin;
    };
    QList<Shape> _shapes;
    QList<Blurred> _blurred;
    qreal _scale = 0;
};

// "chat-window-<key>": the thread's header with "Minimise" and "Close chat",
// a hairline and the thread's view, on a docked card.
class ChatWindow final : public QWidget {
    Q_OBJECT
public:
    explicit ChatWindow(chat::ChatThread& thread, QWidget* parent = nullptr);
    chat::ChatThread* thread() const { return _thread; }
    QToolButton* minimiseButton() const { return _minimise; }
    QToolButton* closeButton() const { return _close; }
    ChatThreadView* view() const { return _view; }

protected:
    // The actions' glyphs follow a theme applied above.
    void changeEvent(QEvent* event) override;

private:
    void paintActions();

    QPointer<chat::ChatThread> _thread;
    QToolButton* _minimise = nullptr;
    QToolButton* _close = nullptr;
    ChatThreadView* _view = nullptr;
};

// "chat-bubble-<key>": the thread's avatar with its unread count, a raised
// circle or, for a Chatroom topic, the topic's smooth square.
class ChatBubbleFace final : public QWidget {
    Q_OBJECT
public:
    // A member's or room's face stands raised; a topic's lies flat.
    static constexpr qreal elevation = 4;
    ChatBubbleFace(chat::ChatThread& thread, qreal size, std::function<void()> onTap, QWidget* parent = nullptr);
    // Shows the thread's state again (title, unread count).
    void refresh();
    ChatAvatar* avatar() const { return _avatar; }
    // The raised circle, none for a topic's face.
    bool raised() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPointer<chat::ChatThread> _thread;
    qreal _size;
    std::function<void()> _onTap;
    ChatAvatar* _avatar = nullptr;
};

// A minimized (or crowded-out) thread beside the windows: its face restores
// it as the newest window; under the pointer a small close control shows at
// the face's top-left corner.
class ChatBubble final : public QWidget {
    Q_OBJECT
public:
    static constexpr int faceSize = 42;
    // How far the close control stands out above and left of the face.
    static constexpr int closeOffset = 6;
    static constexpr int closeSide = 16;

    explicit ChatBubble(chat::ChatThread& thread, QWidget* parent = nullptr);
    chat::ChatThread* thread() const { return _thread; }
    ChatBubbleFace* face() const { return _face; }
    QToolButton* closeControl() const { return _closeControl; }
    bool hovered() const { return _hover; }
    void refresh();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setHover(bool hover);

    QPointer<chat::ChatThread> _thread;
    ChatBubbleFace* _face = nullptr;
    QToolButton* _closeControl = nullptr;
    bool _hover = false;
};

} // namespace velk::ui
