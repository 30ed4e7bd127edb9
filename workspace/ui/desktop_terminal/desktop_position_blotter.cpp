/*
 * Shows a symbol's open positions or closed trades as a table under two tabs, in a strip that
 * folds down to its header. The constructor builds the widgets once and then themes them; from
 * there new inputs, tab clicks, the fold button, theme changes and window resizes all lead to
 * present(), which sets height, texts and visibility and has rebuildRows() renew the rows. The
 * chosen tab, the fold state and whether the member has touched either are kept apart from the
 * inputs, so new data doesn't undo a choice. Row buttons call the action held in the inputs at the
 * moment of the click.
 */
#include "workspace/ui/desktop_terminal/desktop_position_blotter.h"

#include "workspace/ui/desktop_terminal/window_watch.h"
#include "workspace/ui/theme/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <iterator>

namespace velk::ui::chart_terminal {

namespace {

// A table row: its cells and a faint line under them.
class BlotterRowFrame final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The line takes the bottom pixel row inside the widget, so a row 30 high draws it at y =
        // 29 and rows can be stacked without spacing.
        painter.fillRect(QRectF(0, height() - 1, width(), 1), withAlpha(themeOf(this).hairline(), 0.6));
    }
};

// `first` of the item, else `second`: the service names some values two ways.
const Json& blotterEither(const Json& item, std::string_view first, std::string_view second)
{
    // Only null falls through to `second`: a zero or an empty string in `first` still wins. The
    // result is a reference, so it must not be kept longer than `item`.
    const Json& value = models::field(item, first);
    return value.is_null() ? models::field(item, second) : value;
}

QScrollArea* blotterScroll(QWidget* parent, Qt::ScrollBarPolicy sideways, Qt::ScrollBarPolicy upright)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content is stretched to the viewport and starts to scroll only when its minimum size no
    // longer fits.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(sideways);
    scroll->setVerticalScrollBarPolicy(upright);
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

// Puts `content` in the scroll area without the fill the area gives it. Under
// the theme's style sheet a widget keeps the toolkit's own palette, so a fill
// would paint the toolkit's light grey over the themed surface below.
void blotterHold(QScrollArea* scroll, QWidget* content)
{
    scroll->setWidget(content);
    // This has to follow setWidget(), which switches the fill on by itself; in the other order the
    // fill would come back.
    content->setAutoFillBackground(false);
}

// One cell: the text on one line, cut with an ellipsis, padded 10 at both sides.
ElidedText* blotterCell(QHBoxLayout* row, const QString& key, const QString& text, int stretch, const QFont& font,
                        const QColor& colour)
{
    auto* box = new QWidget(row->parentWidget());
    // The width hint is ignored, so long text can't widen a column and the stretch alone divides
    // the space. The heading and each row are separate layouts, and this gives them the same
    // column shares.
    box->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* inner = new QHBoxLayout(box);
    inner->setContentsMargins(10, 0, 10, 0);
    auto* cell = new ElidedText(text, box);
    cell->setObjectName(key);
    cell->setFont(font);
    cell->setColour(colour);
    inner->addWidget(cell);
    row->addWidget(box, stretch);
    return cell;
}

// The seven data columns: key, heading and share of the width.
struct BlotterColumn {
    const char* key;
    const char* heading;
    int stretch;
};
// The order is binding: makeRow() indexes its texts and colours by position in this table, so a
// column added or moved here must be added or moved there too. The stretches add up to 9, so of
// 900 free pixels Symbol and P&L get 200 each and the others 100.
constexpr BlotterColumn blotterColumns[] = {{"symbol", "Symbol", 2}, {"side", "Side", 1}, {"lots", "Lots", 1},
                                            {"entry", "Entry", 1},   {"sl", "SL", 1},      {"tp", "TP", 1},
                                            {"pnl", "P&L", 2}};

} // namespace

// --- Tab ----------------------------------------------------------------------

BlotterTab::BlotterTab(const QString& key, QWidget* parent) : QAbstractButton(parent)
{
    setObjectName(key);
    setCursor(Qt::PointingHandCursor);
    // A mouse click doesn't take the focus, so the dotted frame in paintEvent() appears for
    // keyboard users.
    setFocusPolicy(Qt::TabFocus);
    setSelected(false);
}

