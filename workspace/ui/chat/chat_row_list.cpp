/*
 * Shows a long list while keeping only rows in or near the view as widgets, and gives single rows
 * their tap, long-press and hover handling. New entries first discard rows whose key is gone or
 * whose stamp differs; place() then works out heights and tops, builds what is near and deletes
 * the rest. Scrolling, resizing and a theme change end in the same place(), the one spot where row
 * geometry is set. _tops has to match _entries before anything scrolls or paints by index.
 */
#include "workspace/ui/chat/chat_row_list.h"

#include "workspace/core/platform/clock.h"
#include "workspace/ui/theme/theme.h"

#include <QContextMenuEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace velk::ui {

// ---- ChatRowFrame --------------------------------------------------------------

ChatRowFrame::ChatRowFrame(std::function<void()> onTap, std::function<void(QPoint)> onMenu,
                           platform::TimerFactory* timers, QWidget* parent)
    : QWidget(parent), _onTap(std::move(onTap)), _onMenu(std::move(onMenu))
{
    setAttribute(Qt::WA_Hover, true);
    if (_onTap) {
        setCursor(Qt::PointingHandCursor);
    }
    if (_onMenu && timers) {
        _longPress = timers->createTimer(this);
        _longPress->setSingleShot(true);
        connect(_longPress.get(), &platform::Timer::timeout, this, [this] {
            if (!_pressed || !_onMenu) {
                return;
            }
            // Set before the callback runs, so a release delivered while the menu is still open is
            // not taken for a tap as well.
            _menuShown = true;
            _onMenu(mapToGlobal(_pressedAt));
        });
    }
}

// Defined here because the header only forward-declares platform::Timer, and unique_ptr needs the
// full type to delete it.
ChatRowFrame::~ChatRowFrame() = default;

void ChatRowFrame::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    _pressed = true;
    _menuShown = false;
    _pressedAt = event->position().toPoint();
    if (_longPress) {
        _longPress->start(longPressMs);
    }
    event->accept();
}

void ChatRowFrame::mouseMoveEvent(QMouseEvent* event)
{
    // A press that wanders is a drag, not a long press.
    if (_pressed && (event->position().toPoint() - _pressedAt).manhattanLength() > 8 && _longPress) {
        // The two offsets add up: 5 across and 4 down make 9 and stop the timer, 4 and 4 make 8
        // and do not. Only the long press is given up; _pressed stays, so a release inside the row
        // still taps.
        _longPress->stop();
    }
    QWidget::mouseMoveEvent(event);
}

void ChatRowFrame::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !_pressed) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    _pressed = false;
    if (_longPress) {
        _longPress->stop();
    }
    // The accepted press keeps the mouse with this widget, so the release can land outside it;
    // such a release does nothing.
    if (!_menuShown && rect().contains(event->position().toPoint()) && _onTap) {
        _onTap();
    }
}

void ChatRowFrame::contextMenuEvent(QContextMenuEvent* event)
{
    if (!_onMenu) {
        event->ignore();
        return;
    }
    _onMenu(event->globalPos());
}

void ChatRowFrame::enterEvent(QEnterEvent* event)
{
    _hovered = true;
    update();
    QWidget::enterEvent(event);
}

void ChatRowFrame::leaveEvent(QEvent* event)
{
    _hovered = false;
    update();
    QWidget::leaveEvent(event);
}

void ChatRowFrame::paintEvent(QPaintEvent*)
{
    if (!_hovered || !_onTap) {
        return;
    }
    QPainter painter(this);
    painter.fillRect(rect(), withAlpha(themeOf(this).ink(), 0.05));
}

// ---- ChatRowList -----------------------------------------------------------------

ChatRowList::ChatRowList(QWidget* parent) : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(24);
}

