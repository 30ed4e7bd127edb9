#include "workspace/ui/chat/chat_topic_icon.h"

#include "workspace/core/chat/chat_records.h"
#include "workspace/ui/feature_icon/feature_icon_painter.h"
#include "workspace/ui/feature_icon/icon_tile.h"
#include "workspace/ui/theme/theme.h"

#include <QEvent>
#include <QLineF>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <exception>

namespace velk::ui {

namespace {

using F = FeatureIconPainter;
using T = ChatTopicIconPainter;

constexpr qreal degreesPerRadian = 180.0 / M_PI;

void drawShape(QPainter& painter, const GlyphPaint& paint, const QPainterPath& path)
{
    paint.apply(painter);
    painter.drawPath(path);
}

void disc(QPainter& painter, const GlyphPaint& paint, qreal cx, qreal cy, qreal r)
{
    paint.apply(painter);
    painter.drawEllipse(QPointF(cx, cy), r, r);
}

QRectF circleBox(qreal cx, qreal cy, qreal diameter)
{
    return {cx - diameter / 2, cy - diameter / 2, diameter, diameter};
}

// An open arc whose angles are radians running clockwise on screen; Qt's
// degrees run the other way, so both are negated.
QPainterPath openArc(qreal cx, qreal cy, qreal diameter, qreal from, qreal sweep)
{
    const QRectF box = circleBox(cx, cy, diameter);
    QPainterPath path;
    path.arcMoveTo(box, -from * degreesPerRadian);
    path.arcTo(box, -from * degreesPerRadian, -sweep * degreesPerRadian);
    return path;
}

// The smaller clockwise arc from the path's current point to `to` on a circle
// of radius r (a radius too small for the chord grows to half of it).
void arcTo(QPainterPath& path, QPointF to, qreal r)
{
    const QPointF from = path.currentPosition();
    const QPointF half = (from - to) / 2;
    const qreal halfChord = std::hypot(half.x(), half.y());
    if (halfChord <= 0)
        return;
    r = std::max(r, halfChord);
    const qreal k = std::sqrt(std::max(0.0, r * r - halfChord * halfChord)) / halfChord;
    const QPointF centre = (from + to) / 2 + QPointF(k * half.y(), -k * half.x());
    const qreal start = std::atan2(from.y() - centre.y(), from.x() - centre.x());
    qreal sweep = std::atan2(to.y() - centre.y(), to.x() - centre.x()) - start;
    while (sweep <= 0)
        sweep += 2 * M_PI;
    const QRectF box = circleBox(centre.x(), centre.y(), 2 * r);
    path.arcTo(box, -start * degreesPerRadian, -sweep * degreesPerRadian);
}

QPainterPath triangle(QPointF a, QPointF b, QPointF c)
{
    QPainterPath path(a);
    path.lineTo(b);
    path.lineTo(c);
    path.closeSubpath();
    return path;
}

void megaphone(QPainter& p)
{
    const GlyphPaint soft = F::_fill(F::_soft());
    F::_box(p, soft, 2.4, 8.3, 7.4, 7.4, 2.5);
    F::_line(p, 6.0, 16.2, 7.0, 20.0, F::_stroke(2.3, F::_soft()));
    drawShape(p, F::_fill(), T::_corners({{8.2, 8.9}, {15.8, 4.2}, {15.8, 19.8}, {8.2, 15.1}}, 1.5));
    drawShape(p, F::_stroke(1.9, F::_soft()), openArc(15.6, 12, 10.2, -0.74, 1.48));
}

void bubbles(QPainter& p, const QColor& ink)
{
    const QPainterPath back
        = T::_rounded(9.6, 2.8, 12, 9.4, 4.5).united(triangle({15, 11.4}, {19.8, 14.8}, {18.4, 10.6}));
    drawShape(p, F::_fill(F::_soft()), back);
    F::_box(p, F::_fill(), 2.4, 8.2, 13.8, 10.2, 4.9);
    drawShape(p, F::_fill(), triangle({5, 17}, {4.2, 21.6}, {9.8, 18}));
    for (const qreal x : {6.3, 9.3, 12.3})
        disc(p, F::_fill(ink), x, 13.3, 1.1);
}

void gold(QPainter& p)
{
    drawShape(p, F::_fill(F::_soft()), T::_ingot(1.1, 14.3));
    drawShape(p, F::_fill(F::_soft()), T::_ingot(12.3, 14.3));
    drawShape(p, F::_fill(), T::_ingot(6.7, 7.7));
    drawShape(p, F::_fill(), F::_spark(19.2, 4.6, 2.7));
}

void forex(QPainter& p, const QColor& ink)
{
    drawShape(p, F::_fill(F::_soft()), T::_circle(8.2, 8.6, 6.2).subtracted(T::_circle(15.4, 15, 7.6)));
    drawShape(p, F::_stroke(1.4), openArc(7.5, 7.6, 5, 0.85, 2 * M_PI - 1.7));
    F::_line(p, 4.0, 6.9, 7.2, 6.9, F::_stroke(1.2));
    F::_line(p, 4.0, 8.4, 7.2, 8.4, F::_stroke(1.2));
    disc(p, F::_fill(), 15.4, 15.0, 6.4);
    QPainterPath dollar({17.3, 13.4});
    dollar.cubicTo(16.6, 12.1, 13.5, 12.2, 13.5, 13.9);
    dollar.cubicTo(13.5, 15.6, 17.3, 14.5, 17.3, 16.2);
    dollar.cubicTo(17.3, 17.9, 14.2, 17.9, 13.5, 16.6);
    drawShape(p, F::_stroke(1.4, ink), dollar);
    F::_line(p, 15.4, 11.3, 15.4, 18.7, F::_stroke(1.2, ink));
}

void crypto(QPainter& p, const QColor& ink)
{
    disc(p, F::_fill(F::_soft()), 12, 12, 9.3);
    disc(p, F::_fill(), 12, 12, 6.9);
    QPainterPath coin;
    coin.moveTo(10.2, 8.4);
    coin.lineTo(10.2, 15.6);
    coin.moveTo(9.5, 8.4);
    coin.lineTo(12.3, 8.4);
    arcTo(coin, {12.3, 12.0}, 1.8);
    coin.lineTo(10.2, 12);
    coin.moveTo(12.3, 12);
    coin.lineTo(12.8, 12);
    arcTo(coin, {12.8, 15.6}, 1.8);
    coin.lineTo(9.5, 15.6);
    for (const qreal x : {11.0, 12.7}) {
        coin.moveTo(x, 6.9);
        coin.lineTo(x, 8.4);
        coin.moveTo(x, 15.6);
        coin.lineTo(x, 17.1);
    }
    drawShape(p, F::_stroke(1.4, ink), coin);
}

void idea(QPainter& p, const QColor& ink)
{
    const GlyphPaint ray = F::_stroke(1.7, F::_soft());
    F::_line(p, 12.0, 0.8, 12.0, 2.2, ray);
    F::_line(p, 5.1, 3.5, 6.1, 4.5, ray);
    F::_line(p, 18.9, 3.5, 17.9, 4.5, ray);
    F::_line(p, 2.4, 10.2, 3.8, 10.2, ray);
    F::_line(p, 21.6, 10.2, 20.2, 10.2, ray);
    QPainterPath bulb({9.4, 16.8});
    bulb.lineTo(9.4, 15.3);
    bulb.cubicTo(7.5, 14.2, 6.3, 12.4, 6.3, 10.2);
    arcTo(bulb, {17.7, 10.2}, 5.7);
    bulb.cubicTo(17.7, 12.4, 16.5, 14.2, 14.6, 15.3);
    bulb.lineTo(14.6, 16.8);
    bulb.closeSubpath();
    drawShape(p, F::_fill(), bulb);
    QPainterPath filament({10.2, 10.6});
    filament.lineTo(12, 12.6);
    filament.lineTo(13.8, 10.6);
    filament.moveTo(12, 12.6);
    filament.lineTo(12, 16.2);
    drawShape(p, F::_stroke(1.3, ink), filament);
    F::_box(p, F::_fill(F::_soft()), 9.3, 17.9, 5.4, 1.7, 0.85);
    F::_box(p, F::_fill(F::_soft()), 10.2, 20.4, 3.6, 1.6, 0.8);
}

void bot(QPainter& p, const QColor& ink)
{
    F::_line(p, 12.0, 7.6, 12.0, 5.0, F::_stroke(1.8, F::_soft()));
    disc(p, F::_fill(), 12.0, 3.9, 1.7);
    F::_box(p, F::_fill(F::_soft()), 1.8, 11.4, 2.7, 4.8, 1.35);
    F::_box(p, F::_fill(F::_soft()), 19.5, 11.4, 2.7, 4.8, 1.35);
    F::_box(p, F::_fill(), 4.5, 7.4, 15, 12.6, 4.2);
    disc(p, F::_fill(ink), 9.0, 12.6, 1.6);
    disc(p, F::_fill(ink), 15.0, 12.6, 1.6);
    F::_line(p, 9.7, 16.4, 14.3, 16.4, F::_stroke(1.5, ink));
}

void book(QPainter& p, const QColor& ink)
{
    QPainterPath left({11.3, 6.8});
    left.quadTo(7.4, 3.9, 2.7, 5.2);
    left.lineTo(2.7, 17.9);
    left.quadTo(7.4, 16.6, 11.3, 19.5);
    left.closeSubpath();
    drawShape(p, F::_fill(F::_soft()), left);
    QPainterPath right({12.7, 6.8});
    right.quadTo(16.6, 3.9, 21.3, 5.2);
    right.lineTo(21.3, 17.9);
    right.quadTo(16.6, 16.6, 12.7, 19.5);
    right.closeSubpath();
    drawShape(p, F::_fill(), right);
    F::_line(p, 5.4, 8.8, 8.7, 9.6, F::_stroke(1.3));
    F::_line(p, 5.4, 12.0, 8.7, 12.8, F::_stroke(1.3));
    F::_line(p, 15.3, 9.6, 18.6, 8.8, F::_stroke(1.3, ink));
    F::_line(p, 15.3, 12.8, 18.6, 12.0, F::_stroke(1.3, ink));
}

void shield(QPainter& p)
{
    QPainterPath body({12, 2.7});
    body.lineTo(19.3, 5.3);
    body.lineTo(19.3, 11.2);
    body.cubicTo(19.3, 15.9, 16.4, 19.5, 12, 21.3);
    body.cubicTo(7.6, 19.5, 4.7, 15.9, 4.7, 11.2);
    body.lineTo(4.7, 5.3);
    body.closeSubpath();
    drawShape(p, F::_fill(F::_soft()), body);
    drawShape(p, F::_stroke(1.9), body);
    QPainterPath check({8.5, 11.9});
    check.lineTo(11.1, 14.5);
    check.lineTo(15.6, 9.4);
    drawShape(p, F::_stroke(2.1), check);
}

void trophy(QPainter& p, const QColor& ink)
{
    QPainterPath handles({7.6, 5.3});
    handles.cubicTo(2.6, 5, 3, 11, 8.4, 11.5);
    handles.moveTo(16.4, 5.3);
    handles.cubicTo(21.4, 5, 21, 11, 15.6, 11.5);
    drawShape(p, F::_stroke(1.8, F::_soft()), handles);
    QPainterPath cup({7, 3.4});
    cup.lineTo(17, 3.4);
    cup.lineTo(17, 8.8);
    cup.cubicTo(17, 12.4, 15, 14.5, 12, 14.5);
    cup.cubicTo(9, 14.5, 7, 12.4, 7, 8.8);
    cup.closeSubpath();
    drawShape(p, F::_fill(), cup);
    drawShape(p, F::_stroke(1.2), cup);
    F::_line(p, 12.0, 14.6, 12.0, 17.6, F::_stroke(2.2));
    F::_box(p, F::_fill(F::_soft()), 7.3, 18, 9.4, 2.9, 1.45);
    drawShape(p, F::_fill(ink), F::_spark(12, 8.3, 2.5));
}

void lifebuoy(QPainter& p)
{
    // The one paint of the ring, with flat ends so the white bands end square.
    QPen pen(F::_soft(), 5.4, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
    p.setBrush(Qt::NoBrush);
    p.setPen(pen);
    p.drawPath(openArc(12, 12, 13, 0, 2 * M_PI));
    pen.setColor(Qt::white);
    p.setPen(pen);
    for (int k = 0; k < 4; ++k)
        p.drawPath(openArc(12, 12, 13, k * M_PI / 2 + M_PI / 4 - 0.36, 0.72));
}

void coffee(QPainter& p)
{
    QPainterPath steam;
    for (const qreal x : {8.5, 13.1}) {
        steam.moveTo(x, 2.4);
        steam.cubicTo(x - 1.5, 4, x + 1.5, 5.2, x, 6.8);
    }
    drawShape(p, F::_stroke(1.7, F::_soft()), steam);
    QPainterPath handle({16.8, 10.9});
    handle.cubicTo(21.6, 10.5, 21.6, 16.6, 16.8, 16.2);
    drawShape(p, F::_stroke(2, F::_soft()), handle);
    const qreal left = 4.7, top = 9.2, right = 17, bottom = 19.4, small = 1.5, large = 5.2;
    QPainterPath cup({left, top + small});
    cup.arcTo(QRectF(left, top, 2 * small, 2 * small), 180, -90);
    cup.lineTo(right - small, top);
    cup.arcTo(QRectF(right - 2 * small, top, 2 * small, 2 * small), 90, -90);
    cup.lineTo(right, bottom - large);
    cup.arcTo(QRectF(right - 2 * large, bottom - 2 * large, 2 * large, 2 * large), 0, -90);
    cup.lineTo(left + large, bottom);
    cup.arcTo(QRectF(left, bottom - 2 * large, 2 * large, 2 * large), 270, -90);
    cup.closeSubpath();
    drawShape(p, F::_fill(), cup);
    F::_line(p, 3.4, 21.5, 18.3, 21.5, F::_stroke(1.9, F::_soft()));
}

void group(QPainter& p)
{
    QPainterPath sides;
    sides.setFillRule(Qt::WindingFill);
    sides.addPath(T::_circle(4.9, 9.6, 2.5));
    sides.addPath(T::_rounded(0.8, 13.7, 8.2, 6.6, 3.3));
    sides.addPath(T::_circle(19.1, 9.6, 2.5));
    sides.addPath(T::_rounded(15, 13.7, 8.2, 6.6, 3.3));
    QPainterPath middle;
    middle.setFillRule(Qt::WindingFill);
    middle.addPath(T::_circle(12, 8.4, 4.5));
    middle.addPath(T::_rounded(4.7, 12.2, 14.6, 10, 5));
    drawShape(p, F::_fill(F::_soft()), sides.subtracted(middle));
    disc(p, F::_fill(), 12, 8.4, 3.4);
    F::_box(p, F::_fill(), 5.8, 13.3, 12.4, 7.9, 3.95);
}

} // namespace

QString toString(ChatGlyph glyph)
{
    static const char* const names[] = {"megaphone", "bubbles", "gold",   "forex",  "crypto",   "idea",
                                        "calendar",  "bot",     "chart",  "book",   "shield",   "trophy",
                                        "lifebuoy",  "coffee",  "room",   "group"};
    return QStringLiteral("ChatGlyph.") + QLatin1String(names[static_cast<int>(glyph)]);
}

ChatGlyph chatGlyphFor(const QString& iconName)
{
    struct Entry {
        const char16_t* word;
        ChatGlyph glyph;
    };
    static constexpr Entry words[] = {
        {u"megaphone", ChatGlyph::megaphone}, {u"chat", ChatGlyph::bubbles},     {u"gold", ChatGlyph::gold},
        {u"forex", ChatGlyph::forex},         {u"crypto", ChatGlyph::crypto},    {u"idea", ChatGlyph::idea},
        {u"calendar", ChatGlyph::calendar},   {u"bot", ChatGlyph::bot},          {u"chart", ChatGlyph::chart},
        {u"book", ChatGlyph::book},           {u"shield", ChatGlyph::shield},    {u"trophy", ChatGlyph::trophy},
        {u"lifebuoy", ChatGlyph::lifebuoy},   {u"coffee", ChatGlyph::coffee},
    };
    for (const Entry& entry : words) {
        if (iconName == QStringView(entry.word))
            return entry.glyph;
    }
    return ChatGlyph::room;
}

// ---- ChatTopicIconPainter ------------------------------------------------------

QPainterPath ChatTopicIconPainter::_rounded(qreal x, qreal y, qreal w, qreal h, qreal r)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(x, y, w, h), r, r);
    return path;
}

