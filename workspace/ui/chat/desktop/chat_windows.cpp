/*
 * Draws an open chat thread in two forms, a docked window with header and message view and a round
 * bubble with an avatar, and paints the soft shadows for shapes handed to a separate layer. Clicks
 * do not change these widgets directly: they go to the thread's controller as minimize or close
 * requests. The click handlers hold the thread through a guarded pointer, so a click after the
 * thread is gone does nothing. A bubble reads its title, avatar and unread count when built and
 * again on refresh(), so whoever owns it must call that after the thread changes. The shadow layer
 * keeps its blurred images between paints and drops them when its shapes or the painter's scale
 * change.
 */
#include "workspace/ui/chat/desktop/chat_windows.h"

#include "workspace/core/chat/chat_controller.h"
#include "workspace/core/chat/chat_thread.h"
#include "workspace/ui/chat/chat_components.h"
#include "workspace/ui/chat/thread/chat_thread_header.h"
#include "workspace/ui/chat/thread/chat_thread_view.h"
#include "workspace/ui/feature_icon/painted_shadow.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace velk::ui {

namespace {

constexpr int windowIconSide = 16;
constexpr int closeIconSide = 12;
constexpr int closeIconInset = 2;
constexpr int faceInset = 2;

// The ink is baked into the icon from the parent's theme here, so a later theme change needs a
// fresh icon; ChatWindow::paintActions() makes one for its two buttons.
QToolButton* windowAction(char32_t glyph, const QString& tip, const QString& key, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(key);
    button->setAutoRaise(true);
    button->setIcon(glyphIcon(glyph, themeOf(parent).muted()));
    button->setIconSize(QSize(windowIconSide, windowIconSide));
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// The line under a window's header, in the theme's outline-variant colour of
// the moment it is drawn.
class ChatWindowDivider final : public QWidget {
public:
    explicit ChatWindowDivider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), themeOf(this).scheme.outlineVariant); }
};

// Builds the avatar's look from the thread as it is now, including the unread count. Online is
// fixed to false, so a face never shows its peer as present.
ChatAvatar::Look faceLook(const chat::ChatThread& thread, qreal size)
{
    ChatAvatar::Look look;
    look.profile = thread.peer();
    look.room = thread.room().has_value();
    look.announce = thread.room() && thread.room()->announce();
    look.topic = thread.topic();
    look.online = false;
    // A topic is drawn 4 larger than asked: a size of 48 gives 52, which matches the extra 4 that
    // ChatBubbleFace adds to its own side.
    look.size = thread.topic() ? size + 4 : size;
    look.count = thread.controller().unreadOf(thread);
    return look;
}

} // namespace

// --- Card --------------------------------------------------------------------------

ChatCard::ChatCard(bool docked, QWidget* parent) : QWidget(parent), _docked(docked)
{
    // The docked card has no bottom margin because its outline leaves no rim along that edge.
    _body = new QVBoxLayout(this);
    // The rim stays visible around the content.
    _body->setContentsMargins(1, 1, 1, docked ? 0 : 1);
    _body->setSpacing(0);
}

// The docked path is left open at the bottom. Filling closes it implicitly, but stroking draws no
// line there, so only the left, top and right edges get a rim.
QPainterPath ChatCard::outline(const QRectF& box, bool docked)
{
    QPainterPath shape;
    if (docked) {
        // Square bottom corners: the window stands on the area's edge.
        shape.moveTo(box.left(), box.bottom() + 1);
        shape.lineTo(box.left(), box.top() + radius);
        // Angles run counter-clockwise from three o'clock, so starting at 180 and sweeping -90
        // goes clockwise from the left edge to the top; the second arc goes from the top to the
        // right edge in the same way.
        shape.arcTo(QRectF(box.left(), box.top(), 2 * radius, 2 * radius), 180, -90);
        shape.lineTo(box.right() - radius, box.top());
        shape.arcTo(QRectF(box.right() - 2 * radius, box.top(), 2 * radius, 2 * radius), 90, -90);
        shape.lineTo(box.right(), box.bottom() + 1);
    } else {
        shape.addRoundedRect(box, radius, radius);
    }
    return shape;
}

void ChatCard::paintEvent(QPaintEvent*)
{
    const VelkTheme& theme = themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the 1 wide pen on the outer pixels: a stroke at 0.5 covers 0 to
    // 1 exactly and stays sharp. The docked bottom is not inset, since no rim is drawn there.
    const QPainterPath shape = outline(QRectF(rect()).adjusted(0.5, 0.5, -0.5, _docked ? 0 : -0.5), _docked);
    painter.fillPath(shape, theme.scheme.surface);
    painter.setPen(QPen(theme.scheme.outlineVariant, 1));
    painter.drawPath(shape);
}

// --- Shadows -----------------------------------------------------------------------

ChatLayerShadows::ChatLayerShadows(QWidget* area) : QWidget(area)
{
    setObjectName(QStringLiteral("chat-layer-shadows"));
    // The layer is a child of the whole area, so without this it would take clicks meant for the
    // widgets it covers.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
}

