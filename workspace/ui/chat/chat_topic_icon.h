#pragma once

// The Chatroom's topic icons: the feature icons' tile in the topic's colour
// with one of the chat's own glyphs on the same 24-unit grid. Painting is a
// pure function of (glyph, tile colour, dark flag); the view keeps its image
// until one of the three changes.

#include <QColor>
#include <QPixmap>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <array>
#include <optional>

class QPainter;
class QPainterPath;
class QPointF;

namespace velk::chat {
struct ChatTopic;
}

namespace velk::ui {

struct GlyphPaint;

// The order is the glyphs' index and must not change.
enum class ChatGlyph {
    megaphone,
    bubbles,
    gold,
    forex,
    crypto,
    idea,
    calendar,
    bot,
    chart,
    book,
    shield,
    trophy,
    lifebuoy,
    coffee,
    room,
    group,
};

inline constexpr std::array<ChatGlyph, 16> allChatGlyphs{
    ChatGlyph::megaphone, ChatGlyph::bubbles, ChatGlyph::gold,   ChatGlyph::forex,  ChatGlyph::crypto,
    ChatGlyph::idea,      ChatGlyph::calendar, ChatGlyph::bot,   ChatGlyph::chart,  ChatGlyph::book,
    ChatGlyph::shield,    ChatGlyph::trophy,  ChatGlyph::lifebuoy, ChatGlyph::coffee, ChatGlyph::room,
    ChatGlyph::group,
};

// "ChatGlyph." followed by the value's name.
QString toString(ChatGlyph glyph);

// The glyph of a topic's icon name, compared exactly and with case; any other
// name, the empty one included, is `room`. No name gives `group`: that glyph
// is the Chatroom's own and is asked for by value.
ChatGlyph chatGlyphFor(const QString& iconName);

// The tile of a topic without a colour and of the Chatroom itself.
inline constexpr QRgb chatTopicDefaultTile = 0xFF2864ED;

class ChatTopicIconPainter {
public:
    ChatTopicIconPainter() = default;
    ChatTopicIconPainter(ChatGlyph glyph, const QColor& tileColour, bool dark)
        : _glyph(glyph), _tileColour(tileColour), _dark(dark)
    {
    }

    ChatGlyph glyph() const { return _glyph; }
    const QColor& tileColour() const { return _tileColour; }
    bool dark() const { return _dark; }

    // The tile over (0, 0)–size, then the glyph on the grid with the ink the
    // tile gives.
    void paint(QPainter& painter, const QSizeF& size) const;
    // False only for the same glyph, an equal colour and the same dark flag.
    bool shouldRepaint(const ChatTopicIconPainter& old) const;

    // Shapes in grid units. The fills, strokes, the soft white, boxes, lines
    // and sparkles are the feature icons' own.
    static QPainterPath _rounded(qreal x, qreal y, qreal w, qreal h, qreal r);
    static QPainterPath _circle(qreal cx, qreal cy, qreal r);
    // The closed polygon through `points` with every corner cut by a
    // quadratic curve from r before the corner to r after it.
    static QPainterPath _corners(const QList<QPointF>& points, qreal r);
    static QPainterPath _ingot(qreal x, qreal y);
    static void _draw(QPainter& painter, ChatGlyph glyph, const QColor& ink);

private:
    ChatGlyph _glyph = ChatGlyph::room;
    QColor _tileColour = QColor::fromRgba(chatTopicDefaultTile);
    bool _dark = false;
};

// A size × size topic icon following the theme of the tree it is in.
class ChatTopicIcon final : public QWidget {
    Q_OBJECT
public:
    ChatTopicIcon(ChatGlyph glyph, std::optional<QColor> colour, qreal size, QWidget* parent = nullptr);

    // The icon of a topic: the glyph of its icon name, its colour when it has one.
    static ChatTopicIcon* topic(const chat::ChatTopic& topic, qreal size, QWidget* parent = nullptr);
    // A topic's opaque colour, none without one (the default tile).
    static std::optional<QColor> colourOf(const chat::ChatTopic& topic);

    const ChatTopicIconPainter& painter() const { return _painter; }
    // A new glyph or colour repaints only when it changes the painter.
    void setLook(ChatGlyph glyph, std::optional<QColor> colour);
    // How many times the icon was painted afresh (not from its kept image).
    int paintCount() const { return _paintCount; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void follow(const ChatTopicIconPainter& next);
    ChatTopicIconPainter painterFor(ChatGlyph glyph, const std::optional<QColor>& colour) const;

    qreal _size;
    std::optional<QColor> _colour;
    ChatTopicIconPainter _painter;
    QPixmap _image;
    bool _stale = true;
    int _paintCount = 0;
};

} // namespace velk::ui
