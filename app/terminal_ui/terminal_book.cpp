/*
 * Shows the account's money figures and open positions, and in a second widget the bid and ask
 * with a button to the ticket. Neither widget listens to the page state; their owner calls
 * `refresh`, which reads the state anew. The book rebuilds its entries when the positions differ
 * from those last listed, but sets the close buttons on each refresh, since busy, pending and
 * blocked states change on their own. A click passes the listed position to the state's `prepare`.
 * `list` and `refresh` must skip the same positions, because buttons are matched to positions by
 * counting.
 */
#include "app/terminal_ui/terminal_book.h"

#include "app/terminal_ui/terminal_page.h"
#include "app/terminal_ui/terminal_page_state.h"
#include "app/terminal_ui/terminal_parts.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace velk::app {

namespace {
namespace book_parts {

// Lucide's arrow-left-right glyph.
constexpr char32_t quickTradeGlyph = 57930;

// The three money figures side by side, starting a new line where the width
// ends.
class FigureRow final : public QWidget {
public:
    // The flag in the size policy makes the parent layout ask `heightForWidth`; without it the
    // column would not reserve room for wrapped lines.
    explicit FigureRow(QWidget* parent) : QWidget(parent)
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return place(width, false); }
    // 240 is the assumed width for the preferred size, and the height is what the figures need
    // when wrapped to it.
    QSize sizeHint() const override { return QSize(240, place(240, false)); }
    // A minimum width of 0 lets the row become narrower than its figures, while the height follows
    // the present width so that wrapped lines keep their room. While the width is 0, 240 is used
    // in its place.
    QSize minimumSizeHint() const override { return QSize(0, place(width() > 0 ? width() : 240, false)); }

    // To be called after the texts change. New texts change the labels' sizes but not necessarily
    // the row's, so a resize event may not come; the labels are placed here at once and the parent
    // layout is told that the height may differ.
    void relayout()
    {
        updateGeometry();
        place(width(), true);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        place(event->size().width(), true);
    }

private:
    static constexpr int gap = 14;

    // Measures with `apply` false and moves the labels with it true, in the same walk, so the
    // reported height fits the placing. With a width of 240 and three labels of 100 by 16, the
    // second starts at 114 and ends at 214, the third would start at 228 and end at 328, so it
    // moves to y 20 and the height is 36.
    int place(int width, bool apply) const
    {
        int x = 0;
        int y = 0;
        int line = 0;
        for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            // `isHidden` tells a label that was hidden itself from one whose parent is not shown
            // yet; the latter still has to be measured.
            if (child->isHidden()) {
                continue;
            }
            const QSize size = child->sizeHint();
            // A label at the start of a line stays there even when it is too wide, since a new
            // line would offer no more room.
            if (x > 0 && x + size.width() > width) {
                x = 0;
                y += line + 4;
                line = 0;
            }
            if (apply) {
                // A label wider than the row is cut to the row's width, but to no less than one
                // pixel.
                child->setGeometry(x, y, std::min(size.width(), std::max(width, 1)), size.height());
            }
            x += size.width() + gap;
            line = std::max(line, size.height());
        }
        return y + line;
    }
};

// The type is checked first because `get_ref` throws on a value that is not a string; such a value
// matches no text.
bool sameText(const Json& value, const QString& text)
{
    return value.is_string() && models::qText(value.get_ref<const std::string&>()) == text;
}

} // namespace book_parts
} // namespace

namespace book_keys = terminal_page_keys;

