/*
 * Builds a row of period buttons inside a tinted outline and passes presses on to a callback. A
 * click makes Qt flip the button's checked state, the button flips it back to the one it was built
 * with, and then the bar hands the button's period to the callback. A press therefore changes no
 * state here, and the choice given at construction drives both the checked state and the colours
 * that applyTheme() writes into the style sheets.
 */
#include "workspace/ui/native_pages/review_period_bar.h"

#include "workspace/ui/theme/theme.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace velk::ui {

namespace {

// More than half the box's height, so Qt caps it and the ends come out as half circles.
constexpr qreal periodBarRadius = 22;

// The tinted outline behind the buttons.
class PeriodBarBox final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor blue = velkTone(this, accent::blue);
        QPainterPath shape;
        // Half a pixel inwards, the 1-pixel pen covers whole pixels and stays inside the widget;
        // on the bare edge it would blur and lose its outer half.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), periodBarRadius, periodBarRadius);
        painter.fillPath(shape, withAlpha(blue, 0.06));
        painter.setPen(QPen(withAlpha(blue, 0.22), 1));
        painter.drawPath(shape);
    }
};

// Style sheet form of a colour with alpha as 0 to 255, so opaque white gives "rgba(255, 255, 255,
// 255)".
QString periodBarRgba(const QColor& colour)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alpha());
}

} // namespace

ReviewPeriodButton::ReviewPeriodButton(workspace::ReviewPeriod period, bool chosen, QWidget* parent)
    : QPushButton(workspace::reviewPeriodLabel(period), parent), _period(period), _chosen(chosen)
{
    setObjectName(QStringLiteral("review-period:") + workspace::reviewPeriodName(period));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // Checked is how a toggle-like button tells assistive technology it is the chosen one.
    setCheckable(true);
    setChecked(chosen);
    // A press must not unchoose the chosen period: the owner decides.
    connect(this, &QPushButton::toggled, this, [this](bool) {
        if (isChecked() != _chosen) {
            // Blocked so that other listeners to toggled don't hear the correction as a second
            // change.
            const QSignalBlocker quiet(this);
            setChecked(_chosen);
        }
    });
    setAccessibleName(text());
}

void ReviewPeriodButton::keyPressEvent(QKeyEvent* event)
{
    // Repeats from a held key go to the base class, so holding Enter doesn't start click after
    // click here.
    if (!event->isAutoRepeat() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        animateClick();
        event->accept();
        return;
    }
    QPushButton::keyPressEvent(event);
}

ReviewPeriodBar::ReviewPeriodBar(workspace::ReviewPeriod selected, OnSelect onSelect, QWidget* parent)
    : ThemedWidget(parent), _selected(selected), _onSelect(std::move(onSelect))
{
    setObjectName(QStringLiteral("review-period-bar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    _box = new PeriodBarBox(this);
    _box->setObjectName(QStringLiteral("review-period-box"));
    auto* buttons = new QHBoxLayout(_box);
    buttons->setContentsMargins(inset, inset, inset, inset);
    buttons->setSpacing(2);
    for (workspace::ReviewPeriod period :
         {workspace::ReviewPeriod::today, workspace::ReviewPeriod::week, workspace::ReviewPeriod::month,
          workspace::ReviewPeriod::year}) {
        auto* button = new ReviewPeriodButton(period, period == selected, _box);
        button->setFixedSize(buttonWidth, buttonHeight);
        connect(button, &QPushButton::clicked, this, [this, period] {
            // An empty std::function throws when called, so a bar without a callback ignores
            // presses.
            if (_onSelect)
                _onSelect(period);
        });
        buttons->addWidget(button);
        _buttons << button;
    }
    // Needs the buttons in the layout first: 4 × 78 + 3 × 2 + 2 × 4 = 326 wide and 34 + 2 × 4 = 42
    // high.
    _box->setFixedSize(_box->sizeHint());
    row->addWidget(_box, 0, Qt::AlignLeft | Qt::AlignVCenter);
    row->addStretch(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Comes last because it styles the buttons gathered in _buttons and repaints _box.
    applyTheme();
}

// Null for a period that has no button in the bar.
ReviewPeriodButton* ReviewPeriodBar::button(workspace::ReviewPeriod period) const
{
    for (ReviewPeriodButton* button : _buttons) {
        if (button->period() == period)
            return button;
    }
    return nullptr;
}

void ReviewPeriodBar::applyTheme()
{
    const VelkTheme& theme = themeOf(this);
    const QColor blue = accent::blue;
    const QColor idle = theme.scheme.onSurfaceVariant.isValid() ? theme.scheme.onSurfaceVariant : theme.scheme.onSurface;
    // Half the height, 34 / 2 = 17, rounds the ends fully.
    const QString radius = QString::number(buttonHeight / 2);
    for (ReviewPeriodButton* button : _buttons) {
        const QColor text = button->chosen() ? QColor(Qt::white) : idle;
        const QString fill = button->chosen() ? periodBarRgba(blue) : QStringLiteral("transparent");
        button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: %3px;"
                                             " padding: 0; font-weight: 600; }"
                                             " QPushButton:focus { border: 2px solid %4; }")
                                  .arg(periodBarRgba(text), fill, radius, periodBarRgba(withAlpha(velkTone(this, blue), 0.6))));
    }
    _box->update();
}

} // namespace velk::ui

#include "moc_review_period_bar.cpp"
