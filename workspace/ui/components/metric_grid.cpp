/*
 * Shows metric records as cards in a grid whose column count follows the width and the text scale.
 * setRecords drops the old cards and builds one per record, then asks the adaptive base to lay out
 * again. arrangementFor picks the column count and arrange places the cards row by row, filling a
 * short last row with blank cells. Cards outlive a change of columns, whereas the blank cells are
 * made anew each time.
 */
#include "workspace/ui/components/metric_grid.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace velk::ui {

namespace {

// The value line of a metric card, coloured from the record at every theme change.
class MetricValue final : public ThemedWidget {
public:
    MetricValue(const MetricRecord& record, QWidget* parent) : ThemedWidget(parent), _colour(record.color)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        text = new FittedText(record.value, this);
        layout->addWidget(text);
        label = plainLabel(record.label, this);
        label->setWordWrap(true);
        // Comes last because applyTheme dereferences both text and label.
        applyTheme();
    }
    FittedText* text;
    QLabel* label; // placed in the header row by the card

    void applyTheme() override
    {
        const VelkTheme& theme = themeOf(this);
        text->setFont(velkFont(theme, 22, 700, -0.6));
        // A record without a colour gets the theme's ink here, although its card and chip fall
        // back to blue in makeCard.
        text->setColour(_colour ? velkTone(theme, *_colour) : theme.ink());
        label->setFont(velkFont(theme, 11, 600));
        setTextColour(label, theme.muted());
    }

private:
    std::optional<QColor> _colour;
};

} // namespace

MetricGrid::MetricGrid(QList<MetricRecord> records, QWidget* parent) : AdaptiveWidget(parent)
{
    setRecords(std::move(records));
}

int MetricGrid::columnsFor(int width, qreal textScale)
{
    // The text scale is tested first, so 800 px gives 1 column at a scale of 1.6 but 4 at exactly
    // 1.5.
    if (textScale > 1.5 || width < 310)
        return 1;
    return width >= 720 ? 4 : 2;
}

int MetricGrid::arrangementFor(int width) const { return columnsFor(width, textScale()); }

GlassCard* MetricGrid::makeCard(const MetricRecord& record)
{
    const QColor colour = record.color.value_or(accent::blue);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* value = new MetricValue(record, body);
    auto* header = new QWidget(body);
    header->setMinimumHeight(32);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(8);
    // A metric without an icon gets no chip rather than an empty tinted square.
    if (record.icon != 0)
        headerRow->addWidget(new IconChip(record.icon, 17, 6, 9, colour, 0.12, header), 0, Qt::AlignVCenter);
    // The header takes over the label as its child, but the value keeps its pointer and still
    // styles it in applyTheme, so the label must live as long as the value does.
    value->label->setParent(header);
    headerRow->addWidget(value->label, 1, Qt::AlignVCenter);
    column->addWidget(header);
    column->addSpacing(8);
    // Extra height goes in here, which keeps the value at the bottom when a taller neighbour
    // stretches the card.
    column->addStretch(1);
    column->addWidget(value);
    GlassCardOptions options;
    options.accent = colour;
    options.padding = QMargins(16, 16, 16, 16);
    return new GlassCard(body, options, this);
}

void MetricGrid::setRecords(QList<MetricRecord> records)
{
    qDeleteAll(_cards);
    _cards.clear();
    _records = std::move(records);
    for (const MetricRecord& record : std::as_const(_records))
        _cards.append(makeCard(record));
    // arrange reads _cards, so the new cards must be in the list by now.
    rearrange(true);
}

QList<QWidget*> MetricGrid::emptyCells() const { return _empty; }

void MetricGrid::arrange(int columns)
{
    qDeleteAll(_empty);
    _empty.clear();
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(gap);
    grid->setVerticalSpacing(gap);
    for (int c = 0; c < columns; ++c)
        grid->setColumnStretch(c, 1);
    const int count = int(_cards.size());
    for (int i = 0; i < count; ++i) {
        GlassCard* card = _cards[i];
        const bool hidden = explicitlyHidden(card);
        grid->addWidget(card, i / columns, i % columns);
        if (!hidden)
            card->show();
    }
    // A short last row keeps the cells of full rows.
    if (count > 0) {
        // With 5 cards in 4 columns, i runs through 5, 6 and 7 and fills columns 1 to 3 of row 1;
        // with 8 cards, 8 % 4 is 0 and no cell is added.
        for (int i = count; i % columns != 0; ++i) {
            auto* cell = new QWidget(this);
            cell->setObjectName(QStringLiteral("metric-grid-empty-cell"));
            _empty.append(cell);
            grid->addWidget(cell, i / columns, i % columns);
            cell->show();
        }
    }
}

} // namespace velk::ui

#include "moc_metric_grid.cpp"
