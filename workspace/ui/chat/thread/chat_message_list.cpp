/*
 * Shows a scrolling column of rows laid out from the bottom up, measuring them as needed and
 * keeping widgets only near the view. _laid counts rows from the bottom, and _bottoms holds their
 * edges as distances from the content's bottom: entry b is row b's lower edge, entry b + 1 its
 * upper edge. _fromBottom is the view's lower edge on the same scale. Scrolling, resizing, gliding
 * and new rows set _fromBottom and end in place(), which lays further rows, compares stamps,
 * builds, moves and drops widgets, then updates the scroll bar. Heights outlive the widgets in
 * _measured.
 */
#include "workspace/ui/chat/thread/chat_message_list.h"

#include <QResizeEvent>
#include <QScrollBar>
#include <QVariantAnimation>

#include <algorithm>
#include <limits>

namespace velk::ui {

ChatMessageList::ChatMessageList(QWidget* parent) : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(24);
}

ChatMessageList::~ChatMessageList() = default;

void ChatMessageList::setEntries(QList<Entry> entries)
{
    auto held = std::make_shared<const QList<Entry>>(std::move(entries));
    setRows({.count = int(held->size()),
             .keyAt = [held](int index) { return held->at(index).key; },
             .entryAt = [held](int index) { return held->at(index); }});
}

void ChatMessageList::setRows(Rows rows)
{
    // The lowest row in view keeps its place, unless the view stood at the
    // bottom, where it stays.
    std::optional<std::pair<QString, qint64>> anchor;
    if (const int b = lowestInView(); b >= 0 && !atBottom()) {
        // The offset may be negative: a row's lower edge at 480 under a view edge at 500 gives
        // -20. If that edge comes to 560 after the change, restart() sets _fromBottom to 560 + 20
        // = 580.
        anchor = std::make_pair(_laid.at(b).key, _bottoms.at(b) - _fromBottom);
    }
    _rows = std::move(rows);
    _checked.clear();
    restart(anchor);
}

void ChatMessageList::restart(std::optional<std::pair<QString, qint64>> anchor)
{
    _laid.clear();
    _bottoms = {0};
    // An anchor whose row is gone leaves _fromBottom as it was, for place() to clamp.
    if (!anchor) {
        _fromBottom = 0;
    } else if (const int b = layToKey(anchor->first); b >= 0) {
        _fromBottom = _bottoms.at(b) - anchor->second;
    }
    place();
}

void ChatMessageList::scrollToBottom()
{
    // A running glide would overwrite the position at its next step.
    if (_glide) {
        _glide->stop();
    }
    _fromBottom = 0;
    place();
}

int ChatMessageList::estimate() const
{
    return _laid.isEmpty() ? guessedRowHeight : int(_bottoms.last() / _laid.size());
}

int ChatMessageList::contentHeight() const
{
    // Three rows laid at 180 in all give an estimate of 60, so ten rows count as 180 + 7 * 60 =
    // 600. The figure shifts as further rows are measured.
    return int(_bottoms.last() + qint64(_rows.count - _laid.size()) * estimate());
}

int ChatMessageList::heightOf(const Entry& entry, int width)
{
    if (entry.measure) {
        // Never 0: a laid row must raise _bottoms, or layTo() would gain nothing from laying it.
        return std::max(1, entry.measure(width));
    }
    if (entry.height > 0) {
        return entry.height;
    }
    // A row without a height of its own is built to be asked.
    Built& made = _built[entry.key];
    if (!made.widget || made.stamp != entry.stamp) {
        delete made.widget.data();
        made.widget = entry.build ? entry.build(viewport()) : new QWidget(viewport());
        made.widget->setObjectName(entry.key);
        made.stamp = entry.stamp;
        ++_rowsBuilt;
    }
    QWidget* widget = made.widget;
    return std::max(1, widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height());
}

void ChatMessageList::layOne()
{
    const int b = int(_laid.size());
    const int index = indexOf(b);
    const QString key = _rows.keyAt(index);
    const auto known = _measured.constFind(key);
    int height = 0;
    if (known != _measured.cend() && known->width == _width) {
        // Taken on trust until the row comes near: then its stamp is compared.
        height = known->height;
    } else {
        const Entry entry = _rows.entryAt(index);
        height = heightOf(entry, _width);
        _measured.insert(key, {entry.stamp, _width, height});
        _checked.insert(key);
    }
    _laid.append({key, height});
    _bottoms.append(_bottoms.last() + height);
}

void ChatMessageList::layTo(qint64 distance)
{
    while (_laid.size() < _rows.count && _bottoms.last() < distance) {
        layOne();
    }
}