// Does its work even when the flag stays the same, because applyTheme() calls it to pick up the
// new theme's font. The weight changes the text's width, hence the updateGeometry().
void BlotterTab::setSelected(bool selected)
{
    _selected = selected;
    QFont font = velkFont(themeOf(this), 12, selected ? 600 : 400);
    setFont(font);
    updateGeometry();
    update();
}

QColor BlotterTab::colour() const
{
    const VelkTheme& theme = themeOf(this);
    return _selected ? theme.scheme.primary : theme.muted();
}

QSize BlotterTab::sizeHint() const
{
    // The centred text gets 12 pixels of room on each side: a text 80 wide makes a tab 104 wide.
    return {fontMetrics().horizontalAdvance(text()) + 24, DesktopPositionBlotter::headerHeight};
}

void BlotterTab::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(colour());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
    if (hasFocus()) {
        painter.setPen(QPen(colour(), 1, Qt::DotLine));
        // A one-pixel outline reaches one pixel past the rectangle's width and height, so the
        // extra pixel taken off right and bottom leaves equal margins: 2 at the sides, 6 above and
        // below.
        painter.drawRect(rect().adjusted(2, 6, -3, -7));
    }
}

// --- Blotter --------------------------------------------------------------------

DesktopPositionBlotter::DesktopPositionBlotter(DesktopPositionBlotterInputs inputs, QWidget* parent)
    : ThemedWidget(parent), _inputs(std::move(inputs)), _collapsed(_inputs.collapsedAtStart)
{
    setObjectName(QStringLiteral("desktop-position-blotter"));
    // build() must run first, since applyTheme() styles its widgets, makes the heading cells and,
    // through present(), fills in the texts and rows.
    build();
    applyTheme();
}