void ChatLayerShadows::setShapes(QList<Shape> shapes)
{
    // Equal shapes in the same order return early, which keeps the blurred images and avoids a
    // repaint when a caller passes an unchanged layout again.
    const bool same = shapes.size() == _shapes.size()
        && std::equal(shapes.cbegin(), shapes.cend(), _shapes.cbegin(), [](const Shape& a, const Shape& b) {
               return a.path == b.path && a.elevation == b.elevation && a.opacity == b.opacity;
           });
    if (same)
        return;
    _shapes = std::move(shapes);
    // Paint compares only the number of images with the number of shapes, so a moved shape with
    // the count unchanged would keep its old shadow unless the cache is emptied here.
    _blurred.clear();
    // Painted only where a shadow falls: the workspace elsewhere never
    // repaints this widget.
    QRegion reach;
    for (const Shape& shape : _shapes) {
        // Room for the blur on each side, plus the downward shift. An elevation of 8 reserves 24
        // to the left, right and top and 32 below, while paintEvent blurs by 6 and shifts by 4.
        const qreal spread = 3 * shape.elevation;
        reach += shape.path.boundingRect().adjusted(-spread, -spread, spread, spread + shape.elevation).toAlignedRect();
    }
    // No shapes, or only empty ones, leave nothing to paint, so the layer hides and keeps its old
    // mask unused until the next shapes arrive.
    if (reach.isEmpty()) {
        hide();
        return;
    }
    setMask(reach);
    show();
    update();
}

void ChatLayerShadows::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const qreal scale = painterScale(painter);
    // Blurring is costly, so it runs only after setShapes() emptied the cache or when the scale
    // differs, as on a screen with another pixel ratio.
    if (scale != _scale || _blurred.size() != _shapes.size()) {
        _scale = scale;
        _blurred.clear();
        const QColor shadow = themeOf(this).scheme.shadow;
        for (const Shape& shape : _shapes) {
            // The light comes from above: the shadow falls a little below the
            // shape and spreads with its height.
            const BlurredShape blurred = blurredShape(shape.path.translated(0, shape.elevation / 2),
                                                      withAlpha(shadow, shape.opacity), shape.elevation * 0.75, scale);
            // One entry is added per shape even if its image is null. Skipping null ones would
            // keep the counts unequal and blur everything again on every paint; the drawing loop
            // leaves them out instead.
            _blurred.append({blurred.image, blurred.origin});
        }
    }
    for (const Blurred& blurred : std::as_const(_blurred)) {
        if (!blurred.image.isNull())
            painter.drawImage(blurred.origin, blurred.image);
    }
}

// --- Window ------------------------------------------------------------------------

ChatWindow::ChatWindow(chat::ChatThread& thread, QWidget* parent) : QWidget(parent), _thread(&thread)
{
    setObjectName(QStringLiteral("chat-window-") + thread.key());
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new ChatCard(true, this);
    outer->addWidget(card);

    _minimise = windowAction(icons::minus, QStringLiteral("Minimise"), QStringLiteral("chat-window-minimise"), card);
    _close = windowAction(icons::x, QStringLiteral("Close chat"), QStringLiteral("chat-window-close"), card);
    // The handlers capture this guarded pointer rather than the reference, because the thread may
    // be destroyed while the window still exists.
    const QPointer<chat::ChatThread> watched(&thread);
    connect(_minimise, &QToolButton::clicked, this, [watched] {
        if (watched)
            watched->controller().minimize(watched);
    });
    connect(_close, &QToolButton::clicked, this, [watched] {
        if (watched)
            watched->controller().close(watched);
    });
    card->body()->addWidget(new ChatThreadHeader(thread, {_minimise, _close}, card));
    auto* divider = new ChatWindowDivider(card);
    divider->setObjectName(QStringLiteral("chat-window-divider"));
    card->body()->addWidget(divider);
    _view = new ChatThreadView(thread, card);
    // The stretch of 1 gives the view all the spare height, so header and divider keep their own.
    card->body()->addWidget(_view, 1);
}

// The button icons are images with a fixed colour and do not follow a palette or style change by
// themselves, so they are made again here.
void ChatWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        paintActions();
}

void ChatWindow::paintActions()
{
    const QColor ink = themeOf(this).muted();
    _minimise->setIcon(glyphIcon(icons::minus, ink));
    _close->setIcon(glyphIcon(icons::x, ink));
}

// --- Bubble face -------------------------------------------------------------------

