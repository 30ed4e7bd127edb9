/*
 * Draws text broken into a limited number of lines and tells layouts how high it is at a given
 * width. Measuring and painting both take their lines from linesAt and their spacing from
 * lineStep, so the reserved height matches what is drawn. Broken lines are cached per width for
 * one font.
 */
#include "workspace/ui/components/support/clamped_text.h"

#include "workspace/ui/components/support/component_support.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace velk::ui {

ClampedText::ClampedText(const QString& text, int lines, QWidget* parent)
    : QWidget(parent), _text(text), _lines(qMax(1, lines))
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Assistive technology gets the whole text, even when the drawn one is cut.
    setAccessibleName(text);
}

void ClampedText::setColour(const QColor& colour)
{
    _colour = colour;
    update();
}

void ClampedText::setLineHeight(qreal multiple)
{
    // The height changes but the line breaks do not, so the cache stays valid.
    _lineHeight = multiple;
    updateGeometry();
    update();
}

qreal ClampedText::lineStep() const
{
    const QFontMetricsF metrics(font());
    if (_lineHeight <= 0)
        return metrics.lineSpacing();
    // Qt reports a pixel size of -1 for a font set in points; the metrics' height then serves as
    // the base.
    const qreal size = font().pixelSize() > 0 ? font().pixelSize() : metrics.height();
    // Never less than the font's height: 14 pixels at 1.5 gives 21, unless the font itself is
    // taller.
    return qMax(metrics.height(), size * _lineHeight);
}

QStringList ClampedText::linesAt(int width) const
{
    // Checking here catches a font change from any source at the next use.
    if (font() != _brokenIn) {
        _broken.clear();
        _brokenIn = font();
    }
    if (const auto known = _broken.constFind(width); known != _broken.constEnd())
        return *known;
    // A layout asks about a few widths; a window edge dragged asks about
    // every one on the way, which are not worth keeping.
    if (_broken.size() >= 8)
        _broken.clear();
    return *_broken.insert(width, clampedLines(_text, font(), width, _lines));
}

int ClampedText::heightForWidth(int width) const
{
    // An empty text still takes one line's height.
    const qsizetype lines = qMax<qsizetype>(1, linesAt(width).size());
    return int(std::ceil(lineStep() * lines));
}

QSize ClampedText::sizeHint() const
{
    const int natural = int(std::ceil(_advance.of(font(), _text)));
    return {natural, heightForWidth(natural)};
}

QSize ClampedText::minimumSizeHint() const
{
    // Zero width lets a layout squeeze the text, which then wraps or elides.
    return {0, int(std::ceil(lineStep()))};
}

void ClampedText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(_colour.isValid() ? _colour : palette().color(QPalette::WindowText));
    const QFontMetricsF metrics(font());
    const qreal step = lineStep();
    // The extra leading sits evenly above and below each line.
    qreal y = (_lineHeight > 0 ? (step - metrics.height()) / 2 : 0) + metrics.ascent();
    for (const QString& line : linesAt(width())) {
        painter.drawText(QPointF(0, y), line);
        y += step;
    }
}

} // namespace velk::ui

#include "moc_clamped_text.cpp"