void ChatRowList::setEntries(QList<Entry> entries)
{
    // Rows are matched by key, not position, so a reordered list keeps its widgets. deleteLater
    // leaves a discarded row alive until control is back in the event loop, which lets a row whose
    // own tap brought the new entries finish its handler.
    for (auto it = _rows.begin(); it != _rows.end();) {
        const auto found = std::find_if(entries.cbegin(), entries.cend(),
                                        [&](const Entry& entry) { return entry.key == it.key(); });
        if (found == entries.cend() || found->stamp != it->stamp) {
            if (it->widget) {
                it->widget->hide();
                it->widget->deleteLater();
            }
            it = _rows.erase(it);
        } else {
            ++it;
        }
    }
    // The key is copied out before the entries are replaced, since the old index means nothing in
    // the new list. The mark follows its key to the new position, or falls back to -1 when that
    // row is gone or can no longer be opened.
    const QString currentKey = _current >= 0 && _current < _entries.size() ? _entries.at(_current).key : QString();
    _entries = std::move(entries);
    _current = -1;
    for (qsizetype i = 0; i < _entries.size(); ++i) {
        if (!currentKey.isEmpty() && _entries.at(i).key == currentKey && _entries.at(i).open) {
            _current = int(i);
        }
    }
    place();
}

QWidget* ChatRowList::row(const QString& key) const
{
    const auto it = _rows.constFind(key);
    return it == _rows.cend() ? nullptr : it->widget.data();
}

// Returns the row at an index, making it on first use. The reference points into _rows, so use it
// before the next insertion or removal there.
ChatRowList::Built& ChatRowList::built(int index)
{
    const Entry& entry = _entries.at(index);
    Built& made = _rows[entry.key];
    if (!made.widget) {
        _theme = &themeOf(this);
        QWidget* widget = entry.build ? entry.build(viewport()) : new QWidget(viewport());
        widget->setObjectName(entry.key);
        made.widget = widget;
        made.stamp = entry.stamp;
        ++_rowsBuilt;
    }
    return made;
}

void ChatRowList::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if ((event->type() != QEvent::StyleChange && event->type() != QEvent::PaletteChange) || !_theme
        || &themeOf(this) == _theme)
        return;
    // Another theme: every row is built again in it, once the change has
    // reached every widget (rows made during it would miss the rest of it).
    _theme = &themeOf(this);
    QMetaObject::invokeMethod(
        this,
        [this] {
            for (Built& made : _rows) {
                if (made.widget) {
                    made.widget->hide();
                    made.widget->deleteLater();
                }
            }
            _rows.clear();
            // Measured heights are kept per stamp and width, and neither changes with the theme,
            // so without this the old theme's heights would be used again.
            _measured.clear();
            place();
        },
        Qt::QueuedConnection);
}

// A measure function wins over a fixed height, and a fixed height over the one place() stored for
// a built row. That last kind counts as 0 until its row exists, which is why place() builds such
// rows first.
int ChatRowList::heightOf(int index) const
{
    const Entry& entry = _entries.at(index);
    if (entry.measure) {
        const int width = viewport()->width();
        Measured& known = _measured[entry.key];
        if (known.stamp != entry.stamp || known.width != width) {
            known = Measured{entry.stamp, width, std::max(1, entry.measure(width))};
        }
        return known.height;
    }
    if (entry.height > 0) {
        return entry.height;
    }
    const auto it = _rows.constFind(entry.key);
    return it == _rows.cend() ? 0 : it->height;
}

int ChatRowList::contentHeight() const
{
    int total = 0;
    for (int i = 0; i < _entries.size(); ++i) {
        total += heightOf(i);
    }
    return total;
}

QSize ChatRowList::sizeHint() const
{
    return QSize(320, std::min(contentHeight(), 480));
}

