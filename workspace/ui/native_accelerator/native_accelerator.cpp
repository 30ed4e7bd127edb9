/*
 * Reads an order-flow acceleration label into a short caption and paints the card and triangle
 * that show it. Reading is a chain of tests, from the cheap key prefix through type, line count
 * and signal word to the two patterns, and the first that fails gives no caption. A direction and
 * a theme pick one of four colour sets, which both painters take. The painters share their
 * geometry: the card's connector starts where the triangle's base lies, so those offsets must
 * change together.
 */
#include "workspace/ui/native_accelerator/native_accelerator.h"

#include "workspace/core/models/models.h"
#include "workspace/ui/feature_icon/painted_shadow.h"
#include "workspace/ui/theme/theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRegularExpression>
#include <QTextLayout>

#include <array>
#include <string>
#include <string_view>

namespace velk::ui {

namespace {

// Digits are written [0-9]: the signal's numbers are ASCII, and other
// scripts' digits must not pass as them.
const QRegularExpression& deltaLine()
{
    // Built once, on the first call. The anchoring makes the whole line match, so a trailing blank
    // fails. Blanks may follow the Δ but not "D:". Group 1 keeps sign and suffix: "D:-1.5K" gives
    // "-1.5K".
    static const QRegularExpression pattern = [] {
        QRegularExpression re(QRegularExpression::anchoredPattern(
            QStringLiteral("(?:D:|\u0394\\s*)([+-]?[0-9]+(?:\\.[0-9]+)?[KM]?)")));
        re.optimize();
        return re;
    }();
    return pattern;
}

const QRegularExpression& ratioLine()
{
    // The second ratio is optional as a whole: "R:2.5x" matches and leaves group 2 uncaptured,
    // while "R:2.5x D:" fails.
    static const QRegularExpression pattern = [] {
        QRegularExpression re(QRegularExpression::anchoredPattern(
            QStringLiteral("R:([0-9]+(?:\\.[0-9]+)?)x(?: D:([0-9]+(?:\\.[0-9]+)?)x)?")));
        re.optimize();
        return re;
    }();
    return pattern;
}

constexpr std::string_view bullKey = "tolvernBullZel:";
constexpr std::string_view bearKey = "tolvernBearZel:";

// Points at the string inside the JSON instead of copying it, so the result must not outlive the
// label. Null when the value is not a string.
const std::string* textOf(const Json& label, std::string_view key)
{
    const Json& value = models::field(label, key);
    return value.is_string() ? &value.get_ref<const std::string&>() : nullptr;
}

QString utf8Text(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

const QString separator = QStringLiteral("  \u00B7  ");

} // namespace

std::optional<NativeAcceleratorCaption> NativeAcceleratorCaption::read(const Json& label)
{
    // A missing key reads as empty text, which fails the test like any
    // other value that is not a text.
    const std::string* key = textOf(label, "key");
    if (!key)
        return std::nullopt;
    return read(label, *key);
}

std::optional<NativeAcceleratorCaption> NativeAcceleratorCaption::read(const Json& label, std::string_view key)
{
    // Either prefix passes; the direction comes from `type` alone, and the signal word must then
    // agree with it.
    if (!(key.starts_with(bullKey) || key.starts_with(bearKey)))
        return std::nullopt;
    const Json& type = models::field(label, "type");
    bool bullish = false;
    if (models::isText(type, "arrow_up"))
        bullish = true;
    else if (!models::isText(type, "arrow_down"))
        return std::nullopt;
    const std::string* body = textOf(label, "text");
    if (!body)
        return std::nullopt;

    // Splits at line feeds into views of the label's own text, with no copies. A line feed after
    // the second line makes an empty third one, which the ratio pattern then refuses.
    std::array<std::string_view, 3> lines;
    std::size_t count = 0;
    const std::string_view all(*body);
    for (std::size_t start = 0;;) {
        // Tested before the write below, so that a fourth line ends the read instead of running
        // past the array.
        if (count == lines.size())
            return std::nullopt;
        const std::size_t end = all.find('\n', start);
        lines[count++] = all.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    if (count < 2)
        return std::nullopt;

    const std::string_view signal = lines[0];
    const std::string_view word = bullish ? "BuZel" : "BeZel";
    // The length is compared first, so back() is not reached on an empty line. "BuZel+" has the 5
    // letters and one sign; "BuZel" alone or "BuZel++" fails.
    if (signal.size() != word.size() + 1 || !signal.starts_with(word) || (signal.back() != '+' && signal.back() != '-'))
        return std::nullopt;

    const QRegularExpressionMatch delta = deltaLine().match(utf8Text(lines[1]));
    if (!delta.hasMatch())
        return std::nullopt;
    // The lines "D:-1.5K" and "R:2.5x D:1.3x" become "Δ -1.5K  ·  R 2.5×  ·  Δr 1.3×"; the numbers
    // are carried over as text and not rounded.
    QString caption = QStringLiteral("\u0394 ") + delta.capturedView(1);
    if (count == 3) {
        const QRegularExpressionMatch ratios = ratioLine().match(utf8Text(lines[2]));
        if (!ratios.hasMatch())
            return std::nullopt;
        caption += separator + QStringLiteral("R ") + ratios.capturedView(1) + u'\u00D7';
        if (ratios.hasCaptured(2))
            caption += separator + QStringLiteral("\u0394r ") + ratios.capturedView(2) + u'\u00D7';
    }
    return NativeAcceleratorCaption{bullish, QString(QChar::fromLatin1(signal.back())), caption};
}

NativeAcceleratorPalette::NativeAcceleratorPalette(bool bullish, bool dark)
{
    struct Set {
        QRgb ink, muted, fill, border, accent;
    };
    static constexpr Set darkBull{0xFF6CE1BB, 0xFFA3C4B9, 0xFF132C26, 0xFF315E4E, 0xFF40C99A};
    static constexpr Set darkBear{0xFFFF9BAD, 0xFFD4B3BD, 0xFF322027, 0xFF70404E, 0xFFF47690};
    static constexpr Set lightBull{0xFF086B53, 0xFF366858, 0xFFF0FAF6, 0xFFADD9C9, 0xFF098667};
    static constexpr Set lightBear{0xFFB12E47, 0xFF8B5260, 0xFFFFF3F5, 0xFFEFB6C2, 0xFFD3415E};
    // The theme is chosen first, then the direction within it.
    const Set& set = dark ? (bullish ? darkBull : darkBear) : (bullish ? lightBull : lightBear);
    ink = QColor::fromRgba(set.ink);
    muted = QColor::fromRgba(set.muted);
    fill = QColor::fromRgba(set.fill);
    border = QColor::fromRgba(set.border);
    accent = QColor::fromRgba(set.accent);
}

void paintAcceleratorCard(QPainter& painter, const QRectF& card, const QPointF& anchor, int direction,
                          const NativeAcceleratorPalette& palette, const QTextLayout& text, const QString& sign)
{
    const int d = direction < 0 ? -1 : 1;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(card, 6, 6);
    // Drawn before the fill, which covers the part of the shadow under the card and leaves what
    // shows around it, shifted 2 down.
    paintBlurredShape(painter, shape.translated(0, 2), QColor::fromRgba(0x12000000), 3);
    painter.fillPath(shape, palette.fill);
    painter.setPen(QPen(palette.border, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);

    const qreal edge = d > 0 ? card.top() : card.bottom();
    // Still uses the border pen set for the outline. With the anchor at y 100 and direction +1 it
    // runs from 109 down to the card's top; with −1, from 91 up to its bottom.
    painter.drawLine(QLineF(anchor.x(), anchor.y() + 9 * d, anchor.x(), edge));

    // Lines without a colour of their own are drawn in the ink.
    painter.setPen(palette.ink);
    text.draw(&painter, card.topLeft() + QPointF(9, 6));

    // 15 wide and starting 24 from the right edge, the badge leaves 9 free there, the same inset
    // the text has on the left.
    const QRectF badge(card.right() - 24, card.top() + 6, 15, 14);
    QPainterPath badgeShape;
    badgeShape.addRoundedRect(badge, 3, 3);
    painter.fillPath(badgeShape, withAlpha(palette.accent, 0.14));
    QFont font(velkTheme(false).fontFamily);
    font.setPixelSize(11);
    font.setWeight(QFont::Bold);
    painter.setFont(font);
    painter.setPen(palette.ink);
    painter.drawText(badge, Qt::AlignCenter, sign);
    painter.restore();
}

void paintAcceleratorMarker(QPainter& painter, const QPointF& anchor, int direction,
                            const NativeAcceleratorPalette& palette)
{
    const int d = direction < 0 ? -1 : 1;
    const qreal x = anchor.x();
    const qreal y = anchor.y();
    // Multiplying by d mirrors the triangle about the anchor: at y 100 the tip is at 103 and the
    // base at 109 for +1, 97 and 91 for −1.
    const QPolygonF triangle{QPointF(x, y + 3 * d), QPointF(x - 4, y + 9 * d), QPointF(x + 4, y + 9 * d)};
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.accent);
    painter.drawPolygon(triangle);
    painter.restore();
}

} // namespace velk::ui