// The labels start out empty and get their contents from the `refresh` at the end, which needs all
// the widgets made before it.
TerminalBookCard::TerminalBookCard(TerminalPageState& state, QWidget* parent) : QWidget(parent), _state(&state)
{
    using namespace terminal_parts;
    const ui::VelkTheme& theme = ui::themeOf(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    QLabel* title = textLine(QStringLiteral("Account positions"), ui::velkFont(theme, 16, 700), pageInk, this);
    title->setObjectName(QLatin1String(book_keys::bookTitle));
    column->addWidget(title);

    _figures = new book_parts::FigureRow(this);
    _figures->setObjectName(QLatin1String(book_keys::bookFigures));
    for (int index = 0; index < 3; ++index) {
        QLabel* figure = textLine(QString(), ui::velkFont(theme, 13, 600), pageInk, _figures);
        // Without wrapping the size hint is the width of the whole text on one line, which is what
        // `FigureRow` measures.
        figure->setWordWrap(false);
        _figureLabels.append(figure);
    }
    column->addWidget(_figures);

    _bookState = textLine(QString(), ui::velkFont(theme, 13, 500), quietInk, this);
    _bookState->setObjectName(QLatin1String(book_keys::bookState));
    column->addWidget(_bookState);

    _entries = new QWidget(this);
    _entryColumn = new QVBoxLayout(_entries);
    _entryColumn->setContentsMargins(0, 0, 0, 0);
    _entryColumn->setSpacing(6);
    column->addWidget(_entries);

    _footer = textLine(QString(), ui::velkFont(theme, 11, 500), quietInk, this);
    _footer->setObjectName(QLatin1String(book_keys::bookFooter));
    column->addWidget(_footer);
    column->addStretch(1);
    refresh();
}

// Replaces all the entries. Values that are not objects get no entry, and `refresh` passes over
// the same ones when it counts through `_closes`.
void TerminalBookCard::list(const Json& positions)
{
    using namespace terminal_parts;
    for (QPushButton* button : _closes) {
        // The old buttons live on until the event loop deletes them; cut off here, they can no
        // longer pass on a click for an entry that has been replaced.
        button->disconnect(this);
    }
    _closes.clear();
    while (QLayoutItem* item = _entryColumn->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            // Deleted later rather than now, so a button stays alive if the rebuild happens while
            // its own click is still being handled.
            widget->deleteLater();
        }
        delete item;
    }
    const ui::VelkTheme& theme = ui::themeOf(this);
    // The click handlers hold the state through a guarded pointer and do nothing once it is gone.
    const QPointer<TerminalPageState> state(_state);
    for (const Json& position : positions) {
        if (!position.is_object()) {
            continue;
        }
        using account_api::member;
        auto* entry = new QWidget(_entries);
        entry->setObjectName(QLatin1String(book_keys::bookEntry));
        auto* row = new QHBoxLayout(entry);
        row->setContentsMargins(0, 6, 0, 6);
        row->setSpacing(10);
        auto* lines = new QVBoxLayout;
        lines->setSpacing(2);
        lines->addWidget(textLine(receivedText(member(position, "symbol")) + u" \u00B7 "
                                      + receivedText(member(position, "side")) + u" \u00B7 "
                                      + receivedText(member(position, "volume")) + u" lots",
                                  ui::velkFont(theme, 13, 600), pageInk, entry));
        lines->addWidget(textLine(u'#' + receivedText(member(position, "ticket")) + u" \u00B7 SL "
                                      + receivedText(member(position, "stopLoss")) + u" \u00B7 TP "
                                      + receivedText(member(position, "takeProfit")),
                                  ui::velkFont(theme, 12, 400), quietInk, entry));
        row->addLayout(lines, 1);
        auto* close = new QPushButton(QStringLiteral("Review close"), entry);
        close->setObjectName(QLatin1String(book_keys::reviewClose));
        row->addWidget(close, 0, Qt::AlignVCenter);
        // The handler keeps a copy, because `positions` refers to a snapshot that may be replaced
        // before the click. What goes to `prepare` is thus the position as it was listed.
        const Json held = position;
        const Json& sideValue = member(position, "side");
        // A side that is not a string is passed on as an empty text.
        const QString side = sideValue.is_string() ? models::qText(sideValue.get_ref<const std::string&>()) : QString();
        connect(close, &QPushButton::clicked, this, [state, side, held] {
            if (state) {
                (void)state->prepare(side, held);
            }
        });
        _entryColumn->addWidget(entry);
        _closes.append(close);
    }
}

