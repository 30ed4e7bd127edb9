/*
 * Holds the result of a picture read and draws it as a small tile, with a dashed outline when
 * there is no read. A read finishes once and signals its followers; the tile follows one read at a
 * time and decodes its bytes on a worker thread. A generation number, raised with each change of
 * read, lets the tile discard decodes that belong to an earlier one. Painting depends on the state
 * these steps leave: empty, waiting, unavailable or picture.
 */
#include "workspace/ui/private_fund_widgets/fund_thumb.h"

#include "workspace/ui/components/support/press_activation.h"
#include "workspace/ui/private_fund_widgets/fund_format.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QFutureWatcher>
#include <QPainter>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace velk::ui {

// The first result wins and later calls are ignored. State and result are stored before the signal
// because followers read both in their slots.
void FundPictureRead::finish(std::optional<FundPictureBytes> result)
{
    if (_finished)
        return;
    _finished = true;
    _result = std::move(result);
    Q_EMIT done();
}

// ---- Dashes -----------------------------------------------------------------

std::vector<QPolygonF> fundDashes(const QPainterPath& path)
{
    // A dash of 3 is followed by a gap of 3. A contour of length 20 gives dashes at 0–3, 6–9,
    // 12–15 and 18–20, the last one cut at the end.
    constexpr qreal dash = 3;
    constexpr qreal period = 6;
    std::vector<QPolygonF> dashes;
    for (const QPolygonF& contour : path.toSubpathPolygons()) {
        // Distance from the contour's own start to each of its points.
        std::vector<qreal> along(std::size_t(contour.size()), 0);
        for (qsizetype i = 1; i < contour.size(); ++i)
            along[std::size_t(i)] = along[std::size_t(i - 1)] + QLineF(contour.at(i - 1), contour.at(i)).length();
        const qreal length = along.empty() ? 0 : along.back();
        // Finds the point at a distance along the contour by interpolating within the segment that
        // ends at the given index. Two equal neighbouring points give a span of 0, and the check
        // avoids dividing by it.
        auto pointAt = [&](qsizetype segment, qreal distance) {
            const qreal from = along[std::size_t(segment - 1)];
            const qreal span = along[std::size_t(segment)] - from;
            const qreal t = span > 0 ? (distance - from) / span : 0;
            return contour.at(segment - 1) + (contour.at(segment) - contour.at(segment - 1)) * t;
        };
        // The index names the end point of a segment, so it starts at 1. It is kept between dashes
        // because their starts only grow. A contour of one point has length 0 and never enters the
        // loop.
        qsizetype segment = 1;
        for (qreal start = 0; start < length; start += period) {
            const qreal end = qMin(start + dash, length);
            while (segment < contour.size() - 1 && along[std::size_t(segment)] < start)
                ++segment;
            QPolygonF piece;
            piece << pointAt(segment, start);
            qsizetype walk = segment;
            // Contour points inside the dash are added so that it bends with the outline. With
            // points at distances 0, 2 and 10, the dash 0–3 takes in the point at 2 and ends an
            // eighth of the way along the next segment.
            while (walk < contour.size() - 1 && along[std::size_t(walk)] < end) {
                piece << contour.at(walk);
                ++walk;
            }
            piece << pointAt(walk, end);
            dashes.push_back(piece);
        }
    }
    return dashes;
}

DashedFrame::DashedFrame(const QColor& colour, qreal radius, QWidget* parent)
    : QWidget(parent), _colour(colour), _radius(radius)
{
    // The frame lies over its parent, so presses have to pass through it to reach a tile that can
    // be tapped.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void DashedFrame::setColour(const QColor& colour)
{
    if (colour == _colour)
        return;
    _colour = colour;
    update();
}

void DashedFrame::setRadius(qreal radius)
{
    if (radius == _radius)
        return;
    _radius = radius;
    update();
}

void DashedFrame::paint(QPainter& painter, const QRectF& rect, const QColor& colour, qreal radius)
{
    QPainterPath outline;
    // Half a pixel of inset puts the one-pixel line inside the rectangle instead of across its
    // edge.
    outline.addRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Flat caps keep each dash at its own length; square caps would add half a pixel at both ends
    // and narrow the gaps.
    painter.setPen(QPen(colour, 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.setBrush(Qt::NoBrush);
    for (const QPolygonF& piece : fundDashes(outline))
        painter.drawPolyline(piece);
    painter.restore();
}

void DashedFrame::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, rect(), _colour, _radius);
}

// ---- FundThumb --------------------------------------------------------------

FundThumb::FundThumb(std::shared_ptr<FundPictureRead> read, const FundThumbOptions& options, QWidget* parent)
    : ThemedWidget(parent), _options(options)
{
    setFixedSize(options.width, options.height);
    if (!options.key.isEmpty())
        setObjectName(options.key);
    // An icon of 0 means that the caller chose none.
    if (_options.icon == 0)
        _options.icon = icons::image;
    if (options.tap) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        activateOnPress(this, options.tap);
    }
    setRead(std::move(read));
    applyTheme();
}

