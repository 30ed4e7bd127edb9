/*
 * Draws a feature's icon and, for a locked feature, a small padlock disc over its lower right
 * corner. FeatureIcon renders into a cached pixmap and repeats that work only when its painter,
 * its size in pixels or the screen's ratio changes. LockedFeatureIcon holds such an icon and
 * creates or deletes a LockMark, which normally sits beside it under the same parent. Because the
 * mark is then a sibling, the icon's event() has to pass on moves, visibility, stacking and theme
 * changes.
 */
#include "workspace/ui/feature_icon/feature_icon.h"

#include "workspace/ui/feature_icon/icon_tile.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace velk::ui {

namespace {

// Title and theme decide the whole painter, so setTitle() and a theme change can both simply make
// a new one and hand it to follow().
FeatureIconPainter painterFor(const QString& title, const QWidget* context)
{
    const std::optional<VelkGlyph> glyph = velkGlyphFor(title);
    return {glyph, velkGlyphColor(glyph), themeOf(context).scheme.dark};
}

} // namespace

// ---- FeatureIcon -------------------------------------------------------------

FeatureIcon::FeatureIcon(const QString& title, char32_t fallbackIcon, int size, QWidget* parent)
    : QWidget(parent), _title(title), _fallbackIcon(fallbackIcon), _size(std::max(size, 0)),
      _painter(painterFor(title, this))
{
    setFixedSize(_size, _size);
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(title);
}

void FeatureIcon::setTitle(const QString& title)
{
    _title = title;
    setAccessibleName(title);
    follow(painterFor(title, this));
}

// Takes over the new painter only if it would draw something different. _stale is needed because
// neither the pixel size nor the ratio reveals a new title or theme.
void FeatureIcon::follow(const FeatureIconPainter& next)
{
    if (!next.shouldRepaint(_painter))
        return;
    _painter = next;
    _stale = true;
    update();
}

bool FeatureIcon::event(QEvent* event)
{
    const bool result = QWidget::event(event);
    if (velkIconThemeMayHaveChanged(event))
        follow(painterFor(_title, this));
    return result;
}

void FeatureIcon::paintEvent(QPaintEvent*)
{
    const qreal ratio = devicePixelRatioF();
    // The pixmap is sized in device pixels to stay sharp: an icon of 40 at a ratio of 1.5 gets 60
    // by 60. A size of 0 gives an empty pixmap size and nothing is drawn.
    const QSize pixels = (QSizeF(_size, _size) * ratio).toSize();
    if (pixels.isEmpty())
        return;
    if (_stale || _image.size() != pixels || _image.devicePixelRatioF() != ratio) {
        _image = QPixmap(pixels);
        // With the ratio set, the painter below works in logical units, so box stays at _size on
        // every screen.
        _image.setDevicePixelRatio(ratio);
        _image.fill(Qt::transparent);
        QPainter painter(&_image);
        const QSizeF box(_size, _size);
        _painter.paint(painter, box);
        // A title without a glyph of its own gets the fallback icon, in white at half the icon's
        // size, on top of what the painter drew.
        if (!_painter.glyph())
            paintIcon(painter, QRectF(QPointF(0, 0), box), _fallbackIcon, Qt::white, _size / 2.0);
        _stale = false;
        // Counts renderings, not paint events; a repaint served from the pixmap leaves it
        // unchanged.
        ++_paintCount;
    }
    QPainter(this).drawPixmap(0, 0, _image);
}

// ---- LockMarkPainter ---------------------------------------------------------

LockMarkPainter LockMarkPainter::forTheme(const VelkTheme& theme)
{
    const ColorScheme& scheme = theme.scheme;
    const QColor ring = scheme.outlineVariant.isValid() ? scheme.outlineVariant : scheme.onSurface;
    return {scheme.surface, ring, scheme.onSurface};
}