int ChatMessageList::layToKey(const QString& key)
{
    for (int b = 0; b < _laid.size(); ++b) {
        if (_laid.at(b).key == key) {
            return b;
        }
    }
    // An absent key costs the measuring of every remaining row before -1 comes back.
    while (_laid.size() < _rows.count) {
        layOne();
        if (_laid.last().key == key) {
            return int(_laid.size()) - 1;
        }
    }
    return -1;
}

ChatMessageList::Entry ChatMessageList::checked(int b)
{
    Entry entry = _rows.entryAt(indexOf(b));
    Measured& known = _measured[entry.key];
    if (!_checked.contains(entry.key) && (known.stamp != entry.stamp || known.width != _width)) {
        known = {entry.stamp, _width, heightOf(entry, _width)};
        if (known.height != _laid.at(b).height) {
            _laid[b].height = known.height;
            relayFrom(b);
        }
    }
    _checked.insert(entry.key);
    return entry;
}

void ChatMessageList::relayFrom(int b)
{
    // Row b keeps its lower edge and the rows above it shift. With edges 0, 40, 90, 150, row 1
    // growing from 50 to 70 gives 0, 40, 110, 170.
    for (int i = b; i < _laid.size(); ++i) {
        _bottoms[i + 1] = _bottoms.at(i) + _laid.at(i).height;
    }
}

int ChatMessageList::lowestInView() const
{
    // The first laid row whose top edge stands above the view's bottom edge.
    const auto above = std::upper_bound(_bottoms.cbegin() + 1, _bottoms.cend(), _fromBottom);
    if (above == _bottoms.cend()) {
        return -1;
    }
    // The search ran over upper edges. With edges 0, 40, 90, 150 and _fromBottom 60, it stops at
    // 90, entry 2, which is row 1.
    return int(above - _bottoms.cbegin()) - 1;
}

void ChatMessageList::place()
{
    // A nested call is dropped, as it would change _laid and _built under the loops below.
    if (_placing) {
        return;
    }
    _placing = true;
    const int width = viewport()->width();
    if (width != _width) {
        // Heights are kept per width: measure again from the bottom.
        std::optional<std::pair<QString, qint64>> anchor;
        if (const int b = lowestInView(); b >= 0 && !atBottom()) {
            anchor = std::make_pair(_laid.at(b).key, _bottoms.at(b) - _fromBottom);
        }
        _width = width;
        _checked.clear();
        // Released because restart() ends in place(), which would otherwise return at once. The
        // widths match by then, so that call goes on to the layout.
        _placing = false;
        restart(anchor);
        return;
    }
    const int view = viewport()->height();
    layTo(_fromBottom + view + aheadPx);
    _fromBottom = std::clamp<qint64>(_fromBottom, 0, std::max(0, contentHeight() - view));

    // The rows near the view, from the bottom up. A row not read since the
    // rows were set is read now, so that one that changed is measured and
    // built anew; one read and built already only moves.
    const int anchor = lowestInView();
    const qint64 anchorOffset = anchor >= 0 ? _bottoms.at(anchor) - _fromBottom : 0;
    QList<std::pair<int, std::optional<Entry>>> shown;
    const auto first = std::upper_bound(_bottoms.cbegin() + 1, _bottoms.cend(), _fromBottom - aheadPx);
    for (int b = int(first - _bottoms.cbegin()) - 1; b >= 0 && b < _rows.count; ++b) {
        // checked() may have shrunk rows, so those laid so far may no longer reach the end of the
        // area.
        if (b >= _laid.size()) {
            layOne();
        }
        if (_bottoms.at(b) >= _fromBottom + view + aheadPx) {
            break;
        }
        const QString& key = _laid.at(b).key;
        const auto made = _built.constFind(key);
        const bool current = _checked.contains(key) && made != _built.cend() && made->widget
            && made->stamp == _measured.value(key).stamp;
        shown.append({b, current ? std::nullopt : std::optional(checked(b))});
    }
    // Heights that changed below the lowest row in view leave it in place.
    if (anchor >= 0 && !atBottom()) {
        // With the anchor's edge at 300 and the view at 320, the offset is -20. If a row below
        // grows by 30, the edge moves to 330 and the view to 350.
        _fromBottom = std::max<qint64>(0, _bottoms.at(anchor) - anchorOffset);
    }
    QSet<QString> near;
    for (const auto& [b, entry] : shown) {
        const QString& key = _laid.at(b).key;
        near.insert(key);
        Built& made = _built[key];
        if (entry) {
            if (made.widget && made.stamp != entry->stamp) {
                // Hidden at once, since deleteLater() leaves the old widget alive until the event
                // loop gets to it.
                made.widget->hide();
                made.widget->deleteLater();
                made.widget = nullptr;
            }
            if (!made.widget) {
                made.widget = entry->build ? entry->build(viewport()) : new QWidget(viewport());
                made.widget->setObjectName(key);
                made.stamp = entry->stamp;
                ++_rowsBuilt;
            }
        }
        const int height = _laid.at(b).height;
        // Turns distances from the bottom into viewport coordinates, which run downwards. In a
        // view of 600 at _fromBottom 50, an edge at 90 lands at 560.
        const qint64 bottom = view - (_bottoms.at(b) - _fromBottom);
        made.widget->setGeometry(0, int(bottom - height), width, height);
        made.widget->show();
    }
    for (auto it = _built.begin(); it != _built.end();) {
        if (near.contains(it.key())) {
            ++it;
            continue;
        }
        if (it->widget) {
            it->widget->hide();
            it->widget->deleteLater();
        }
        it = _built.erase(it);
    }
    syncBar();
    viewport()->update();
    _placing = false;
}

