/*
 * Lays the open chat threads out over a content area as windows, bubbles and an inbox panel, all
 * taken from the controller's state. follow() finds the controller of the scope above and connects
 * its signals to layOut(), which reads the threads and the panel flag afresh and creates, moves or
 * retires widgets to match. Closing the panel goes the same way round: it sets the controller's
 * flag, and the flag's signal brings about the layout. A layout pass ends in updateMask(), which
 * cuts the layer down to what it shows and hands the shadows to a sibling widget beneath it.
 */
#include "workspace/ui/chat/desktop/chat_desktop_layer.h"

#include "workspace/core/chat/chat_controller.h"
#include "workspace/core/chat/chat_records.h"
#include "workspace/core/chat/chat_thread.h"
#include "workspace/core/sounds/velk_sounds.h"
#include "workspace/ui/chat/chat_list_view.h"
#include "workspace/ui/chat/chat_scope.h"
#include "workspace/ui/chat/desktop/chat_windows.h"

#include <QApplication>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainterPath>
#include <QRegion>
#include <QShortcut>

#include <algorithm>

namespace velk::ui {

namespace {

// The spares bound the heights: with windowSpare, an area 400 high gives a window of 400 - 16 =
// 384, and one 600 high gives the full 452.
constexpr int reservedWidth = 76;
constexpr int panelTop = 6;
constexpr int panelRight = 8;
constexpr int panelSpare = 14;
constexpr int windowSpare = 16;
constexpr int bubbleRight = 8;
constexpr int bubbleBottom = 10;
constexpr int bubbleSpace = 8;

} // namespace

ChatDesktopLayer::ChatDesktopLayer(QWidget* area, workspace::VelkSounds* sounds)
    : QWidget(area), _sounds(sounds ? sounds : &workspace::processVelkSounds())
{
    setObjectName(QStringLiteral("chat-desktop-layer"));
    // The area's own background shows through everywhere but the cards.
    setAttribute(Qt::WA_NoSystemBackground);
    if (area) {
        area->installEventFilter(this);
        setGeometry(area->rect());
        _shadows = new ChatLayerShadows(area);
        _shadows->setGeometry(area->rect());
    }
    hide();
    follow();
}

ChatDesktopLayer::~ChatDesktopLayer()
{
    // Cut before the members go, so that no signal reaches layOut() during the teardown.
    disconnect(_changed);
    disconnect(_panelChanged);
    // The shadows are a child of the area, not of this layer, so they do not go with it. The
    // pointer is null if the area has already deleted them.
    delete _shadows.data();
}

int ChatDesktopLayer::slotsFor(int width)
{
    // A negative quotient still rounds down to no slot, then up to one.
    const int room = width - reservedWidth;
    // Width 748 gives (748 - 76) / 336 = 2 slots and 1084 gives 3; width 300 gives 0, which the
    // clamp raises to 1.
    const int slots = room < 0 ? 0 : room / slotWidth;
    return std::clamp(slots, 1, 3);
}

ChatCard* ChatDesktopLayer::panel() const { return _panel; }

QList<ChatWindow*> ChatDesktopLayer::windows() const
{
    QList<ChatWindow*> shown;
    for (const QPointer<ChatWindow>& window : _windowOrder) {
        if (window)
            shown.append(window);
    }
    return shown;
}

QList<ChatBubble*> ChatDesktopLayer::bubbles() const
{
    QList<ChatBubble*> shown;
    for (const QPointer<ChatBubble>& bubble : _bubbleOrder) {
        if (bubble)
            shown.append(bubble);
    }
    return shown;
}

void ChatDesktopLayer::announce(chat::ChatController* controller, const chat::ChatInboxItem& item,
                                workspace::VelkSounds* sounds)
{
    // The hooks hold the controller weakly, so it can arrive here as null.
    if (!controller || controller->disposed())
        return;
    controller->peek(item, item.direct());
    if (sounds)
        sounds->playVelkSound(workspace::VelkSound::message);
}

bool ChatDesktopLayer::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::ParentChange)
        follow();
    return handled;
}

void ChatDesktopLayer::follow()
{
    chat::ChatController* controller = ChatScope::read(parent());
    // Repeated calls from shows and parent changes end here while the scope is the same. So does
    // the constructor's call when there is no controller, which leaves the layer hidden.
    if (controller == _controller)
        return;
    disconnect(_changed);
    disconnect(_panelChanged);
    _controller = controller;
    if (controller) {
        _changed = connect(controller, &chat::ChatController::changed, this, &ChatDesktopLayer::layOut);
        _panelChanged = connect(&controller->panelOpen(), &chat::ChatFlag::changed, this, &ChatDesktopLayer::layOut);
        // The hooks outlive this layer: they hold the controller and the
        // sounds weakly and nothing of the widget.
        const QPointer<chat::ChatController> held(controller);
        const QPointer<workspace::VelkSounds> sounds(_sounds);
        controller->onDirectMessage = [held, sounds](const chat::ChatInboxItem& item, const chat::ChatMessage&) {
            announce(held, item, sounds);
        };
        controller->onRoomMessage = [held, sounds](const chat::ChatInboxItem& item) { announce(held, item, sounds); };
    }
    layOut();
}