// Works from top to bottom: figures, state line, entries, close buttons, footer. The entries must
// be up to date before the buttons are enabled, because `_closes` is read by position.
void TerminalBookCard::refresh()
{
    using namespace terminal_parts;
    using account_api::member;
    const TerminalPageState& state = *_state;
    const std::optional<TerminalState>& terminal = state.terminalState();

    // Money figures.
    Json totals = Json::object();
    if (terminal) {
        // Should `totals` throw, the object stays empty and the figures are hidden rather than the
        // refresh broken off.
        try {
            totals = terminal->totals();
        } catch (...) {
        }
    }
    const bool figures = terminal && !totals.empty();
    _figures->setVisible(figures);
    if (figures) {
        const Json& currencyValue = member(totals, "currency");
        const QString currency = currencyValue.is_string() ? models::qText(currencyValue.get_ref<const std::string&>())
                                                           : QString();
        const char* keys[] = {"balance", "equity", "freeMargin"};
        for (int index = 0; index < 3; ++index) {
            const std::optional<double> value = numberOf(totals, keys[index]);
            // A single missing figure shows a dash and the others stay. A balance of 1000 in EUR
            // reads "balance  1000.00 EUR".
            const QString amount = value ? QString::number(*value, 'f', 2) : QStringLiteral("\u2014");
            _figureLabels[index]->setText(QLatin1String(keys[index]) + u"  " + amount + u' ' + currency);
        }
        // The cast holds because the constructor makes `_figures` as a `FigureRow` and nothing
        // here replaces it.
        static_cast<book_parts::FigureRow*>(_figures)->relayout();
    }

    // Whether the book is complete, and its positions.
    static const Json nothing = Json::object();
    const Json& trading = terminal ? terminal->trading() : nothing;
    // Anything but JSON true, including a missing entry, counts as not ready.
    const bool ready = terminal && member(trading, "bookReady") == Json(true);
    const Json& positions = member(trading, "positions");
    const bool anyPosition = positions.is_array() && !positions.empty();
    // An empty list is reported as "No open positions." only when the book is complete. While it
    // is not, the waiting text shows even if some positions are already listed below it; a
    // complete book with positions needs no text.
    if (ready && !anyPosition) {
        _bookState->setText(noPositions);
        _bookState->show();
    } else if (!ready) {
        _bookState->setText(waitingForBook);
        _bookState->show();
    } else {
        _bookState->hide();
    }
    const Json& shown = terminal && positions.is_array() ? positions : nothing;
    // `_listed` is null until the first listing and an array or object afterwards, so null means
    // that nothing has been listed yet.
    if (_listed.is_null() || shown != _listed) {
        list(shown);
        _listed = shown;
    }

    // Starts as blocked, so the close buttons stay disabled when `blocker` throws or there is no
    // snapshot.
    bool blocked = true;
    if (terminal) {
        try {
            blocked = terminal->blocker(state.clock()).has_value();
        } catch (...) {
        }
    }
    const bool free = terminal && !blocked && !state.busy() && !state.pending();
    int index = 0;
    for (const Json& position : terminal && positions.is_array() ? positions : nothing) {
        // The same filter as in `list`: a skipped value must not use up a button, or the following
        // buttons would take their state from the wrong position.
        if (!position.is_object() || index >= _closes.size()) {
            continue;
        }
        // Even when closing is free, a button works only for a position in the symbol of the
        // current snapshot; those in other symbols remain listed with the button disabled.
        _closes[index++]->setEnabled(free && book_parts::sameText(member(position, "symbol"), terminal->symbol()));
    }

    // Footer.
    _footer->setVisible(terminal.has_value());
    if (terminal) {
        // Orders that are not an array count as 0.
        const Json& orders = member(trading, "pendingOrders");
        _footer->setText(QString::number(orders.is_array() ? orders.size() : 0) + u" pending orders \u00B7 "
                         + (ready ? QStringLiteral("book confirmed") : QStringLiteral("book refreshing")));
    }
}

// The cells are made without a price and so show dashes until the closing `refresh` fills them in.
TerminalQuoteDock::TerminalQuoteDock(TerminalPageState& state, QWidget* parent) : QWidget(parent), _state(&state)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    QWidget* bid = TerminalPage::price(QStringLiteral("SELL \u00B7 BID"), std::nullopt, 3, TerminalPage::sellColour, this);
    QWidget* ask = TerminalPage::price(QStringLiteral("BUY \u00B7 ASK"), std::nullopt, 3, TerminalPage::buyColour, this);
    // `price` returns the whole cell with its caption, and the figure is the `FittedText` inside
    // it. It is kept so that `refresh` can change the text alone, and is renamed below so that bid
    // and ask can be told apart.
    _bid = bid->findChild<ui::FittedText*>();
    _ask = ask->findChild<ui::FittedText*>();
    _bid->setObjectName(QLatin1String(book_keys::dockBid));
    _ask->setObjectName(QLatin1String(book_keys::dockAsk));
    row->addWidget(bid, 1);
    row->addWidget(ask, 1);
    _open = new QToolButton(this);
    _open->setObjectName(QLatin1String(book_keys::openQuickTrade));
    _open->setIcon(ui::glyphIcon(book_parts::quickTradeGlyph, ui::accent::blue));
    _open->setIconSize(QSize(22, 22));
    _open->setFixedSize(46, 46);
    _open->setToolTip(QStringLiteral("Open Quick Trade"));
    _open->setAccessibleName(QStringLiteral("Open Quick Trade"));
    _open->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; border-radius: 14px; }")
                             .arg(ui::withAlpha(ui::accent::blue, 0.12).name(QColor::HexArgb)));
    row->addWidget(_open, 0, Qt::AlignVCenter);
    // Tab 1 is the one on which the narrow page shows the ticket.
    connect(_open, &QToolButton::clicked, this, [this] { _state->setTabIndex(1); });
    refresh();
}

// Formats both sides with the page's own price rule and the state's precision, so a side without a
// number turns back into a dash.
void TerminalQuoteDock::refresh()
{
    const Json& quote = _state->quoteInUse();
    _bid->setText(TerminalPage::priceText(terminal_parts::numberOf(quote, "bid"), _state->precision()));
    _ask->setText(TerminalPage::priceText(terminal_parts::numberOf(quote, "ask"), _state->precision()));
}

} // namespace velk::app

#include "moc_terminal_book.cpp"
