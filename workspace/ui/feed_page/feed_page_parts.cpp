/*
 * Draws and assembles small controls for the feed: a self-painted chip, the row that holds chips,
 * a card for an empty list and the style of a filled button. A chip keeps no choice of its own; it
 * shows the state given at construction and reports taps through its callback. Its size hint,
 * painted text and clear button share one set of pixel offsets, so those must change together.
 */
#include "workspace/ui/feed_page/feed_page_parts.h"

#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/layouts/wrap_layout.h"
#include "workspace/ui/feed/cards/quenzar_feed_trade.h"
#include "workspace/ui/feed/compose/quenzar_feed_trade_picker.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

namespace velk::ui {

namespace {

// Used for the chip's height, the centring of its clear button and the height of the scrolling
// row.
constexpr int chipHeight = 30;
constexpr QRgb chipBlue = 0xFF2864ED;

} // namespace

FeedFilterChip::FeedFilterChip(const QString& label, const QString& key, bool selected, std::function<void()> onTap,
                               QWidget* parent)
    : QAbstractButton(parent)
{
    setObjectName(key);
    setText(label);
    setCheckable(true);
    setChecked(selected);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(label);
    // The chip shows the state it was built with; the page builds it again.
    connect(this, &QAbstractButton::clicked, this, [this, onTap = std::move(onTap)] {
        // Qt has already toggled a checkable button when clicked arrives, so this second flip puts
        // the old state back before the callback runs. Without it a chip would show a choice that
        // the page may not have taken.
        setChecked(!isChecked());
        if (onTap)
            onTap();
    });
}

void FeedFilterChip::setDeleteTooltip(const QString& tooltip)
{
    // The button is made on the first call and kept; later calls only change its text and place.
    // It takes its name from the chip's object name as it stands at that moment.
    if (!_delete) {
        _delete = new QToolButton(this);
        _delete->setObjectName(objectName() + QStringLiteral("-clear"));
        _delete->setAutoRaise(true);
        _delete->setCursor(Qt::PointingHandCursor);
        _delete->setIconSize(QSize(12, 12));
        _delete->setIcon(glyphIcon(0xE1B2, FeedColours::of(this).ink));
        connect(_delete, &QToolButton::clicked, this, &QAbstractButton::click);
    }
    _delete->setToolTip(tooltip);
    _delete->setAccessibleName(tooltip);
    // The button must exist by now, because sizeHint() adds 22 px for it. With a text 40 px wide
    // the hint is 40 + 26 + 22 = 88, so the button spans x 62 to 82 and starts at y 5.
    _delete->setGeometry(sizeHint().width() - 26, (chipHeight - 20) / 2, 20, 20);
    updateGeometry();
}

QSize FeedFilterChip::sizeHint() const
{
    // The same size and weight as in paintEvent(); if the two differ, the text no longer fits the
    // width measured here.
    QFont font = this->font();
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    const int width = QFontMetrics(font).horizontalAdvance(text());
    return QSize(width + 26 + (_delete ? 22 : 0), chipHeight);
}

void FeedFilterChip::paintEvent(QPaintEvent*)
{
    const FeedColours colours = FeedColours::of(this);
    const QColor tone = velkTone(colours.dark, QColor::fromRgb(chipBlue));
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inward, so that the 1 px outline lies on whole pixels and is not cut at the
    // widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = tone;
    fill.setAlphaF(isChecked() ? 0.14 : 0.0);
    painter.setBrush(fill);
    QColor edge = isChecked() ? tone : colours.line;
    // Keyboard focus colours the outline even on an unselected chip, whose fill stays fully
    // transparent.
    if (hasFocus())
        edge = tone;
    painter.setPen(QPen(edge, 1));
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    QFont font = this->font();
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(isChecked() ? tone : colours.ink);
    // The right inset of 35 is the usual 13 plus the 22 that sizeHint() reserves for the clear
    // button.
    QRect textBox = rect().adjusted(13, 0, _delete ? -35 : -13, 0);
    painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft, text());
}

QWidget* feedChipRow(const QList<QWidget*>& chips, bool wrap, QWidget* parent)
{
    if (wrap) {
        auto* row = new QWidget(parent);
        row->setObjectName(QStringLiteral("feed-filter-row"));
        auto* layout = new WrapLayout(row, 8);
        for (QWidget* chip : chips)
            layout->addWidget(chip);
        return row;
    }
    auto* scroller = new QScrollArea(parent);
    scroller->setObjectName(QStringLiteral("feed-filter-row"));
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setWidgetResizable(true);
    scroller->setFixedHeight(chipHeight + 2);
    auto* inner = new QWidget(scroller);
    auto* layout = new QHBoxLayout(inner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    for (QWidget* chip : chips)
        layout->addWidget(chip);
    // Takes up the spare width, so that a few chips stay together at the left and are not spread
    // over the row.
    layout->addStretch(1);
    scroller->setWidget(inner);
    // This has to follow setWidget(), which turns the background fill on for the widget it
    // receives; set earlier, it would be undone.
    inner->setAutoFillBackground(false);
    scroller->viewport()->setAutoFillBackground(false);
    return scroller;
}

QWidget* feedEmptyCard(const QString& text, QWidget* parent)
{
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(8);
    auto* icon = new QLabel(body);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(iconPixmap(0xE116, 26, FeedColours::of(parent).muted, parent ? parent->devicePixelRatioF() : 1));
    column->addWidget(icon);
    auto* line = feedLabel(text, QStringLiteral("feed-empty-text"), body, true);
    line->setAlignment(Qt::AlignCenter);
    column->addWidget(line);
    GlassCardOptions options;
    options.key = QStringLiteral("feed-empty");
    auto* card = new GlassCard(body, options, parent);
    recolourFeedLabels(card);
    return card;
}

void styleFeedFreshButton(QPushButton* button)
{
    // The tones are written into the style sheet as fixed values, so a change of theme shows only
    // after another call.
    const QColor tone = velkTone(button, QColor::fromRgb(chipBlue));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 16px;"
                                         " padding: 7px 16px; font-weight: 600; }"
                                         "QPushButton:disabled { background: %2; }")
                              .arg(tone.name(), tone.darker(140).name()));
}

} // namespace velk::ui

#include "moc_feed_page_parts.cpp"
