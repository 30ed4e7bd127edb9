#include "workspace/ui/theme/focus_mark.h"

#include "workspace/ui/theme/theme.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QSet>
#include <QWidget>

namespace velk::ui {

namespace {

class FocusRing final : public QWidget {
public:
    explicit FocusRing(QWidget* window) : QWidget(window)
    {
        setObjectName(QStringLiteral("velk-focus-ring"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

    // The ring's outer box and the part of it that may show, both in the
    // coordinates of the ring's parent, around `target`, whose theme colours it.
    void setShape(const QRect& box, const QRect& visible, QWidget* target)
    {
        _visible = visible.translated(-box.topLeft());
        _target = target;
        setGeometry(box);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setClipRect(_visible);
        const qreal half = FocusMark::width / 2.0;
        // Read at each paint: a theme switch repaints the window in its new colours.
        painter.setPen(QPen(themeOf(_target ? _target.data() : parentWidget()).scheme.primary, FocusMark::width));
        painter.setBrush(Qt::NoBrush);
        const qreal radius = std::min<qreal>(8, std::min(width(), height()) / 2.0);
        painter.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), radius, radius);
    }

private:
    QRect _visible;
    QPointer<QWidget> _target;
};

bool isPopup(const QWidget* window) { return (window->windowFlags() & Qt::WindowType_Mask) == Qt::Popup; }

const QString tabPartsKey = QStringLiteral("velk-tab-parts");

class TabParts final : public QObject {
public:
    explicit TabParts(QWidget* container) : QObject(container) { setObjectName(tabPartsKey); }
    QList<QPointer<QWidget>> parts;
};

TabParts* tabPartsOf(const QWidget* container)
{
    return container->findChild<TabParts*>(tabPartsKey, Qt::FindDirectChildrenOnly);
}

// The controls of `items` (in Tab order) inside `container`, laid by the
// parts it and the containers below it named.
QList<QWidget*> arrangedWithin(const QWidget* container, const QList<QWidget*>& items,
                               const QSet<const QWidget*>& owners)
{
    QList<QWidget*> out;
    QSet<QWidget*> placed;
    if (const TabParts* named = tabPartsOf(container)) {
        for (const QPointer<QWidget>& part : named->parts) {
            if (!part)
                continue;
            QList<QWidget*> inside;
            for (QWidget* item : items) {
                if (!placed.contains(item) && (item == part || part->isAncestorOf(item)))
                    inside.append(item);
            }
            for (QWidget* item : arrangedWithin(part, inside, owners)) {
                out.append(item);
                placed.insert(item);
            }
        }
    }
    // The rest in Tab order, except that the controls of a container below
    // that named its own parts go together, where its first one was.
    QSet<const QWidget*> done;
    for (QWidget* item : items) {
        if (placed.contains(item))
            continue;
        const QWidget* nested = nullptr;
        // A part that is itself a control has nothing below it to read first.
        for (const QWidget* w = item == container ? nullptr : item->parentWidget(); w && w != container;
             w = w->parentWidget()) {
            if (owners.contains(w))
                nested = w;
        }
        if (!nested) {
            out.append(item);
            placed.insert(item);
            continue;
        }
        if (done.contains(nested))
            continue;
        done.insert(nested);
        QList<QWidget*> inside;
        for (QWidget* other : items) {
            if (!placed.contains(other) && nested->isAncestorOf(other))
                inside.append(other);
        }
        for (QWidget* other : arrangedWithin(nested, inside, owners)) {
            out.append(other);
            placed.insert(other);
        }
    }
    return out;
}

} // namespace

void setTabParts(QWidget* container, const QList<QWidget*>& parts)
{
    if (!container)
        return;
    TabParts* named = tabPartsOf(container);
    if (!named)
        named = new TabParts(container);
    named->parts.clear();
    for (QWidget* part : parts) {
        if (part && part != container)
            named->parts.append(part);
    }
}

void FocusMark::arrangeTabOrder(QWidget* window)
{
    const QList<TabParts*> named = window->findChildren<TabParts*>(tabPartsKey);
    if (named.isEmpty())
        return;
    QSet<const QWidget*> owners;
    for (const TabParts* parts : named)
        owners.insert(static_cast<QWidget*>(parts->parent()));
    // Tab stops only: a control's focus proxy moves with it.
    QList<QWidget*> chain;
    for (QWidget* w = window->nextInFocusChain(); w && w != window && chain.size() < 20000; w = w->nextInFocusChain()) {
        if ((w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() && w->window() == window)
            chain.append(w);
    }
    const QList<QWidget*> arranged = arrangedWithin(window, chain, owners);
    if (arranged == chain)
        return;
    for (qsizetype i = 1; i < arranged.size(); ++i)
        QWidget::setTabOrder(arranged[i - 1], arranged[i]);
}

FocusMark::FocusMark(QObject* parent) : QObject(parent)
{
    setObjectName(QStringLiteral("velk-focus-mark"));
    if (qApp)
        qApp->installEventFilter(this);
}

FocusMark::~FocusMark()
{
    if (qApp)
        qApp->removeEventFilter(this);
    if (_ring)
        delete _ring.data();
}

QWidget* FocusMark::marked() const { return _ring && _ring->isVisible() ? _target.data() : nullptr; }

QWidget* FocusMark::ring() const { return _ring; }

bool FocusMark::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        _keyboard = true;
        // Before the focused control moves the focus on, the window's order
        // is laid by its parts (its pages may have been rebuilt since).
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        auto* focused = qobject_cast<QWidget*>(watched);
        if (tab && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) && focused
            && focused == QApplication::focusWidget() && !isPopup(focused->window()))
            arrangeTabOrder(focused->window());
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::TouchBegin:
        _keyboard = false;
        unmark();
        break;
    case QEvent::FocusIn: {
        auto* widget = qobject_cast<QWidget*>(watched);
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (!widget || reason == Qt::PopupFocusReason)
            break;
        // Only a key pressed since the last click rings the focus: the
        // toolkit also hands the focus on "as Tab" when a focused control is
        // hidden or deleted, which a page made anew after a click does.
        if (reason == Qt::MouseFocusReason) {
            _keyboard = false;
            unmark();
        } else if (_keyboard) {
            mark(widget);
        }
        break;
    }
    case QEvent::FocusOut:
        if (watched == _target && static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
            unmark();
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        if (_target && watched != _ring) {
            for (const QPointer<QWidget>& link : std::as_const(_chain)) {
                if (link == watched) {
                    follow();
                    break;
                }
            }
        }
        break;
    case QEvent::Destroy:
        if (watched == _target)
            unmark();
        break;
    default:
        break;
    }
    return false;
}

void FocusMark::mark(QWidget* target)
{
    QWidget* window = target->window();
    // Menus and other popups show their own current entry.
    if (isPopup(window) || target == window) {
        unmark();
        return;
    }
    _target = target;
    _chain.clear();
    for (QWidget* w = target; w && w != window; w = w->parentWidget())
        _chain.append(w);
    if (!_ring)
        _ring = new FocusRing(window);
    else if (_ring->parentWidget() != window)
        _ring->setParent(window);
    follow();
}

void FocusMark::unmark()
{
    _target = nullptr;
    _chain.clear();
    if (_ring)
        _ring->hide();
}

void FocusMark::follow()
{
    if (!_ring)
        return;
    if (!_target || !_target->isVisible() || _ring->parentWidget() != _target->window()) {
        _ring->hide();
        return;
    }
    QWidget* window = _target->window();
    const int reach = gap + width;
    const QRect box = QRect(_target->mapTo(window, QPoint(0, 0)), _target->size()).adjusted(-reach, -reach, reach, reach);
    // Cut where the control is: a control scrolled out of a viewport has no
    // ring, one cut by it a ring cut just outside the viewport's edge (a row
    // as high as its control still shows the ring's sides), and nothing
    // shows past the window.
    QRect visible = window->rect();
    const QRect control(_target->mapTo(window, QPoint(0, 0)), _target->size());
    for (QWidget* w = _target; w && w != window; w = w->parentWidget()) {
        auto* area = qobject_cast<QAbstractScrollArea*>(w->parentWidget());
        if (!area || area->viewport() != w)
            continue;
        const QRect port(w->mapTo(window, QPoint(0, 0)), w->size());
        if (!port.intersects(control)) {
            _ring->hide();
            return;
        }
        visible &= port.adjusted(-reach, -reach, reach, reach);
    }
    visible &= box;
    if (visible.isEmpty()) {
        _ring->hide();
        return;
    }
    static_cast<FocusRing*>(_ring.data())->setShape(box, visible, _target);
    _ring->raise();
    _ring->show();
}

} // namespace velk::ui

#include "moc_focus_mark.cpp"