bool ChatDesktopLayer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parent()) {
        if (event->type() == QEvent::Resize) {
            // The layer keeps the area's origin and size; updateMask() relies on this when it uses
            // child positions as area coordinates.
            setGeometry(parentWidget()->rect());
            if (_shadows)
                _shadows->setGeometry(parentWidget()->rect());
            layOut();
        } else if (event->type() == QEvent::Show) {
            // The scope above may have come with the area's new place.
            follow();
        } else if (event->type() == QEvent::ChildAdded && isVisible()) {
            // A child added later lies above its siblings, so the layer goes back to the top and
            // takes its shadows with it.
            raise();
            if (_shadows)
                _shadows->stackUnder(this);
        }
        return false;
    }
    // While the panel is open, a press in the area outside what the layer
    // shows closes the panel and still goes to the widget it was meant for.
    if (_panel && event->type() == QEvent::MouseButtonPress) {
        auto* widget = qobject_cast<QWidget*>(watched);
        auto* press = static_cast<QMouseEvent*>(event);
        // Menus and dialogs are windows of their own, so a press in one leaves the panel open.
        // insideShown() does the same for presses on the panel, a chat window or a bubble.
        if (widget && widget->window() == window() && !insideShown(widget)
            && rect().contains(mapFromGlobal(press->globalPosition().toPoint())))
            closePanel();
    }
    return false;
}

bool ChatDesktopLayer::insideShown(const QWidget* widget) const
{
    // Climbs the parents until it meets the layer. A descendant of the layer is inside; the layer
    // itself is not, nor is a widget whose chain never reaches it.
    for (const QWidget* at = widget; at; at = at->parentWidget()) {
        if (at == this)
            return at != widget;
    }
    return false;
}

void ChatDesktopLayer::closePanel()
{
    // Nothing is hidden here: the flag's change runs layOut(), whose showPanel() call takes the
    // panel down.
    if (_controller)
        _controller->panelOpen().set(false);
}

void ChatDesktopLayer::showPanel(bool open)
{
    // The pointer doubles as the open state, so repeated layouts neither rebuild an open panel nor
    // install the application filter again.
    if (open == bool(_panel))
        return;
    if (!open) {
        qApp->removeEventFilter(this);
        // May be running inside the panel's own click.
        _panel->hide();
        _panel->deleteLater();
        // Cleared at once, so the rest of this layout treats the panel as closed while the old
        // object still waits for its deletion.
        _panel = nullptr;
        return;
    }
    _panel = new ChatCard(false, this);
    _panel->setObjectName(QStringLiteral("chat-panel"));
    const QPointer<ChatDesktopLayer> self(this);
    _panel->body()->addWidget(new ChatListView(*_controller, [self](chat::ChatThread*) {
        if (self)
            self->closePanel();
    }, _panel));
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), _panel);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &ChatDesktopLayer::closePanel);
    // The presses that close the panel go to widgets outside this layer, so the filter sits on the
    // application, and just for as long as the panel is open.
    qApp->installEventFilter(this);
    _panel->show();
}