QPainterPath ChatTopicIconPainter::_circle(qreal cx, qreal cy, qreal r)
{
    QPainterPath path;
    path.addEllipse(QPointF(cx, cy), r, r);
    return path;
}

QPainterPath ChatTopicIconPainter::_corners(const QList<QPointF>& points, qreal r)
{
    QPainterPath path;
    const qsizetype n = points.size();
    // A point r from `corner` towards `toward` (the corner itself for a zero side).
    const auto towards = [r](QPointF corner, QPointF toward) {
        const QLineF side(corner, toward);
        return side.length() > 0 ? corner + (toward - corner) * (r / side.length()) : corner;
    };
    for (qsizetype i = 0; i < n; ++i) {
        const QPointF corner = points[i];
        const QPointF a = towards(corner, points[(i + n - 1) % n]);
        const QPointF b = towards(corner, points[(i + 1) % n]);
        if (i == 0)
            path.moveTo(a);
        else
            path.lineTo(a);
        path.quadTo(corner, b);
    }
    path.closeSubpath();
    return path;
}

QPainterPath ChatTopicIconPainter::_ingot(qreal x, qreal y)
{
    return _corners({{x + 1.9, y}, {x + 8.7, y}, {x + 10.6, y + 5.7}, {x, y + 5.7}}, 1.2);
}

