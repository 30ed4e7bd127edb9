/*
 * Paints the tiles of a mobile chart sheet and lays out the sheet's heading. A tile leaves its
 * action and selected state to the icon button it derives from, and replaces the painting with a
 * tinted card, an icon box and a title of at most two lines. Its colours come from the accent and
 * the widget's palette at each paint, so no theme is stored. The heading is a plain row of badge,
 * texts and close button, put together once in its constructor.
 */
#include "workspace/ui/chart_panels/drawing_tools/native_mobile_chart_tile.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>

namespace velk::ui {

namespace {

QColor mobileTileBlend(const QColor& over, double opacity, const QColor& under)
{
    const auto mix = [opacity](double top, double bottom) { return top * opacity + bottom * (1 - opacity); };
    return QColor::fromRgbF(float(mix(over.redF(), under.redF())), float(mix(over.greenF(), under.greenF())),
                            float(mix(over.blueF(), under.blueF())));
}

// Replaces the alpha, whatever the colour had before.
QColor mobileTileAlpha(QColor color, double opacity)
{
    color.setAlphaF(float(opacity));
    return color;
}

// The title in at most two centred lines, the second cut with an ellipsis.
void paintMobileTileTitle(QPainter& painter, const QString& title, const QFont& font, const QRectF& area)
{
    const QFontMetricsF metrics(font);
    // The font must have its size set in pixels: pixelSize() is -1 for a font sized in points, and
    // the line height would be negative. At 11 px it is 12.65, rounded to 13.
    const double lineHeight = std::round(font.pixelSize() * 1.15);
    QTextLayout layout(title, font);
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width decides how much text the line takes, so it has to be set before the line's
        // length is read or the next line is created.
        line.setLineWidth(area.width());
        if (lines.size() == 1) {
            // The second line gets the whole rest of the title, not just what would fit by
            // wrapping, so the ellipsis appears exactly when something is cut. simplified() turns
            // line breaks in that rest into spaces.
            lines.append(metrics.elidedText(title.mid(line.textStart()).simplified(), Qt::ElideRight, area.width()));
            break;
        }
        lines.append(title.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    painter.setFont(font);
    double y = area.top();
    for (const QString& text : lines) {
        painter.drawText(QRectF(area.left(), y, area.width(), lineHeight), Qt::AlignCenter, text);
        y += lineHeight;
    }
}

// The heading's icon in its tinted square; decoration only.
class MobileHeadingBadge : public QWidget {
public:
    MobileHeadingBadge(NativeDrawingIcon icon, QWidget* parent)
        : QWidget(parent)
        , _icon(std::move(icon))
    {
        setFixedSize(40, 40);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(mobileTileAlpha(nativeDrawingAccent, 0.12));
        painter.drawRoundedRect(QRectF(rect()), 12, 12);
        if (_icon) {
            // An exception must not leave a paint event, as Qt does not support throwing through
            // its event loop. A failing icon leaves just the tinted square.
            try {
                _icon(painter, QRectF(10, 10, 20, 20), nativeDrawingAccent);
            } catch (...) {
                qWarning("Chart panel icon failed to paint");
            }
        }
    }

private:
    NativeDrawingIcon _icon;
};

} // namespace

NativeMobileChartTile::NativeMobileChartTile(const QString& title, NativeDrawingIcon leading,
                                             std::function<void()> action, bool selected, QWidget* parent)
    : NativeDrawingIconButton(std::move(leading), std::move(action), title, 20, {}, parent)
    , _hasAction(isEnabled())
{
    setSelected(selected);
    // The tile grows with its column up to the 142 px maximum, while its height stays at the 84 px
    // of sizeHint.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMaximumSize(142, 84);
}

QSize NativeMobileChartTile::sizeHint() const
{
    return {142, 84};
}

void NativeMobileChartTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor surface = palette().color(QPalette::Window);
    const QColor text = isSelected() ? nativeDrawingAccent : palette().color(QPalette::WindowText);
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Blended to an opaque colour rather than painted half transparent, so the card looks the same
    // whatever lies behind it.
    painter.setBrush(mobileTileBlend(nativeDrawingAccent, isSelected() ? 0.17 : 0.055, surface));
    painter.setPen(QPen(isSelected() ? mobileTileAlpha(nativeDrawingAccent, 0.55) : palette().color(QPalette::Mid), 1));
    painter.drawRoundedRect(frame, 14, 14);

    QFont font = this->font();
    font.setPixelSize(11);
    font.setWeight(QFont::DemiBold);
    const double lineHeight = std::round(11 * 1.15);
    // Room for two title lines is always counted, so the icon boxes of neighbouring tiles line up
    // even if one title is short. That makes 29 + 6 + 2 * 13 = 61, and in a tile 84 px high the
    // content starts at 11.5. In a low tile the top stays at 4 and the content runs towards the
    // lower edge.
    const double contentHeight = 29 + 6 + 2 * lineHeight;
    const double top = std::max(4.0, (height() - contentHeight) / 2);
    const QRectF box((width() - 34) / 2.0, top, 34, 29);
    painter.setPen(Qt::NoPen);
    painter.setBrush(mobileTileAlpha(nativeDrawingAccent, _hasAction ? 0.10 : 0.035));
    painter.drawRoundedRect(box, 9, 9);
    paintIcon(painter, QRectF(box.center().x() - 10, box.center().y() - 10, 20, 20), text);

    // The box was painted without a pen, and text is drawn with the pen, so it has to be set
    // again.
    painter.setPen(text);
    paintMobileTileTitle(painter, label(), font, QRectF(6, box.bottom() + 6, width() - 12, 2 * lineHeight));
}

NativeMobileChartSheetHeading::NativeMobileChartSheetHeading(const QString& title, const QString& overline,
                                                             const QString& closeLabel, NativeDrawingIcon icon,
                                                             std::function<void()> onClose, QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);

    auto* badge = new MobileHeadingBadge(std::move(icon), this);
    row->addWidget(badge);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* overlineLabel = new QLabel(overline, this);
    overlineLabel->setTextFormat(Qt::PlainText);
    QFont overlineFont = overlineLabel->font();
    overlineFont.setPixelSize(11);
    overlineFont.setBold(true);
    overlineFont.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    overlineLabel->setFont(overlineFont);
    // A palette role instead of a fixed colour, so the overline follows a change of palette.
    overlineLabel->setForegroundRole(QPalette::PlaceholderText);
    auto* titleLabel = new QLabel(title, this);
    titleLabel->setTextFormat(Qt::PlainText);
    QFont titleFont = titleLabel->font();
    titleFont.setPixelSize(22);
    titleFont.setBold(true);
    titleLabel->setFont(titleFont);
    for (QLabel* label : {overlineLabel, titleLabel}) {
        // Long texts are cut off instead of widening the heading and pushing the close button out.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        label->setMinimumWidth(0);
        texts->addWidget(label);
    }
    row->addLayout(texts, 1);

    _close = new NativeDrawingIconButton(
        [](QPainter& painter, const QRectF& box, const QColor& color) {
            painter.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap));
            // A quarter is taken off each side, so in a 22 px box the cross measures 11 px and its
            // round caps stay well inside.
            const QRectF cross = box.adjusted(box.width() * 0.25, box.height() * 0.25, -box.width() * 0.25,
                                              -box.height() * 0.25);
            painter.drawLine(cross.topLeft(), cross.bottomRight());
            painter.drawLine(cross.topRight(), cross.bottomLeft());
        },
        std::move(onClose), closeLabel, 22, {}, this);
    row->addWidget(_close);
}

} // namespace velk::ui

#include "moc_native_mobile_chart_tile.cpp"