void ChatRowList::place()
{
    const int width = viewport()->width();
    // Measured rows first: their heights place every row after them.
    for (int i = 0; i < _entries.size(); ++i) {
        if (_entries.at(i).height <= 0 && !_entries.at(i).measure) {
            Built& made = built(i);
            const int wanted = made.widget->hasHeightForWidth() ? made.widget->heightForWidth(width)
                                                                : made.widget->sizeHint().height();
            made.height = std::max(wanted, 1);
        }
    }
    _tops.clear();
    int top = 0;
    for (int i = 0; i < _entries.size(); ++i) {
        _tops.append(top);
        top += heightOf(i);
    }
    const int view = viewport()->height();
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(view);
    // Content of 1000 in a view of 400 gives a range up to 600. A shorter range can clamp the
    // value and re-enter place() through scrollContentsBy, so _tops is complete by now and the
    // value is read only afterwards.
    bar->setRange(0, std::max(0, top - view));
    const int scroll = bar->value();
    for (int i = 0; i < _entries.size(); ++i) {
        const Entry& entry = _entries.at(i);
        const int height = heightOf(i);
        // With scroll 1000 and a view of 400, a row is near when its bottom is at least 840 and
        // its top at most 1560.
        const bool near = _tops.at(i) + height >= scroll - aheadPx && _tops.at(i) <= scroll + view + aheadPx;
        // Rows with neither a fixed height nor a measure function stay at any distance, because
        // heightOf() reads their height from the built record; dropping it would count them as 0
        // and shift the rows below.
        if (near || (entry.height <= 0 && !entry.measure)) {
            Built& made = built(i);
            made.widget->setGeometry(0, _tops.at(i) - scroll, width, height);
            made.widget->show();
        } else if (const auto it = _rows.find(entry.key); it != _rows.end()) {
            if (it->widget) {
                it->widget->hide();
                it->widget->deleteLater();
            }
            _rows.erase(it);
        }
    }
    viewport()->update();
}

void ChatRowList::setCurrent(int index)
{
    if (index < 0 || index >= _entries.size() || !_entries.at(index).open) {
        return;
    }
    _current = index;
    // Into view.
    QScrollBar* bar = verticalScrollBar();
    const int top = _tops.value(index);
    const int bottom = top + heightOf(index);
    // Scrolls no further than needed: in a view of 400 at value 0, a row from 384 to 448 moves the
    // value to 48. The changed value runs place(), which builds the row if it was too far away.
    if (top < bar->value()) {
        bar->setValue(top);
    } else if (bottom > bar->value() + viewport()->height()) {
        bar->setValue(bottom - viewport()->height());
    }
    viewport()->update();
}

// Passes over rows without an open function and stops at either end, leaving the current row as it
// was. From -1, a step down starts at row 0, while a step up runs out at once and marks nothing.
void ChatRowList::step(int direction)
{
    int index = _current;
    for (;;) {
        index += direction;
        if (index < 0 || index >= _entries.size()) {
            return;
        }
        if (_entries.at(index).open) {
            setCurrent(index);
            return;
        }
    }
}

void ChatRowList::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    place();
}

void ChatRowList::scrollContentsBy(int, int)
{
    place();
}

void ChatRowList::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Down:
        step(1);
        return;
    case Qt::Key_Up:
        step(-1);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (_current >= 0 && _current < _entries.size() && _entries.at(_current).open) {
            // A copy: opening may replace the entries.
            const std::function<void()> open = _entries.at(_current).open;
            open();
        }
        return;
    default:
        QAbstractScrollArea::keyPressEvent(event);
    }
}

void ChatRowList::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    // Tabbing in picks the first row; a click or the window's first focus
    // leaves the rows unmarked until an arrow is pressed.
    if (_current < 0 && (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason)) {
        step(1);
    }
    viewport()->update();
}

void ChatRowList::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

// The viewport's paint events arrive here. The band is drawn on the viewport itself, so the row
// widgets, being its children, paint on top of it.
bool ChatRowList::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::Paint) {
        paintCurrent();
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void ChatRowList::paintCurrent()
{
    if (!hasFocus() || _current < 0 || _current >= _tops.size()) {
        return;
    }
    QPainter painter(viewport());
    const VelkTheme& theme = themeOf(this);
    const QRect box(0, _tops.at(_current) - verticalScrollBar()->value(), viewport()->width(), heightOf(_current));
    painter.fillRect(box, withAlpha(theme.scheme.primary, 0.10));
}

} // namespace velk::ui

#include "moc_chat_row_list.cpp"