void ChatTopicIconPainter::_draw(QPainter& painter, ChatGlyph glyph, const QColor& ink)
{
    switch (glyph) {
    case ChatGlyph::megaphone:
        return megaphone(painter);
    case ChatGlyph::bubbles:
        return bubbles(painter, ink);
    case ChatGlyph::gold:
        return gold(painter);
    case ChatGlyph::forex:
        return forex(painter, ink);
    case ChatGlyph::crypto:
        return crypto(painter, ink);
    case ChatGlyph::idea:
        return idea(painter, ink);
    case ChatGlyph::calendar:
        return paintVelkGlyph(painter, VelkGlyph::calendar, ink);
    case ChatGlyph::bot:
        return bot(painter, ink);
    case ChatGlyph::chart:
        return paintVelkGlyph(painter, VelkGlyph::terminal, ink);
    case ChatGlyph::book:
        return book(painter, ink);
    case ChatGlyph::shield:
        return shield(painter);
    case ChatGlyph::trophy:
        return trophy(painter, ink);
    case ChatGlyph::lifebuoy:
        return lifebuoy(painter);
    case ChatGlyph::coffee:
        return coffee(painter);
    case ChatGlyph::room:
        return paintVelkGlyph(painter, VelkGlyph::affiliates, ink);
    case ChatGlyph::group:
        return group(painter);
    }
}

