/*
 * Shows how far a bot's setup has come as a card with a title, a progress bar, a count, one marked
 * row per step and a closing detail line. setProgress turns the JSON map into a step list, a
 * completed count and an attention flag, and rebuild then replaces the card's whole body from
 * those members. Colours are fixed into the widgets as they are built, so a palette change goes
 * through rebuild too. The bar and the step marks paint themselves and hold only the values handed
 * to them.
 */
#include "workspace/ui/bots/setup_progress.h"

#include "workspace/core/models/models.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/support/role_label.h"
#include "workspace/ui/theme/theme.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <cmath>

namespace velk::ui {

namespace {

// The mark in front of a step: a check, a warning triangle or an open circle.
class SetupStepMarkGlyph final : public QWidget {
public:
    SetupStepMarkGlyph(BotSetupProgressCard::StepMark mark, const QColor& colour, QWidget* parent)
        : QWidget(parent), _mark(mark), _colour(colour)
    {
        setFixedSize(16, 16);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The inset turns the 16 by 16 widget into a 13 by 13 box from 1.5 to 14.5, which leaves
        // room for the open circle's outline; without it the stroke would be cut at the edges.
        const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        switch (_mark) {
        case BotSetupProgressCard::StepMark::done: {
            painter.setPen(Qt::NoPen);
            painter.setBrush(_colour);
            painter.drawEllipse(box);
            painter.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            QPainterPath tick;
            // The tick's points are fractions of the box, so it scales with the disc; here it
            // starts at about (5.0, 8.3).
            tick.moveTo(box.left() + box.width() * 0.27, box.top() + box.height() * 0.52);
            tick.lineTo(box.left() + box.width() * 0.44, box.top() + box.height() * 0.68);
            tick.lineTo(box.left() + box.width() * 0.74, box.top() + box.height() * 0.34);
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(tick);
            break;
        }
        case BotSetupProgressCard::StepMark::warning: {
            QPainterPath triangle;
            triangle.moveTo(box.center().x(), box.top());
            triangle.lineTo(box.right(), box.bottom());
            triangle.lineTo(box.left(), box.bottom());
            triangle.closeSubpath();
            painter.setPen(Qt::NoPen);
            painter.setBrush(_colour);
            painter.drawPath(triangle);
            painter.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
            // With the box running from 1.5 to 14.5, the stem goes from y 6.5 to 10 and the dot
            // sits at 12.5. The round cap is what gives the single point its round shape.
            painter.drawLine(QPointF(box.center().x(), box.top() + 5), QPointF(box.center().x(), box.bottom() - 4.5));
            painter.drawPoint(QPointF(box.center().x(), box.bottom() - 2));
            break;
        }
        case BotSetupProgressCard::StepMark::open:
            painter.setPen(QPen(_colour, 1.4));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(box);
            break;
        }
    }

private:
    BotSetupProgressCard::StepMark _mark;
    QColor _colour;
};

QString setupProgressText(const Json& value, std::string_view key)
{
    return models::textValue(value, key);
}

} // namespace

SetupProgressBar::SetupProgressBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("setup-progress-bar"));
    setFixedHeight(5);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SetupProgressBar::setValue(qreal fraction, const QColor& colour)
{
    // Clamping keeps the filled part from running past the track in paintEvent.
    _fraction = qBound<qreal>(0, fraction, 1);
    _colour = colour;
    update();
}

void SetupProgressBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect());
    const qreal radius = track.height() / 2;
    QColor rail = _colour;
    rail.setAlphaF(0.18);
    painter.setPen(Qt::NoPen);
    painter.setBrush(rail);
    painter.drawRoundedRect(track, radius, radius);
    if (_fraction > 0) {
        // The fill is never narrower than the bar is high, so its ends stay round: on a 200 pixel
        // track a fraction of 0.01 would give 2 pixels and is drawn as 5. A fraction of zero
        // leaves just the pale rail.
        painter.setBrush(_colour);
        painter.drawRoundedRect(QRectF(track.left(), track.top(), qMax(track.height(), track.width() * _fraction),
                                       track.height()),
                                radius, radius);
    }
}

BotSetupProgressCard::BotSetupProgressCard(const Json& progress, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("bot-setup-progress"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* holder = new QWidget;
    _column = new QVBoxLayout(holder);
    _column->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new GlassCard(holder, {.key = QStringLiteral("bot-setup-progress-card")}, this));
    // Must come last, because rebuild adds the body to _column.
    setProgress(progress);
}