void ChatMessageList::syncBar()
{
    QScrollBar* bar = verticalScrollBar();
    const int view = viewport()->height();
    const int most = std::max(0, contentHeight() - view);
    // Setting the range or value can call scrollContentsBy(), which must not take this for the
    // member's scrolling.
    _syncing = true;
    bar->setPageStep(view);
    bar->setRange(0, most);
    // The bar counts from the top: a range of 1000 with _fromBottom 200 gives the value 800.
    bar->setValue(int(most - std::min<qint64>(_fromBottom, most)));
    _syncing = false;
}

void ChatMessageList::scrollContentsBy(int, int)
{
    if (_syncing) {
        return;
    }
    QScrollBar* bar = verticalScrollBar();
    // Content that fits the view has a maximum of 0 and does not count as a scroll to the top.
    const bool toTop = bar->value() <= bar->minimum() && bar->maximum() > 0;
    _fromBottom = bar->maximum() - bar->value();
    if (toTop) {
        // The top asked for: every row measured, so that it is the real top.
        layTo(std::numeric_limits<qint64>::max());
        _fromBottom = std::max(0, contentHeight() - viewport()->height());
    }
    place();
}

void ChatMessageList::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Off the bottom, the rows in view keep their place on screen when the
    // view's bottom edge moves (the composer growing or shrinking below).
    if (!atBottom() && _width == viewport()->width() && event->oldSize().isValid()) {
        // A view shrinking from 600 to 560 raises _fromBottom from 100 to 140, so an edge at 200
        // stays at 500 on screen. A changed width is left to place(), which anchors by row.
        _fromBottom = std::max<qint64>(0, _fromBottom - (event->size().height() - event->oldSize().height()));
    }
    place();
}

std::optional<std::pair<int, int>> ChatMessageList::placeOf(const QString& key)
{
    const int b = layToKey(key);
    if (b < 0) {
        return std::nullopt;
    }
    // The first number is the row's top measured from the content's top, which still rests on the
    // estimate while rows above are not laid.
    return std::make_pair(contentHeight() - int(_bottoms.at(b + 1)), _laid.at(b).height);
}

bool ChatMessageList::glideTo(const QString& key, int ms, std::function<void()> done)
{
    const int b = layToKey(key);
    if (b < 0) {
        return false;
    }
    const int view = viewport()->height();
    const qint64 centre = (_bottoms.at(b) + _bottoms.at(b + 1)) / 2;
    // Centres the row where the ends allow it: a row from 400 to 460 has its centre at 430, so a
    // view of 300 goes to 280.
    const qint64 target = std::clamp<qint64>(centre - view / 2, 0, std::max(0, contentHeight() - view));
    if (_glide) {
        _glide->stop();
        _glide->deleteLater();
    }
    auto* glide = new QVariantAnimation(this);
    glide->setDuration(ms);
    glide->setEasingCurve(QEasingCurve::OutCubic);
    glide->setStartValue(double(_fromBottom));
    glide->setEndValue(double(target));
    connect(glide, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _fromBottom = qint64(value.toDouble());
        place();
    });
    // finished comes only when the animation reaches its end, so a glide stopped midway does not
    // call done.
    connect(glide, &QVariantAnimation::finished, this, [done = std::move(done)] {
        if (done) {
            done();
        }
    });
    _glide = glide;
    glide->start(QAbstractAnimation::DeleteWhenStopped);
    return true;
}

// Null for a row that has no widget at present, which is usual away from the view.
QWidget* ChatMessageList::row(const QString& key) const
{
    const auto it = _built.constFind(key);
    return it == _built.cend() ? nullptr : it->widget.data();
}

QSize ChatMessageList::sizeHint() const
{
    return QSize(320, 480);
}

} // namespace velk::ui

#include "moc_chat_message_list.cpp"