void ChatTopicIconPainter::paint(QPainter& painter, const QSizeF& size) const
{
    const QColor ink = paintVelkIconTile(painter, size, _tileColour, _dark);
    const ChatGlyph glyph = _glyph;
    paintOnVelkIconGrid(painter, size, [&](QPainter& grid) {
        grid.setRenderHint(QPainter::Antialiasing);
        _draw(grid, glyph, ink);
    });
}

bool ChatTopicIconPainter::shouldRepaint(const ChatTopicIconPainter& old) const
{
    return old._glyph != _glyph || old._tileColour != _tileColour || old._dark != _dark;
}

// ---- ChatTopicIcon -----------------------------------------------------------

ChatTopicIcon::ChatTopicIcon(ChatGlyph glyph, std::optional<QColor> colour, qreal size, QWidget* parent)
    : QWidget(parent), _size(std::max<qreal>(size, 0)), _colour(std::move(colour)),
      _painter(painterFor(glyph, _colour))
{
    const int side = qCeil(_size);
    setFixedSize(side, side);
    setAttribute(Qt::WA_TranslucentBackground);
}

ChatTopicIcon* ChatTopicIcon::topic(const chat::ChatTopic& topic, qreal size, QWidget* parent)
{
    return new ChatTopicIcon(chatGlyphFor(topic.icon), colourOf(topic), size, parent);
}