void BotSetupProgressCard::setProgress(const Json& progress)
{
    // The map is kept because rebuild reads the title and detail from it again after a palette
    // change.
    _progress = models::object(progress);
    _steps.clear();
    const Json& steps = models::field(_progress, "steps");
    // Anything but an array leaves the list empty. Each array item yields a row, with objects and
    // other kinds shown as their JSON text, so row indexes match the array's.
    if (steps.is_array()) {
        for (const Json& step : steps)
            _steps << (step.is_string() || step.is_number() ? models::textValue(step, QString())
                                                            : QString::fromUtf8(models::encodeJson(step)));
    }
    const double completed = models::number(_progress, "completed").value_or(0);
    // A missing or non-finite count becomes 0 and fractions are dropped. The clamp runs before the
    // conversion to int, which is undefined for a double out of range. With 4 steps, 2.9 gives 2,
    // 9 gives 4 and -1 gives 0.
    const double whole = std::isfinite(completed) ? std::trunc(completed) : 0;
    _completed = int(qBound<double>(0, whole, _steps.size()));
    _attention = models::isTrue(_progress, "needsAttention");
    // Runs before the accessibility event, so that the new accessible name is in place when it is
    // announced.
    rebuild();
    // The card is a live region: assistive technology reads it again.
    QAccessibleEvent changed(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
}

// Steps count as done strictly in order. With 5 steps, 2 completed and attention needed, indexes 0
// and 1 are done, 2 is the warning, 3 and 4 are open. Once all are completed no row carries the
// warning, though the bar stays amber while the flag is set.
BotSetupProgressCard::StepMark BotSetupProgressCard::stepMark(int index) const
{
    if (index < _completed)
        return StepMark::done;
    if (index == _completed && _attention)
        return StepMark::warning;
    return StepMark::open;
}

bool BotSetupProgressCard::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    // Without a body there is nothing to recolour yet; the first rebuild picks up the current
    // theme itself.
    if (event->type() == QEvent::PaletteChange && _body)
        rebuild();
    return handled;
}

void BotSetupProgressCard::rebuild()
{
    const VelkTheme& theme = themeOf(this);
    const QColor amber = velkTone(theme, accent::orange);
    const QColor blue = velkTone(theme, accent::blue);
    const QColor green = velkTone(theme, accent::green);
    if (_body) {
        _column->removeWidget(_body);
        // Deletion waits for the event loop, so the old body is hidden at once to keep it from
        // showing beside the new one.
        _body->hide();
        _body->deleteLater();
    }
    // Starts without a parent and gets one when it joins _column at the end. The bar and rows are
    // its children, so they are deleted with it.
    _body = new QWidget;
    auto* column = new QVBoxLayout(_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    const QString title = setupProgressText(_progress, "title");
    column->addWidget(roleLabel(title, TextRole::titleMedium, QStringLiteral("bot-setup-progress-title"), _body));
    _bar = new SetupProgressBar(_body);
    // An empty list is handled apart to avoid dividing by zero, and the cast keeps the division
    // from truncating: 2 of 5 gives 0.4, not 0.
    _bar->setValue(_steps.isEmpty() ? 0 : qreal(_completed) / _steps.size(), _attention ? amber : blue);
    column->addWidget(_bar);
    const QString count = QString::number(_completed) + QStringLiteral(" of ") + QString::number(_steps.size())
                          + QStringLiteral(" steps confirmed");
    column->addWidget(roleLabel(count, TextRole::bodySmall, QStringLiteral("bot-setup-progress-count"), _body));
    for (int i = 0; i < _steps.size(); ++i) {
        auto* row = new QWidget(_body);
        row->setObjectName(QStringLiteral("bot-setup-progress-step"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        const StepMark mark = stepMark(i);
        const QColor colour = mark == StepMark::done ? green : mark == StepMark::warning ? amber : theme.muted();
        auto* glyph = new SetupStepMarkGlyph(mark, colour, row);
        glyph->setObjectName(QStringLiteral("bot-setup-progress-mark"));
        // The glyph class is local to this source, so the property lets outside code read the mark
        // from the widget.
        glyph->setProperty("mark", QVariant::fromValue(mark));
        // Top alignment keeps the mark level with the start of the text when the label is taller
        // than the mark.
        line->addWidget(glyph, 0, Qt::AlignTop);
        // The first step not yet completed gets the heavier weight, with or without a warning;
        // when all are completed, none does.
        QLabel* text = roleLabel(_steps[i], TextRole::bodyMedium, QStringLiteral("bot-setup-progress-step-text"), row);
        // The theme's sheet sets each text role's font; the label's own sheet
        // is the one place a weight of its own outranks it.
        if (i == _completed)
            text->setStyleSheet(QStringLiteral("QLabel { font-weight: 600; }"));
        line->addWidget(text, 1);
        column->addWidget(row);
    }
    column->addWidget(roleLabel(setupProgressText(_progress, "detail"), TextRole::bodySmall,
        QStringLiteral("bot-setup-progress-detail"), _body));
    _column->addWidget(_body);
    // Gives assistive technology the title and count as one phrase, such as the title followed by
    // "2 of 5 steps confirmed".
    setAccessibleName(title + QStringLiteral(". ") + count);
}

} // namespace velk::ui

#include "moc_setup_progress.cpp"