ChatBubbleFace::ChatBubbleFace(chat::ChatThread& thread, qreal size, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), _thread(&thread), _size(size), _onTap(std::move(onTap))
{
    setObjectName(QStringLiteral("chat-bubble-") + thread.key());
    setCursor(Qt::PointingHandCursor);
    // The side is fixed for the life of the face. With a size of 48, a topic gets 52 and its
    // avatar fills it; a member or room gets 48 with an avatar of 44, leaving a ring of 2 for the
    // surface circle.
    const int side = int(size) + (thread.topic() ? 4 : 0);
    setFixedSize(side, side);
    _avatar = new ChatAvatar(&thread.controller().store(), faceLook(thread, thread.topic() ? size : size - 2 * faceInset), this);
    // Lets mouse events reach the face, whose release handler decides what counts as a tap.
    _avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The avatar grows up and right for its badge: keep the avatar itself centred.
    const int inset = thread.topic() ? 0 : faceInset;
    // Subtracting the avatar's offset within its own widget puts the picture, not the badge, at
    // the inset. If the picture starts at (0, 6) and the inset is 2, the widget moves to (2, -4).
    _avatar->move(QPoint(inset, inset) - _avatar->avatarRect().topLeft());
}

// Places the avatar again as well as redrawing it, because a badge that appears or goes can shift
// the picture inside the avatar widget.
void ChatBubbleFace::refresh()
{
    if (!_thread)
        return;
    _avatar->setLook(faceLook(*_thread, _thread->topic() ? _size : _size - 2 * faceInset));
    const int inset = _thread->topic() ? 0 : faceInset;
    _avatar->move(QPoint(inset, inset) - _avatar->avatarRect().topLeft());
}

// Also false once the thread is gone, so the surface circle is then no longer painted.
bool ChatBubbleFace::raised() const { return _thread && !_thread->topic(); }

void ChatBubbleFace::paintEvent(QPaintEvent*)
{
    // A topic's face is its icon alone; a member's or room's sits on a
    // raised surface circle, whose shadow the layer's shadows paint.
    if (!raised())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(themeOf(this).scheme.surface);
    painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

void ChatBubbleFace::mouseReleaseEvent(QMouseEvent* event)
{
    // Compares squared distances, so no root is needed. For a face 48 wide the limit is 576: a
    // release at (10, 10) from the centre gives 200 and counts, one at (20, 20) gives 800 and goes
    // to the base class.
    const QPointF centre = QRectF(rect()).center();
    const QPointF offset = event->position() - centre;
    // The tap area is the face's own round shape.
    if (event->button() == Qt::LeftButton && offset.x() * offset.x() + offset.y() * offset.y() <= width() * width() / 4.0) {
        if (_onTap)
            _onTap();
        // Returning without the base class keeps the event accepted, so the parent does not
        // receive the same release.
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

// --- Bubble ------------------------------------------------------------------------

ChatBubble::ChatBubble(chat::ChatThread& thread, QWidget* parent) : QWidget(parent), _thread(&thread)
{
    setAttribute(Qt::WA_Hover);
    const QPointer<chat::ChatThread> watched(&thread);
    // A tap makes the same controller call as the window's Minimise button, but with false.
    _face = new ChatBubbleFace(thread, faceSize, [watched] {
        if (watched)
            watched->controller().minimize(watched, false);
    }, this);
    // The face is shifted down and right so that the close control at (0, 0) overhangs its top
    // left corner. The bubble's size covers both, which keeps the pointer inside, and the control
    // visible, on the way from one to the other.
    _face->move(closeOffset, closeOffset);
    _face->setToolTip(thread.title());
    setFixedSize(_face->width() + closeOffset, _face->height() + closeOffset);

    _closeControl = new QToolButton(this);
    _closeControl->setObjectName(QStringLiteral("chat-bubble-close"));
    _closeControl->setFixedSize(closeSide, closeSide);
    _closeControl->setIcon(glyphIcon(icons::x, themeOf(this).ink()));
    _closeControl->setIconSize(QSize(closeIconSide, closeIconSide));
    _closeControl->setToolTip(QStringLiteral("Close chat"));
    _closeControl->setAccessibleName(QStringLiteral("Close chat"));
    _closeControl->setCursor(Qt::PointingHandCursor);
    const VelkTheme& theme = themeOf(this);
    // A radius of half the side makes the button round. The padding is one less than the inset
    // because the 1px border already takes up the first pixel: 1 + 1 gives the inset of 2.
    _closeControl->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: 1px solid %2; border-radius: %3px; padding: %4px; }")
                                     .arg(theme.scheme.surface.name(), theme.scheme.outlineVariant.name())
                                     .arg(closeSide / 2)
                                     .arg(closeIconInset - 1));
    _closeControl->move(0, 0);
    _closeControl->hide();
    connect(_closeControl, &QToolButton::clicked, this, [watched] {
        if (watched)
            watched->controller().close(watched);
    });
}

// Does nothing once the thread is gone, leaving the last face and tooltip in place.
void ChatBubble::refresh()
{
    if (!_thread)
        return;
    _face->refresh();
    _face->setToolTip(_thread->title());
}

void ChatBubble::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    setHover(true);
}

void ChatBubble::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    setHover(false);
}

void ChatBubble::setHover(bool hover)
{
    // The close control shows only while the pointer is over the bubble, and is raised each time
    // so that the face it overlaps cannot cover it.
    _hover = hover;
    _closeControl->setVisible(hover);
    if (hover)
        _closeControl->raise();
}

} // namespace velk::ui

#include "moc_chat_windows.cpp"
