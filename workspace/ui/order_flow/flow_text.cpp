/*
 * Shows single-line texts that adapt to the width they are given, and supplies the panels' fonts
 * and their wait for a held mouse button. The fitting is worked out afresh at each paint from the
 * full text, so a resize needs no bookkeeping and text() still returns the whole string. The size
 * hints feed the layout with the height, which is fixed, while the width is left to the column.
 */
#include "workspace/ui/order_flow/flow_text.h"

#include "workspace/ui/theme/theme.h"

#include <QCursor>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace velk::order_flow {

FlowText::FlowText(const QString& text, const QColor& colour, const QFont& font, QWidget* parent,
                   Qt::Alignment alignment, Fit fit)
    : QWidget(parent)
    , _text(text)
    , _colour(colour)
    , _alignment(alignment)
    , _fit(fit)
{
    setFont(font);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

FlowText::FlowText(const QString& text, Tone tone, const QFont& font, QWidget* parent, Qt::Alignment alignment,
                   Fit fit)
    : FlowText(text, QColor(), font, parent, alignment, fit)
{
    // Set after delegating with an invalid colour; colour() looks at the tone first, so that
    // placeholder is not drawn with.
    _tone = tone;
}

QColor FlowText::colour() const
{
    if (!_tone) {
        return _colour;
    }
    const ui::VelkTheme& theme = ui::themeOf(this);
    return *_tone == Tone::ink ? theme.ink() : theme.muted();
}

void FlowText::setText(const QString& text)
{
    // Panels can set the same text repeatedly without causing a new layout or repaint.
    if (text == _text) {
        return;
    }
    _text = text;
    updateGeometry();
    update();
}

QSize FlowText::sizeHint() const
{
    const QFontMetricsF metrics(font());
    // Rounded up plus a spare pixel, so 41.2 px asks for 43 and rounding does not force an
    // ellipsis at that width.
    return QSize(int(std::ceil(metrics.horizontalAdvance(_text))) + 1, int(std::ceil(metrics.height())));
}

QSize FlowText::minimumSizeHint() const
{
    return QSize(0, sizeHint().height());
}

void FlowText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(colour());
    QFont shown = font();
    QString text = _text;
    const QFontMetricsF metrics(shown);
    const qreal needed = metrics.horizontalAdvance(text);
    if (needed > width() && width() > 0) {
        if (_fit == Fit::shrink) {
            // A font is sized in pixels or in points, and the unit not in use reads as -1. A 12 px
            // text needing 100 px in a 75 px column shrinks to 9 px.
            const qreal size = shown.pixelSize() > 0 ? shown.pixelSize() : shown.pointSizeF();
            const qreal scaled = std::max<qreal>(1, size * width() / needed);
            if (shown.pixelSize() > 0) {
                shown.setPixelSize(std::max(1, int(scaled)));
            } else {
                shown.setPointSizeF(scaled);
            }
        } else {
            text = metrics.elidedText(text, Qt::ElideRight, width());
        }
    }
    painter.setFont(shown);
    // Vertical flags are dropped because the text is centred vertically; no horizontal flag means
    // left.
    const Qt::Alignment horizontal = _alignment & Qt::AlignHorizontal_Mask;
    painter.drawText(rect(), int(horizontal ? horizontal : Qt::AlignLeft) | Qt::AlignVCenter | Qt::TextSingleLine,
                     text);
}

bool flowDeferWhilePressed(QWidget* area, bool& waiting, std::function<void()> again)
{
    const bool pressed = area && area->isVisible() && QGuiApplication::mouseButtons() != Qt::NoButton
                         && area->rect().contains(area->mapFromGlobal(QCursor::pos()));
    if (pressed && !waiting) {
        waiting = true;
        // With `area` as context, its destruction cancels the call. `waiting` is captured by
        // reference and must live as long as `area`. It is cleared before again(), so a button
        // still held can start another wait.
        QTimer::singleShot(100, area, [&waiting, again = std::move(again)] {
            waiting = false;
            again();
        });
    }
    return pressed;
}

QFont flowFont(int pixelSize, int weight, const QString& family)
{
    QFont font = family.isEmpty() ? QFont() : QFont(family);
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Weight(weight));
    return font;
}

QFont flowMonoFont(int pixelSize, bool strong)
{
    return flowFont(pixelSize, strong ? 700 : 400, QStringLiteral("DejaVu Sans Mono"));
}

} // namespace velk::order_flow

#include "moc_flow_text.cpp"