std::optional<QColor> ChatTopicIcon::colourOf(const chat::ChatTopic& topic)
{
    return topic.color ? std::optional<QColor>(QColor::fromRgba(*topic.color)) : std::nullopt;
}

ChatTopicIconPainter ChatTopicIcon::painterFor(ChatGlyph glyph, const std::optional<QColor>& colour) const
{
    return {glyph, colour.value_or(QColor::fromRgba(chatTopicDefaultTile)), themeOf(this).scheme.dark};
}

void ChatTopicIcon::setLook(ChatGlyph glyph, std::optional<QColor> colour)
{
    _colour = std::move(colour);
    follow(painterFor(glyph, _colour));
}

void ChatTopicIcon::follow(const ChatTopicIconPainter& next)
{
    if (!next.shouldRepaint(_painter))
        return;
    _painter = next;
    _stale = true;
    update();
}

bool ChatTopicIcon::event(QEvent* event)
{
    const bool result = QWidget::event(event);
    if (velkIconThemeMayHaveChanged(event))
        follow(painterFor(_painter.glyph(), _colour));
    return result;
}

void ChatTopicIcon::paintEvent(QPaintEvent*)
{
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(_size, _size) * ratio).toSize();
    if (pixels.isEmpty())
        return;
    if (_stale || _image.size() != pixels || _image.devicePixelRatioF() != ratio) {
        _image = QPixmap(pixels);
        _image.setDevicePixelRatio(ratio);
        _image.fill(Qt::transparent);
        try {
            QPainter painter(&_image);
            _painter.paint(painter, QSizeF(_size, _size));
        } catch (const std::exception&) {
            // A failed drawing leaves the tile as far as it got; the next
            // change of the look tries again.
        }
        _stale = false;
        ++_paintCount;
    }
    QPainter(this).drawPixmap(0, 0, _image);
}

} // namespace velk::ui

#include "moc_chat_topic_icon.cpp"