void LockMarkPainter::paint(QPainter& painter, const QRectF& box) const
{
    const qreal s = std::min(box.width(), box.height());
    if (!(s > 0))
        return;
    const QPointF c = box.center();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(_disc);
    painter.drawEllipse(c, s / 2, s / 2);
    // A pen of width 1 is centred on its path, so the radius is reduced by 0.5 to keep the ring's
    // outer edge on the edge of the disc.
    painter.setPen(QPen(_ring, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(c, s / 2 - 0.5, s / 2 - 0.5);

    // The padlock is drawn on a grid of 20 by 20 units whose centre (10, 10) falls on the centre
    // of the box. For a mark of 18.4 one unit is 0.92.
    const qreal unit = s / 20;
    painter.translate(c);
    painter.scale(unit, unit);
    painter.translate(-10, -10);
    painter.setPen(Qt::NoPen);
    painter.setBrush(_ink);
    painter.drawRoundedRect(QRectF(QPointF(6, 9.2), QPointF(14, 15.2)), 1.5, 1.5);
    // The shackle's ends reach 9.4, just below the top of the body at 9.2, so no gap shows between
    // them.
    QPainterPath shackle(QPointF(7.6, 9.4));
    shackle.lineTo(7.6, 7.4);
    // Clockwise over the top, from the left end of the diameter to the right.
    shackle.arcTo(QRectF(10 - 2.4, 7.4 - 2.4, 4.8, 4.8), 180, -180);
    shackle.lineTo(12.4, 9.4);
    painter.setPen(QPen(_ink, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shackle);
    painter.restore();
}

bool LockMarkPainter::shouldRepaint(const LockMarkPainter& old) const
{
    return old._disc != _disc || old._ring != _ring || old._ink != _ink;
}

// ---- LockMark ----------------------------------------------------------------

LockMark::LockMark(LockedFeatureIcon* icon)
    : QWidget(icon->parentWidget() ? icon->parentWidget() : icon), _icon(icon),
      _painter(LockMarkPainter::forTheme(themeOf(icon)))
{
    setObjectName(QStringLiteral("feature-lock-mark"));
    // Clicks on the mark go to what lies beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    place();
}

QRectF LockMark::markRect() const
{
    return _icon ? _icon->markRect() : QRectF();
}

// Puts the mark over its icon, in the parent's coordinates if there is a parent, because a child
// of the icon would be cut off at the icon's edge. For an icon of 40 at (100, 50) the mark starts
// at (126.4, 76.4). The widget takes whole pixels from (126, 76), and _offset keeps the 0.4 for
// painting.
void LockMark::place()
{
    if (!_icon)
        return;
    QWidget* host = _icon->parentWidget() ? _icon->parentWidget() : _icon.data();
    // setParent() hides the widget, so the visibility has to be set again afterwards, as happens
    // below.
    if (parentWidget() != host)
        setParent(host);
    const QRectF mark = host == _icon ? markRect() : markRect().translated(_icon->pos());
    const QRect box = mark.toAlignedRect();
    _offset = mark.topLeft() - QPointF(box.topLeft());
    setGeometry(box);
    // Hidden with the icon, shown with it (a mark inside its icon follows it
    // by itself).
    setVisible(host == _icon || !_icon->isHidden());
    // Keeps the mark above its siblings, also after the icon itself has been raised.
    raise();
}

void LockMark::follow(const LockMarkPainter& next)
{
    if (!next.shouldRepaint(_painter))
        return;
    _painter = next;
    update();
}

void LockMark::paintEvent(QPaintEvent*)
{
    const QRectF mark = markRect();
    QPainter painter(this);
    _painter.paint(painter, QRectF(_offset, mark.size()));
    ++_paintCount;
}

// ---- LockedFeatureIcon -------------------------------------------------------

LockedFeatureIcon::LockedFeatureIcon(const QString& title, char32_t fallbackIcon, int size, bool locked,
                                     QWidget* parent)
    : QWidget(parent), _icon(new FeatureIcon(title, fallbackIcon, size, this)), _size(_icon->iconSize())
{
    setFixedSize(_size, _size);
    setAttribute(Qt::WA_TranslucentBackground);
    setLocked(locked);
}

LockedFeatureIcon::~LockedFeatureIcon()
{
    // A mark next to the icon belongs to the parent, not to this icon.
    delete _mark.data();
}

void LockedFeatureIcon::setLocked(bool locked)
{
    // Without this, locking twice would create a second mark.
    if (locked == this->locked())
        return;
    if (locked) {
        _mark = new LockMark(this);
    } else {
        delete _mark.data();
        _mark = nullptr;
    }
}

// In the icon's own coordinates: 0.46 of its size, reaching 0.12 of it past the right and bottom
// edges. A size of 40 gives a side of 18.4 from 26.4 to 44.8.
QRectF LockedFeatureIcon::markRect() const
{
    const qreal side = 0.46 * _size;
    const qreal corner = _size + 0.12 * _size - side;
    return {corner, corner, side, side};
}

bool LockedFeatureIcon::event(QEvent* event)
{
    // The base class handles the event first, so place() reads the icon's state after the change.
    const bool result = QWidget::event(event);
    if (!_mark)
        return result;
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::ParentChange:
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
    case QEvent::ZOrderChange:
        _mark->place();
        break;
    default:
        break;
    }
    if (velkIconThemeMayHaveChanged(event))
        _mark->follow(LockMarkPainter::forTheme(themeOf(this)));
    return result;
}

} // namespace velk::ui

#include "moc_feature_icon.cpp"