void DesktopPositionBlotter::build()
{
    auto* column = new QVBoxLayout(this);
    // The top line is painted; the parts start under it.
    column->setContentsMargins(0, 1, 0, 0);
    column->setSpacing(0);

    // The header has a fixed height and stays outside the body, so it is what remains visible when
    // the body is hidden.
    auto* header = new QWidget(this);
    header->setFixedHeight(headerHeight);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(4, 0, 6, 0);
    headerRow->setSpacing(8);
    _tabsScroll = blotterScroll(header, Qt::ScrollBarAlwaysOff, Qt::ScrollBarAlwaysOff);
    _tabsScroll->setFixedHeight(headerHeight);
    // Tab goes to the tabs themselves, not to the strip that holds them.
    _tabsScroll->setFocusPolicy(Qt::NoFocus);
    auto* tabs = new QWidget(_tabsScroll);
    auto* tabsRow = new QHBoxLayout(tabs);
    tabsRow->setContentsMargins(0, 0, 0, 0);
    tabsRow->setSpacing(0);
    _positionsTab = new BlotterTab(QStringLiteral("blotter-positions-tab"), tabs);
    _historyTab = new BlotterTab(QStringLiteral("blotter-history-tab"), tabs);
    tabsRow->addWidget(_positionsTab);
    tabsRow->addWidget(_historyTab);
    tabsRow->addStretch(1);
    blotterHold(_tabsScroll, tabs);
    connect(_positionsTab, &QAbstractButton::clicked, this, [this] { selectTab(false); });
    connect(_historyTab, &QAbstractButton::clicked, this, [this] { selectTab(true); });
    // The tab strip takes all the spare width, which keeps the sample label and the fold button at
    // the right edge.
    headerRow->addWidget(_tabsScroll, 1);
    _sample = new QLabel(QStringLiteral("Sample data"), header);
    _sample->setObjectName(QStringLiteral("blotter-sample"));
    _sample->setTextFormat(Qt::PlainText);
    headerRow->addWidget(_sample);
    _collapse = new QToolButton(header);
    _collapse->setObjectName(QStringLiteral("blotter-collapse"));
    _collapse->setAutoRaise(true);
    connect(_collapse, &QToolButton::clicked, this, [this] { toggleCollapsed(); });
    headerRow->addWidget(_collapse);
    column->addWidget(header);

    _body = new QWidget(this);
    _body->setObjectName(QStringLiteral("blotter-body"));
    auto* body = new QVBoxLayout(_body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    body->addWidget(makeDivider(_body));
    _empty = new QLabel(_body);
    _empty->setObjectName(QStringLiteral("blotter-empty"));
    _empty->setTextFormat(Qt::PlainText);
    _empty->setAlignment(Qt::AlignCenter);
    body->addWidget(_empty, 1);

    // Two scroll areas are nested: this outer one moves sideways and carries heading and rows
    // together, while the inner one moves upright and carries the rows alone, so the heading stays
    // in view.
    _tableScroll = blotterScroll(_body, Qt::ScrollBarAsNeeded, Qt::ScrollBarAlwaysOff);
    _tableScroll->setObjectName(QStringLiteral("blotter-table-scroll"));
    _table = new QWidget(_tableScroll);
    _table->setObjectName(QStringLiteral("blotter-table"));
    // Below this width the columns stop shrinking and the sideways scroll bar appears.
    _table->setMinimumWidth(narrowestTable);
    auto* table = new QVBoxLayout(_table);
    table->setContentsMargins(0, 0, 0, 0);
    table->setSpacing(0);
    // Left without cells here; applyTheme() fills it, as their fonts and colours depend on the
    // theme.
    _tableHeader = new BlotterRowFrame(_table);
    _tableHeader->setObjectName(QStringLiteral("blotter-heading"));
    _tableHeader->setFixedHeight(tableHeaderHeight);
    table->addWidget(_tableHeader);
    _rowsScroll = blotterScroll(_table, Qt::ScrollBarAlwaysOff, Qt::ScrollBarAsNeeded);
    _rowsScroll->setObjectName(QStringLiteral("blotter-rows-scroll"));
    _rows = new QWidget(_rowsScroll);
    _rowsLayout = new QVBoxLayout(_rows);
    _rowsLayout->setContentsMargins(0, 0, 0, 0);
    _rowsLayout->setSpacing(0);
    // The stretch stays the last item for good and pushes a short list to the top. rebuildRows()
    // counts on it, clearing down to one item and inserting rows before it.
    _rowsLayout->addStretch(1);
    blotterHold(_rowsScroll, _rows);
    table->addWidget(_rowsScroll, 1);
    blotterHold(_tableScroll, _table);
    body->addWidget(_tableScroll, 1);
    column->addWidget(_body, 1);
}

// Fonts and colours are handed to the widgets as they are made, so a new theme means making the
// heading cells and the rows again.
void DesktopPositionBlotter::applyTheme()
{
    if (!_tableHeader) {
        return;
    }
    const VelkTheme& theme = themeOf(this);
    _sample->setFont(velkFont(theme, 10));
    setTextColour(_sample, theme.muted());
    _empty->setFont(velkFont(theme, 11));
    setTextColour(_empty, theme.muted());
    _positionsTab->setSelected(!_history);
    _historyTab->setSelected(_history);

    // The heading row of the table.
    delete _tableHeader->layout();
    // Deleting the layout leaves its widgets alive, so they are removed here. Direct children
    // only: a cell's inner text dies with its box, and a list that held both would lead to
    // deleting the text twice.
    for (QWidget* old : _tableHeader->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        delete old;
    }
    auto* heading = new QHBoxLayout(_tableHeader);
    heading->setContentsMargins(0, 0, 0, 0);
    heading->setSpacing(0);
    const QFont headingFont = velkFont(theme, 11, 600);
    for (const BlotterColumn& column : blotterColumns) {
        blotterCell(heading, QStringLiteral("blotter-heading-") + QLatin1String(column.key),
                    QString::fromUtf8(column.heading), column.stretch, headingFont, theme.muted());
    }
    // Keeps the place above the row buttons, with the same fixed width as their cell in makeRow().
    _actionHeading = new QWidget(_tableHeader);
    _actionHeading->setFixedWidth(actionWidth);
    heading->addWidget(_actionHeading);
    present();
    // present() skips the rows when the data is unchanged, but their colours and fonts belong to
    // the old theme, so they are forced.
    rebuildRows(true);
}

void DesktopPositionBlotter::setInputs(DesktopPositionBlotterInputs inputs)
{
    _inputs = std::move(inputs);
    // The host's start state applies until the member first uses a tab or the fold button. If the
    // member opens a strip that began folded, later inputs with collapsedAtStart still set leave
    // it open.
    if (!_memberChosen) {
        _collapsed = _inputs.collapsedAtStart;
    }
    present();
}

// Clicking a tab also unfolds the strip, even if that tab was already selected, and counts as the
// member's own choice.
void DesktopPositionBlotter::selectTab(bool history)
{
    _history = history;
    _collapsed = false;
    _memberChosen = true;
    _positionsTab->setSelected(!_history);
    _historyTab->setSelected(_history);
    present();
}

void DesktopPositionBlotter::toggleCollapsed()
{
    _collapsed = !_collapsed;
    _memberChosen = true;
    present();
}

// Brings the widgets in line with the inputs and the state. It may be called as often as needed,
// since rebuildRows() returns early when nothing in the rows has changed.
void DesktopPositionBlotter::present()
{
    const int screenHeight = window()->height();
    // Folded wins over the window's height; otherwise a window of exactly `tallScreen` already
    // gets the tall strip.
    setFixedHeight(_collapsed ? collapsedHeight : screenHeight >= tallScreen ? tallHeight : shortHeight);
    _positionsTab->setText(QStringLiteral("Positions (%1)").arg(_inputs.positions.size()));
    _historyTab->setText(QStringLiteral("History (%1)").arg(_inputs.history.size()));
    _sample->setVisible(_inputs.sample);
    const QString toggle = _collapsed ? QStringLiteral("Expand positions") : QStringLiteral("Minimize positions");
    _collapse->setText(_collapsed ? QStringLiteral("\u25B4") : QStringLiteral("\u25BE"));
    _collapse->setToolTip(toggle);
    _collapse->setAccessibleName(toggle);
    _body->setVisible(!_collapsed);

    const bool empty = (_history ? _inputs.history : _inputs.positions).empty();
    _empty->setText(_history ? QStringLiteral("Closed trades for this symbol will appear here.")
                             : QStringLiteral("Open positions for this symbol will appear here."));
    // The message and the table share the body, and exactly one of them is visible at a time.
    _empty->setVisible(empty);
    _tableScroll->setVisible(!empty);
    if (_actionHeading) {
        // History rows have no button cell, so the heading gives up that width as well and its
        // columns divide the same space as theirs.
        _actionHeading->setVisible(!_history);
    }
    rebuildRows();
}

// Compares a key made of the tab, the sample flag and each item's JSON with that of the last
// build, and keeps the row widgets if they match. That spares them on every window resize. The
// sample flag counts because it disables the buttons; the action isn't in the key, as it is read
// only on a click.
void DesktopPositionBlotter::rebuildRows(bool force)
{
    const models::JsonList& items = _history ? _inputs.history : _inputs.positions;
    QString key = QStringLiteral("%1|%2").arg(int(_history)).arg(int(_inputs.sample));
    for (const Json& item : items) {
        key += QLatin1Char('\n') + QString::fromStdString(item.dump());
    }
    if (key == _rowsKey && !force) {
        return;
    }
    _rowsKey = key;
    // The old rows go later: this may run inside one of their buttons' clicks.
    while (_rowsLayout->count() > 1) {
        QLayoutItem* item = _rowsLayout->takeAt(0);
        if (QWidget* row = item->widget()) {
            // Out of the blotter at once, so that nothing finds it any more.
            row->hide();
            row->setParent(nullptr);
            row->deleteLater();
        }
        // takeAt() hands the item over to the caller, and deleting it doesn't delete the row
        // widget.
        delete item;
    }
    for (size_t index = 0; index < items.size(); ++index) {
        _rowsLayout->insertWidget(int(index), makeRow(items[index], int(index), !_history));
    }
}

// Makes one row with the seven data cells and, for open positions, the buttons. An item with no
// "profit", a "pnl" of -12.5 and the currency "USD" shows "-12.50 USD" in red.
QWidget* DesktopPositionBlotter::makeRow(const Json& item, int index, bool positions)
{
    const VelkTheme& theme = themeOf(this);
    const QColor green = velkTone(theme, accent::green);
    const QColor red = velkTone(theme, accent::red);
    const QFont font = velkFont(theme, 11);

    auto* row = new BlotterRowFrame(_rows);
    row->setObjectName(QStringLiteral("blotter-row-%1").arg(index));
    row->setFixedHeight(rowHeight);
    auto* cells = new QHBoxLayout(row);
    cells->setContentsMargins(0, 0, 0, 0);
    cells->setSpacing(0);

    const QString side = models::textValue(item, "side");
    const std::optional<double> value = result(item);
    const QStringList texts{models::textValue(item, "symbol"),
                            side.toUpper(),
                            lotsText(item),
                            levelText(blotterEither(item, "openPrice", "price")),
                            levelText(models::field(item, "stopLoss")),
                            levelText(models::field(item, "takeProfit")),
                            resultText(item)};
    // One colour per column, in the order of blotterColumns. A side other than "buy" is red
    // whatever it says, and a result of zero is green, matching the plus sign resultText() gives
    // it.
    const QList<QColor> colours{theme.ink(),
                                side.compare(QLatin1String("buy"), Qt::CaseInsensitive) == 0 ? green : red,
                                theme.ink(),
                                theme.ink(),
                                theme.ink(),
                                theme.ink(),
                                !value ? theme.ink() : *value >= 0 ? green : red};
    for (int column = 0; column < int(std::size(blotterColumns)); ++column) {
        blotterCell(cells, QStringLiteral("blotter-") + QLatin1String(blotterColumns[column].key), texts[column],
                    blotterColumns[column].stretch, font, colours[column]);
    }

    if (positions) {
        auto* actions = new QWidget(row);
        actions->setFixedWidth(actionWidth);
        auto* buttons = new QHBoxLayout(actions);
        buttons->setContentsMargins(6, 0, 10, 0);
        buttons->setSpacing(4);
        // The buttons work only for real data with an identifier that isn't blank; the empty
        // fallback keeps a placeholder text from passing as one.
        const bool usable
            = !_inputs.sample && !models::textValue(item, "identifier", QString()).trimmed().isEmpty();
        struct Shortcut {
            QString label;
            QString key;
            QString action;
        };
        const Shortcut shortcuts[] = {{QStringLiteral("SL / TP"), QStringLiteral("blotter-modify"), QStringLiteral("modify")},
                                      {QStringLiteral("Close"), QStringLiteral("blotter-close"), QStringLiteral("close")}};
        for (const Shortcut& shortcut : shortcuts) {
            auto* button = new QPushButton(shortcut.label, actions);
            button->setObjectName(shortcut.key);
            // In a dialog, Enter could otherwise press one of these buttons.
            button->setAutoDefault(false);
            setButtonKind(button, ButtonKind::text);
            button->setFont(velkFont(theme, 10));
            button->setEnabled(usable);
            // The item is captured as a copy, because `item` refers into the inputs and
            // setInputs() may replace those while the row still exists.
            connect(button, &QPushButton::clicked, this, [this, item, action = shortcut.action] {
                // The action may hand this blotter new inputs while it runs.
                const auto positionAction = _inputs.positionAction;
                if (positionAction) {
                    positionAction(item, action);
                }
            });
            buttons->addWidget(button);
        }
        cells->addWidget(actions);
    }
    return row;
}

QString DesktopPositionBlotter::lotsText(const Json& position)
{
    return models::textValue(blotterEither(position, "volume", "lots"));
}

QString DesktopPositionBlotter::levelText(const Json& value)
{
    const std::optional<double> number = models::number(value);
    // Zero, negative and non-numeric levels count as not set. A valid one is shown through
    // textValue() and not rounded to fixed decimals here.
    return number && *number > 0 ? models::textValue(value) : models::noText;
}

std::optional<double> DesktopPositionBlotter::result(const Json& position)
{
    return models::number(blotterEither(position, "profit", "pnl"));
}

// The number brings its own minus, so only the plus is added: 12.5 with "USD" gives "+12.50 USD".
// Without a currency the trailing space is trimmed away.
QString DesktopPositionBlotter::resultText(const Json& position)
{
    std::optional<double> value = result(position);
    if (!value) {
        return models::noText;
    }
    if (*value == 0) {
        // Not "+-0.00" for a negative zero.
        value = 0.0;
    }
    const QString sign = *value >= 0 ? QStringLiteral("+") : QString();
    const QString text = sign + QString::number(*value, 'f', 2) + QLatin1Char(' ')
                         + models::textValue(position, "currency", QString());
    return text.trimmed();
}

void DesktopPositionBlotter::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(QRectF(0, 0, width(), 1), themeOf(this).hairline());
    ThemedWidget::paintEvent(event);
}

void DesktopPositionBlotter::showEvent(QShowEvent* event)
{
    ThemedWidget::showEvent(event);
    // The strip's height follows the window's.
    followWindow(this, _watchedWindow);
    // The window may be a different one, or of another height, than when the constructor first
    // chose the strip's height.
    present();
}

// Reacts to the followed window's resize and still passes the event on, so the window handles it
// as usual.
bool DesktopPositionBlotter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _watchedWindow && event->type() == QEvent::Resize) {
        present();
    }
    return ThemedWidget::eventFilter(watched, event);
}

} // namespace velk::ui::chart_terminal

#include "moc_desktop_position_blotter.cpp"
