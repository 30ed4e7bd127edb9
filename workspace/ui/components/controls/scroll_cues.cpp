/*
 * Lays two fades and a thin bar over a scroll area and keeps them in step with the area's own
 * scroll bar. That bar holds the range and position: its signals are copied to the thin bar and
 * end in refresh(), which places and shows the cues, while dragging the thin bar writes the value
 * back. An event filter supplies the rest: hover, resizing, theme changes, and plain wheel turns
 * for sideways areas. The area is looked up anew on each use, since events still arrive while it
 * is being destroyed.
 */
#include "workspace/ui/components/controls/scroll_cues.h"

#include "workspace/ui/components/controls/thin_scroll_bar.h"
#include "workspace/ui/theme/theme.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPolygonF>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace velk::ui {

namespace {

// Has to agree with the 6px that styleThinScrollBar() writes into the bar's style sheet.
constexpr int barThickness = 6;
// A plain wheel's notch moves a sideways row by this many pixels.
constexpr double notchPixels = 60;

// Paints the fade of one edge. It stores no colour but asks the cues at each paint, so a changed
// background shows with the next update.
class ScrollCueFade final : public QWidget {
public:
    ScrollCueFade(ScrollCues* cues, bool start, QWidget* parent) : QWidget(parent), _cues(cues), _start(start)
    {
        setObjectName(start ? QStringLiteral("scroll-cue-start") : QStringLiteral("scroll-cue-end"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const QColor solid = _cues->background();
        QColor clear = solid;
        // The same colour at alpha 0, so that opacity alone changes along the gradient.
        clear.setAlpha(0);
        const bool across = _cues->orientation() == Qt::Horizontal;
        const QPointF from = _start ? QPointF(0, 0) : across ? QPointF(width(), 0) : QPointF(0, height());
        const QPointF to = _start ? (across ? QPointF(width(), 0) : QPointF(0, height())) : QPointF(0, 0);
        QLinearGradient gradient(from, to);
        gradient.setColorAt(0, solid);
        gradient.setColorAt(0.35, withAlpha(solid, solid.alphaF() * 0.8));
        gradient.setColorAt(1, clear);
        QPainter painter(this);
        painter.fillRect(rect(), gradient);
        if (!across) {
            return;
        }
        // A row may be cut between two buttons, where a fade over the
        // background alone shows nothing: a chevron points to what follows.
        const QColor ink = themeOf(this).muted();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // The point of the chevron lies 7 px from the outer edge and its arms reach inwards. At a
        // width of 28 the end chevron has its point at x 21 and its arms at 17.5; the start
        // chevron has them at 7 and 10.5.
        const qreal x = _start ? 7.0 : width() - 7.0;
        const qreal tip = _start ? -3.5 : 3.5;
        const qreal y = height() / 2.0;
        painter.drawPolyline(QPolygonF({QPointF(x - tip, y - 5), QPointF(x, y), QPointF(x - tip, y + 5)}));
    }

private:
    ScrollCues* _cues;
    bool _start;
};

} // namespace

ScrollCues::ScrollCues(QAbstractScrollArea* area, Qt::Orientation orientation, std::function<QColor()> background)
    : QObject(area), _area(area), _orientation(orientation), _background(std::move(background))
{
    setObjectName(QStringLiteral("scroll-cues"));
    _start = new ScrollCueFade(this, true, area);
    _end = new ScrollCueFade(this, false, area);
    _bar = new QScrollBar(orientation, area);
    _bar->setObjectName(QStringLiteral("scroll-cue-bar"));
    _bar->setFocusPolicy(Qt::NoFocus);
    _bar->hide();
    styleThinScrollBar(_bar, themeOf(area));

    QScrollBar* own = areaBar();
    const auto follow = [this] {
        QScrollBar* source = areaBar();
        if (!source) {
            return;
        }
        // The range goes first because setValue() clamps to it: with an old maximum of 100, a
        // value of 300 would be cut to 100 and, through the connection back, scroll the area
        // there.
        _bar->setRange(source->minimum(), source->maximum());
        _bar->setPageStep(source->pageStep());
        _bar->setSingleStep(source->singleStep());
        _bar->setValue(source->value());
        refresh();
    };
    connect(own, &QScrollBar::rangeChanged, this, follow);
    connect(own, &QScrollBar::valueChanged, this, follow);
    // The two bars drive each other without looping, since a scroll bar emits valueChanged only
    // when its value really changes.
    connect(_bar, &QScrollBar::valueChanged, own, &QScrollBar::setValue);
    area->installEventFilter(this);
    // Wheel events are delivered to the viewport, while hover, resize and style events are handled
    // for the area itself, so both are watched.
    area->viewport()->installEventFilter(this);
    follow();
}

QAbstractScrollArea* ScrollCues::area() const
{
    // The cast reads the object's own meta-object, which is that of QWidget
    // once the scroll area's destructor has run.
    return qobject_cast<QAbstractScrollArea*>(_area.data());
}

QScrollBar* ScrollCues::areaBar() const
{
    QAbstractScrollArea* whole = area();
    if (!whole) {
        return nullptr;
    }
    return _orientation == Qt::Horizontal ? whole->horizontalScrollBar() : whole->verticalScrollBar();
}

QColor ScrollCues::background() const
{
    if (_background) {
        return _background();
    }
    return themeOf(area()).scheme.surface;
}

void ScrollCues::refresh()
{
    QScrollBar* source = areaBar();
    QAbstractScrollArea* whole = area();
    if (!whole || !source) {
        return;
    }
    const QRect port = whole->viewport()->geometry();
    const bool across = _orientation == Qt::Horizontal;
    // At most a third of the viewport, so that two fades never meet: a row 60 px wide gets fades
    // of 20 px instead of 28.
    const int length = std::min(fadeLength, (across ? port.width() : port.height()) / 3);
    if (across) {
        _start->setGeometry(port.left(), port.top(), length, port.height());
        // QRect::right() is left + width - 1, hence the + 1: a viewport 200 px wide from 0 has
        // right() 199, and its end fade starts at 172.
        _end->setGeometry(port.right() + 1 - length, port.top(), length, port.height());
        _bar->setGeometry(port.left(), port.bottom() + 1 - barThickness, port.width(), barThickness);
    } else {
        _start->setGeometry(port.left(), port.top(), port.width(), length);
        _end->setGeometry(port.left(), port.bottom() + 1 - length, port.width(), length);
        _bar->setGeometry(port.right() + 1 - barThickness, port.top(), barThickness, port.height());
    }
    const bool cut = source->maximum() > source->minimum();
    _start->setVisible(cut && source->value() > source->minimum());
    _end->setVisible(cut && source->value() < source->maximum());
    _bar->setVisible(cut && _hovered);
    for (QWidget* cue : {_start, _end, static_cast<QWidget*>(_bar)}) {
        if (cue->isVisible()) {
            // The cues are siblings of the viewport and have to be stacked above it to be seen.
            cue->raise();
            cue->update();
        }
    }
}

bool ScrollCues::eventFilter(QObject* watched, QEvent* event)
{
    // Only these events concern the cues; the area also sends others, and
    // these too, while it is being destroyed (area() is null by then).
    switch (event->type()) {
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::Resize:
    case QEvent::LayoutRequest:
    case QEvent::Show:
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
    case QEvent::Wheel:
        break;
    default:
        return false;
    }
    QAbstractScrollArea* whole = area();
    if (!whole) {
        return false;
    }
    if (watched == whole) {
        switch (event->type()) {
        case QEvent::Enter:
            _hovered = true;
            refresh();
            break;
        case QEvent::Leave:
            _hovered = false;
            refresh();
            break;
        case QEvent::Resize:
        case QEvent::LayoutRequest:
        case QEvent::Show:
            refresh();
            break;
        case QEvent::PaletteChange:
        case QEvent::StyleChange:
            styleThinScrollBar(_bar, themeOf(whole));
            refresh();
            break;
        default:
            break;
        }
        return false;
    }
    if (watched == whole->viewport() && event->type() == QEvent::Wheel && _orientation == Qt::Horizontal) {
        // A row that scrolls only sideways takes the plain wheel as well; at
        // its ends the wheel goes on to whatever holds the row.
        auto* wheel = static_cast<QWheelEvent*>(event);
        const QPoint angle = wheel->angleDelta();
        // Sideways and diagonal turns are left to the area's own handling.
        if (angle.x() != 0 || angle.y() == 0) {
            return false;
        }
        QScrollBar* source = areaBar();
        const QPoint pixels = wheel->pixelDelta();
        // A pixel delta is used as it comes; otherwise 120 units make one notch. One notch down
        // gives -120, so moved is -60 and a value of 100 becomes 160.
        const double moved = !pixels.isNull() ? pixels.y() : angle.y() / 120.0 * notchPixels;
        const int target = std::clamp(source->value() - int(std::lround(moved)), source->minimum(), source->maximum());
        if (target == source->value()) {
            return false;
        }
        // The bar's valueChanged signal then updates the thin bar and the fades.
        source->setValue(target);
        wheel->accept();
        return true;
    }
    return false;
}

ScrollCues* installScrollCues(QAbstractScrollArea* area, Qt::Orientation orientation,
                              std::function<QColor()> background)
{
    if (!area) {
        return nullptr;
    }
    // The name must match the one set in the constructor. Searching direct children only keeps the
    // cues of a nested scroll area from being taken for this one's. Orientation and background of
    // a later call are ignored.
    if (auto* existing = area->findChild<ScrollCues*>(QStringLiteral("scroll-cues"), Qt::FindDirectChildrenOnly)) {
        return existing;
    }
    return new ScrollCues(area, orientation, std::move(background));
}

} // namespace velk::ui

#include "moc_scroll_cues.cpp"
