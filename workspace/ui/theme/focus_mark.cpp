#include "workspace/ui/theme/focus_mark.h"

#include "workspace/ui/theme/theme.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QPainter>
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

} // namespace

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
    case QEvent::KeyPress:
        _keyboard = true;
        break;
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
        if (reason == Qt::MouseFocusReason) {
            _keyboard = false;
            unmark();
        } else if (_keyboard || reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) {
            _keyboard = true;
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