// Replaces the followed read; null gives the empty tile with its dashed frame.
void FundThumb::setRead(std::shared_ptr<FundPictureRead> read)
{
    // Without this the earlier read could still call follow when it finishes.
    if (_read)
        disconnect(_read.get(), nullptr, this, nullptr);
    _read = std::move(read);
    // Raised even for null, so a decode still running cannot put its picture on an emptied tile.
    ++_generation;
    if (!_read) {
        _image = QImage();
        _showing = Showing::empty;
        if (!_frame) {
            _frame = new DashedFrame(themeOf(this).scheme.outline, _options.radius, this);
            _frame->setGeometry(rect());
            // A child added to a parent that is already visible stays hidden until it is shown
            // explicitly.
            _frame->show();
        }
        update();
        return;
    }
    if (_frame) {
        delete _frame;
        _frame = nullptr;
    }
    connect(_read.get(), &FundPictureRead::done, this, &FundThumb::follow);
    // The read may have finished before the connection was made, so its state is taken at once.
    follow();
}

// Needs a read that is not null, which setRead ensures before it connects or calls this.
void FundThumb::follow()
{
    if (!_read->finished()) {
        // The last picture stays while the new read runs.
        if (_showing != Showing::picture)
            _showing = Showing::waiting;
    } else if (!_read->result() || _read->result()->bytes.isEmpty()) {
        _image = QImage();
        _showing = Showing::unavailable;
    } else {
        decode(_read->result()->bytes);
    }
    update();
}

// Decodes away from the interface thread, so a large picture does not hold up the window. The
// lambda's copy of the byte array keeps the data alive even if the read is released.
void FundThumb::decode(const QByteArray& bytes)
{
    const quint64 generation = _generation;
    // As a child of the tile the watcher is destroyed with it, so its finished handler cannot run
    // on a deleted tile.
    auto* watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        // If a decode starts in generation 1 and setRead then moves to 2, its late result is
        // dropped here.
        if (generation != _generation)
            return;
        _image = watcher->result();
        _showing = _image.isNull() ? Showing::unavailable : Showing::picture;
        update();
    });
    // The future is set after the connection so that a very quick decode is not missed.
    watcher->setFuture(QtConcurrent::run([bytes] { return QImage::fromData(bytes); }));
}

// Returns 0 when a picture is shown, which paintEvent takes as no icon.
char32_t FundThumb::shownIcon() const
{
    switch (_showing) {
    case Showing::empty:
    case Showing::waiting:
        return _options.icon;
    case Showing::unavailable:
        return icons::imageOff;
    case Showing::picture:
        return 0;
    }
    return 0;
}

void FundThumb::applyTheme()
{
    const VelkTheme& theme = themeOf(this);
    // The frame stores its colour and has to be told of a new one; the tile's other colours are
    // looked up at each paint.
    if (_frame)
        _frame->setColour(theme.scheme.outline);
    update();
}

void FundThumb::paintEvent(QPaintEvent*)
{
    const VelkTheme& theme = themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (_showing != Showing::empty) {
        QPainterPath shape;
        shape.addRoundedRect(box, _options.radius, _options.radius);
        painter.fillPath(shape, Qt::white);
        if (_showing == Showing::picture && !_image.isNull()) {
            painter.save();
            painter.setClipPath(shape);
            const QRectF inner = QRectF(rect()).adjusted(_options.padding, _options.padding, -_options.padding,
                                                          -_options.padding);
            // The fit mode decides between containing and filling. Without padding, a 200 × 100
            // image in a 40 × 40 tile becomes 40 × 20 when contained, or 80 × 40 when expanded,
            // and the clip then cuts its sides.
            const QSizeF drawn = QSizeF(_image.size()).scaled(inner.size(), _options.fit);
            const QRectF target(inner.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(target, _image);
            painter.restore();
        }
        // Drawn after the picture so that the border stays visible over its edges.
        painter.setPen(QPen(fundOutlineVariant(theme), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(shape);
    }
    if (const char32_t glyph = shownIcon()) {
        // A tile 30 px wide gets an icon of 13.5; from 40 px on the size stays at 18.
        const qreal size = qMin(0.45 * width(), 18.0);
        paintIcon(painter, QRectF(rect()), glyph, fundMuted(theme), size);
    }
}

} // namespace velk::ui

#include "moc_fund_thumb.cpp"