void ChatDesktopLayer::layOut()
{
    // Should anything in the pass emit a change, the nested call ends here instead of working on
    // half-filled maps.
    if (_layingOut)
        return;
    _layingOut = true;
    // When this is false both thread lists stay empty, and the same pass then takes down whatever
    // was shown.
    const bool on = _controller && !_controller->disposed() && _controller->enabled();
    const int w = width();
    const int h = height();

    QList<chat::ChatThread*> windowThreads;
    QList<chat::ChatThread*> bubbleThreads;
    if (on) {
        const int slots = slotsFor(w);
        // Set before the threads are read, so that any change it makes to them already counts in
        // this pass.
        _controller->setExpandedLimit(slots);
        for (chat::ChatThread* thread : _controller->threads()) {
            if (!thread->minimized())
                windowThreads.append(thread);
        }
        // The front of the list gives way first. With two slots and A, B, C not minimized, B and C
        // get windows and A joins the bubbles below, although it is not minimized.
        while (windowThreads.size() > slots)
            windowThreads.removeFirst();
        for (chat::ChatThread* thread : _controller->threads()) {
            if (!windowThreads.contains(thread))
                bubbleThreads.append(thread);
        }
    }
    showPanel(on && _controller->panelOpen().value());

    // Windows: kept by key, so that a thread's view lives on through layouts.
    QHash<QString, QPointer<ChatWindow>> windows;
    _windowOrder.clear();
    const int windowHeight = std::min(h - windowSpare, tallestWindow);
    const int n = int(windowThreads.size());
    for (int i = 0; i < n; ++i) {
        chat::ChatThread* thread = windowThreads.at(i);
        const QString key = thread->key();
        // Taking the entry out leaves in _windows just those without a place in this layout, which
        // the loop further down retires.
        QPointer<ChatWindow> window = _windows.take(key);
        if (!window || window->thread() != thread)
            window = new ChatWindow(*thread, this);
        // Counted from the right edge. Two windows in a width of 1000 stand at x = 1000 - 396 -
        // 328 = 276 and 1000 - 60 - 328 = 612, which leaves a gap of 8 between them.
        const int right = (n - i - 1) * slotWidth + bubbleLane;
        window->setGeometry(w - right - windowWidth, h - windowHeight, windowWidth, windowHeight);
        window->show();
        window->raise();
        windows.insert(key, window);
        _windowOrder.append(window);
    }
    for (const QPointer<ChatWindow>& gone : std::as_const(_windows)) {
        if (gone) {
            gone->hide();
            gone->deleteLater();
        }
    }
    _windows = windows;

    // Bubbles: newest first from the top, the oldest left out past six.
    QList<chat::ChatThread*> shownBubbles;
    for (auto it = bubbleThreads.crbegin(); it != bubbleThreads.crend() && shownBubbles.size() < mostBubbles; ++it)
        shownBubbles.append(*it);
    QHash<QString, QPointer<ChatBubble>> bubbles;
    _bubbleOrder.clear();
    int bottom = h - bubbleBottom;
    // Placed from the bottom up, so the column rests on the lower edge however few bubbles there
    // are. With faces 48 high in an area 600 high, the lowest ends at 590 and the next at 590 - 48
    // - 8 = 534. Prepending turns the order back to newest first.
    for (auto it = shownBubbles.crbegin(); it != shownBubbles.crend(); ++it) {
        chat::ChatThread* thread = *it;
        const QString key = thread->key();
        QPointer<ChatBubble> bubble = _bubbles.take(key);
        if (!bubble || bubble->thread() != thread)
            bubble = new ChatBubble(*thread, this);
        else
            bubble->refresh();
        const QSize face = bubble->face()->size();
        // closeOffset comes off both coordinates because the position is the bubble's corner,
        // while the spacing is reckoned for the face inside it.
        bubble->move(w - bubbleRight - face.width() - ChatBubble::closeOffset,
                     bottom - face.height() - ChatBubble::closeOffset);
        bubble->show();
        bubble->raise();
        bottom -= face.height() + bubbleSpace;
        bubbles.insert(key, bubble);
        _bubbleOrder.prepend(bubble);
    }
    for (const QPointer<ChatBubble>& gone : std::as_const(_bubbles)) {
        if (gone) {
            gone->hide();
            gone->deleteLater();
        }
    }
    _bubbles = bubbles;

    if (_panel) {
        _panel->setGeometry(w - panelRight - panelWidth, panelTop, panelWidth, std::min(h - panelSpare, tallestPanel));
        // The member opened the inbox to see it: over the windows while it is
        // open, under the bubbles, which keep their lane at the right.
        _panel->raise();
        for (const QPointer<ChatBubble>& bubble : std::as_const(_bubbleOrder)) {
            if (bubble)
                bubble->raise();
        }
    }
    updateMask();
    _layingOut = false;
}

void ChatDesktopLayer::updateMask()
{
    QRegion shown;
    QList<ChatLayerShadows::Shape> shadows;
    // In the area's coordinates, which the layer shares.
    const auto card = [&shadows](const QRect& box, bool docked) {
        shadows.append({ChatCard::outline(QRectF(box), docked), ChatCard::elevation, 0.35});
    };
    if (_panel) {
        shown += _panel->geometry();
        card(_panel->geometry(), false);
    }
    for (ChatWindow* window : windows()) {
        shown += window->geometry();
        card(window->geometry(), true);
    }
    for (ChatBubble* bubble : bubbles()) {
        shown += bubble->geometry();
        if (bubble->face()->raised()) {
            QPainterPath circle;
            // The face's geometry is relative to its bubble, so the bubble's position is added to
            // reach the area's coordinates.
            circle.addEllipse(QRectF(bubble->face()->geometry().translated(bubble->pos())));
            shadows.append({circle, ChatBubbleFace::elevation, 0.3});
        }
    }
    // Done before the empty case returns: the shadows are a sibling and do not hide with the
    // layer, so old shapes would stay on screen.
    if (_shadows)
        _shadows->setShapes(std::move(shadows));
    if (shown.isEmpty()) {
        // Nothing to show: out of the way of every click.
        hide();
        return;
    }
    // Qt treats an empty region as no mask at all, which would let the layer take clicks
    // everywhere; the empty case has therefore returned above.
    setMask(shown);
    show();
    raise();
    if (_shadows)
        _shadows->stackUnder(this);
}

} // namespace velk::ui

#include "moc_chat_desktop_layer.cpp"
