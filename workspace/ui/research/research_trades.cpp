/*
 * Shows the trades of a research result as a paged table, as tiles and as a detail panel, and
 * opens a trade's setup in the terminal. The table draws one page of the filtered list and sends
 * filter and page changes to the page state instead of redrawing itself. Both ways to a setup go
 * through the opener's review request: the table then opens the terminal directly, while the
 * detail closes its panel first. The table marks a running request in the shared state, the detail
 * in a flag of its own. Guarded pointers cover objects that may vanish during a wait.
 */
#include "workspace/ui/research/research_trades.h"

#include "workspace/core/models/models.h"
#include "workspace/core/research/page/research_page_state.h"
#include "workspace/core/research/research_record.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/service/velk_api_error.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/overlays/adaptive_panel.h"
#include "workspace/ui/components/overlays/snack_bar.h"
#include "workspace/ui/research/research_copy.h"
#include "workspace/ui/research/research_formats.h"
#include "workspace/ui/theme/icons.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velk::ui {

namespace {

const QColor tradesGrey = QColor::fromRgba(0xFF7184A4);

QString tradeSide(bool bull)
{
    return bull ? QStringLiteral("Long") : QStringLiteral("Short");
}

QString tradeTitle(const Json& trade)
{
    return tradeSide(models::isTrue(trade, "bull")) + QStringLiteral(" \u00b7 ") + models::textValue(trade, "signal");
}

// A stamp of a value that is a number; "—" for anything else.
QString tradeStamp(const Json& value, std::string_view key)
{
    // Only a real JSON number is stamped; a text made of digits is shown as having no time.
    const Json& field = models::field(value, key);
    return ResearchFormats::stamp(field.is_number() ? models::number(field) : std::nullopt);
}

// The trade's side icon on a round of its colour.
class TradeSideBadge final : public QWidget {
public:
    TradeSideBadge(bool bull, const QColor& tone, QWidget* parent) : QWidget(parent), _bull(bull), _tone(tone)
    {
        setObjectName(QStringLiteral("research-trade-badge"));
        setFixedSize(36, 36);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The disc is the trade's tone at 14 percent opacity and is painted first, so the icon
        // lies over it in the full tone.
        painter.setBrush(withAlpha(_tone, 0.14));
        painter.drawEllipse(QRectF(rect()));
        paintIcon(painter, QRectF(rect()), _bull ? research_icon::longSide : research_icon::shortSide, _tone, 18);
    }

private:
    bool _bull;
    QColor _tone;
};

QPushButton* tradesTextButton(const QString& text, char32_t icon, const QString& key, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(key);
    button->setAccessibleName(text);
    setButtonKind(button, ButtonKind::text);
    // The icon's colour is fixed here from the parent's current tone. A later theme change shows
    // only once the button is made again.
    button->setIcon(glyphIcon(icon, velkTone(parent, accent::blue)));
    return button;
}

} // namespace

// Only the two workspace exceptions show their own message. Anything else becomes the general
// unreachable text, so the wording of library errors does not get into the page. `failure` must
// hold an exception.
QString researchFailureText(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const workspace::VelkApiError& error) {
        return error.message();
    } catch (const workspace::FormatError& error) {
        return error.message();
    } catch (...) {
        return workspace::ResearchPageState::unreachableError();
    }
}

// Returns pointers to the trades and not copies, so the caller has to keep `result` alive while
// using them. The list runs backwards: the last trade in the result comes first.
std::vector<const Json*> researchShownTrades(const Json& result, const QString& filter)
{
    std::vector<const Json*> all = workspace::researchTradeMaps(result);
    std::vector<const Json*> shown;
    shown.reserve(all.size());
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        const Json& trade = **it;
        const bool bull = models::isTrue(trade, "bull");
        // Only the exact outcome "Open" counts as open, so a trade without an outcome falls under
        // "Closed". In the same way, a trade whose "bull" is not true falls under "Short".
        const bool open = models::isText(models::field(trade, "outcome"), "Open");
        bool keep = false;
        // For a closed long, an open short and an open long, in that order, "Long" gives the third
        // and the first, and "Open" gives the third and the second. A filter not named here keeps
        // nothing.
        if (filter == QLatin1String("All"))
            keep = true;
        else if (filter == QLatin1String("Long"))
            keep = bull;
        else if (filter == QLatin1String("Short"))
            keep = !bull;
        else if (filter == QLatin1String("Open"))
            keep = open;
        else if (filter == QLatin1String("Closed"))
            keep = !open;
        if (keep)
            shown.push_back(*it);
    }
    return shown;
}

// Rounds up, so one trade more than a full page needs a second page. An empty list still counts as
// one page, which gives the clamp in the table a valid range and the pager a "Page 1 of 1".
int researchTradePageCount(std::size_t shown)
{
    return std::max(1, int((shown + researchTradesPerPage - 1) / researchTradesPerPage));
}

// ---- ResearchSetupOpener ----------------------------------------------------------

ResearchSetupOpener::ResearchSetupOpener(workspace::ResearchPageState& state, QWidget* page, OpenSetupTerminal open,
                                         QObject* parent)
    : QObject(parent), _state(&state), _page(page), _open(std::move(open))
{
}

workspace::ResearchPageState* ResearchSetupOpener::state() const
{
    return _state;
}

// True while the widget exists and its state is alive and not closed. The opener's methods ask
// this again after a wait, because any of the three can change in the meantime.
bool ResearchSetupOpener::pageShown() const
{
    return _page && _state && _state->isOpen();
}

// Asks the service for one trade's setup and completes with the reply, extended by the instrument
// and strategy name. It shows nothing itself: failures are thrown for the caller to present where
// the user pressed.
QCoro::Task<Json> ResearchSetupOpener::review(Json trade)
{
    if (!_state || !_state->result())
        throw workspace::VelkApiError(workspace::ResearchPageState::unreachableError());
    // Everything needed after the wait is put into locals first, because this object and the state
    // may be gone when the reply comes. No member is used past the request.
    workspace::VelkStore& store = _state->store();
    // Sharing ownership keeps this result alive even if a new research replaces it during the
    // request, so the instrument added below still belongs to the trade that was sent.
    const std::shared_ptr<const Json> result = _state->result();
    const QString name = _state->strategyName();
    Json body = Json::object();
    body["action"] = "review";
    body["instrument"] = models::field(*result, "instrument");
    body["timeframe"] = models::field(*result, "timeframe");
    body["theme"] = store.dark() ? "dark" : "light";
    body["trade"] = std::move(trade);
    // The store outlives its pages; the reply is checked against this page by the callers.
    Json reply = co_await store.api().post(QStringLiteral("/api/mobile/research"), std::move(body));
    Json setup = models::object(reply);
    // Written after the reply has arrived, so these two values win over fields of the same name in
    // it.
    setup["instrument"] = models::field(*result, "instrument");
    setup["name"] = name.toStdString();
    co_return setup;
}

// Does nothing once the page has closed or when no opener function was given. It starts the
// opening without waiting for it, unlike openFromTable.
void ResearchSetupOpener::openPrepared(Json setup)
{
    if (!pageShown() || !_open)
        return;
    _open(_page, _state->store(), std::move(setup));
}

QCoro::Task<void> ResearchSetupOpener::openFromTable(Json trade)
{
    QPointer<ResearchSetupOpener> self(this);
    // One opening at a time: a second press is ignored until the first has finished.
    if (!pageShown() || _state->openingTrade())
        co_return;
    // Set before the first wait, so the table can show which trade is opening and block the other
    // buttons. It also has to come before `trade` is moved into the request.
    _state->setOpeningTrade(trade);
    std::exception_ptr failure;
    try {
        Json setup = co_await review(std::move(trade));
        // The page is checked again between the reply and the terminal. Awaiting the opening keeps
        // the trade marked until the terminal call has completed.
        if (self && self->pageShown() && self->_open)
            co_await self->_open(self->_page, self->_state->store(), std::move(setup));
    } catch (...) {
        failure = std::current_exception();
    }
    // A page that has closed gets no message, and its state is left alone.
    if (!self || !self->pageShown())
        co_return;
    if (failure) {
        VelkSnackBarOptions options;
        options.key = QStringLiteral("research-setup-failed");
        options.timers = &self->_state->store().api().timers();
        VelkSnackBar::show(self->_page, failurePrefix() + researchFailureText(failure), options);
    }
    // Reached after success and failure alike; without it the setup buttons would stay disabled.
    self->_state->setOpeningTrade(std::nullopt);
}

// ---- ResearchTradesCard -----------------------------------------------------------

ResearchTradesCard::ResearchTradesCard(workspace::ResearchPageState& state, ResearchSetupOpener* opener,
                                       QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("research-trades"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    const Json empty = Json::object();
    // Binds a reference and copies nothing, so the pointers in `shown` lead into the state's own
    // result. That result must stay in place while this constructor runs; `empty` stands in when
    // there is none and lives just as long.
    const Json& result = state.result() ? *state.result() : empty;
    const std::vector<const Json*> shown = researchShownTrades(result, state.filter());
    const int pages = researchTradePageCount(shown.size());
    // The stored page can lie past the end once fewer trades are shown: a stored page 4 with only
    // 2 pages left becomes page 1, the last one counted from zero. The rows and pager use this
    // value, and the state is not written here.
    const int page = std::clamp(state.tradePage(), 0, pages - 1);
    const QString instrument = state.instrument();
    QPointer<workspace::ResearchPageState> stateRef(&state);
    QPointer<ResearchSetupOpener> openerRef(opener);

    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    // Head line: the count, the filter, the copy.
    auto* head = new QHBoxLayout;
    head->setSpacing(12);
    QLabel* count = ResearchFormats::text(QString::number(shown.size()) + QStringLiteral(" simulated trades"),
                                          TextRole::titleSmall, body);
    count->setObjectName(QStringLiteral("research-trades-count"));
    count->setWordWrap(false);
    head->addWidget(count);
    auto* filter = new QComboBox(body);
    filter->setObjectName(QStringLiteral("research-trades-filter"));
    filter->addItems(researchTradeFilters());
    filter->setCurrentIndex(int(researchTradeFilters().indexOf(state.filter())));
    // `activated` fires only when the user picks an entry, so setting the current index above does
    // not write the filter back into the state.
    connect(filter, &QComboBox::activated, this, [stateRef, filter](int index) {
        if (stateRef)
            stateRef->setFilter(filter->itemText(index));
    });
    head->addWidget(filter);
    head->addStretch(1);
    QPushButton* copy = tradesTextButton(QStringLiteral("Copy CSV"), research_icon::copy,
                                         QStringLiteral("research-trades-copy"), body);
    // Follows the filtered list, so a filter that matches nothing disables the copy even if the
    // result has trades.
    copy->setEnabled(!shown.empty());
    connect(copy, &QPushButton::clicked, this, [this, stateRef] {
        if (stateRef)
            copyResearchCsv(window(), stateRef.data());
    });
    head->addWidget(copy);
    column->addLayout(head);

    if (shown.empty()) {
        QLabel* none = ResearchFormats::text(emptyText(), TextRole::bodyMedium, body, tradesGrey);
        none->setObjectName(QStringLiteral("research-trades-empty"));
        column->addWidget(none);
    }

    // The table: headings always, the rows of the shown page only.
    auto* table = new QWidget;
    table->setObjectName(QStringLiteral("desktop-research-trades"));
    auto* grid = new QGridLayout(table);
    grid->setContentsMargins(12, 4, 12, 4);
    grid->setHorizontalSpacing(22);
    grid->setVerticalSpacing(8);
    static const QStringList headings{
        QStringLiteral("Signal / entry time"), QStringLiteral("Side"), QStringLiteral("Entry fill"),
        QStringLiteral("SL"), QStringLiteral("TP"), QStringLiteral("Exit fill"), QStringLiteral("Result"),
        QStringLiteral("Net P&L"), QStringLiteral("Setup")};
    for (int c = 0; c < headings.size(); ++c) {
        QLabel* heading = ResearchFormats::text(headings[c], TextRole::dataTableHeading, table);
        heading->setWordWrap(false);
        heading->setObjectName(QStringLiteral("research-trades-heading"));
        grid->addWidget(heading, 0, c);
    }
    const std::optional<Json>& opening = state.openingTrade();
    const Json* openingTime = opening ? &models::field(*opening, "time") : nullptr;
    // With P rows to a page and P + 1 trades shown, page 1 starts at index P and ends at P + 1, so
    // it has a single row. An empty list gives 0 to 0 and the loop does not run.
    const std::size_t first = std::size_t(page) * researchTradesPerPage;
    const std::size_t last = std::min(shown.size(), first + researchTradesPerPage);
    // Row 0 of the grid holds the headings.
    int row = 1;
    for (std::size_t i = first; i < last; ++i, ++row) {
        const Json& trade = *shown[i];
        const bool bull = models::isTrue(trade, "bull");
        const std::optional<double> pnl = models::number(trade, "pnl");
        auto* signal = new QWidget(table);
        signal->setObjectName(QStringLiteral("research-trade-row"));
        auto* signalColumn = new QVBoxLayout(signal);
        signalColumn->setContentsMargins(0, 0, 0, 0);
        signalColumn->setSpacing(1);
        QLabel* name = ResearchFormats::text(models::textValue(trade, "signal"), TextRole::dataTableCell, signal,
                                             std::nullopt, QFont::DemiBold);
        name->setWordWrap(false);
        signalColumn->addWidget(name);
        QLabel* time = ResearchFormats::text(tradeStamp(trade, "time"), TextRole::bodySmall, signal, tradesGrey);
        time->setWordWrap(false);
        signalColumn->addWidget(time);
        grid->addWidget(signal, row, 0);
        const auto cell = [&](int column, const QString& text, std::optional<QColor> colour = std::nullopt,
                              std::optional<int> weight = std::nullopt) {
            QLabel* label = ResearchFormats::text(text, TextRole::dataTableCell, table, colour, weight);
            label->setWordWrap(false);
            grid->addWidget(label, row, column);
        };
        cell(1, tradeSide(bull), ResearchFormats::sideTone(this, bull));
        cell(2, ResearchFormats::price(models::number(trade, "entryFill"), instrument));
        cell(3, ResearchFormats::price(models::number(trade, "stop"), instrument));
        cell(4, ResearchFormats::price(models::number(trade, "target"), instrument));
        cell(5, ResearchFormats::price(models::number(trade, "exitFill"), instrument));
        cell(6, models::textValue(trade, "outcome"));
        cell(7, ResearchFormats::money(pnl), ResearchFormats::signTone(this, pnl), QFont::Bold);
        // Matched by entry time, because the state keeps a copy of the trade and not its place in
        // the list.
        const bool thisOpening = openingTime && models::field(trade, "time") == *openingTime;
        QPushButton* setup = tradesTextButton(thisOpening ? QStringLiteral("Opening Terminal\u2026")
                                                          : QStringLiteral("View setup"),
                                              research_icon::link, QStringLiteral("research-trade-setup"), table);
        // While one trade is opening, the buttons of all rows are off, not just its own.
        setup->setEnabled(!opening && opener);
        // The click may come after the result has been replaced, when `trade` would refer to freed
        // data, so the handler keeps its own copy.
        const Json copy = trade;
        connect(setup, &QPushButton::clicked, this, [openerRef, copy] {
            if (openerRef)
                openerRef->openFromTable(copy);
        });
        grid->addWidget(setup, row, 8);
        ++_rows;
    }
    // The column after the last heading takes the spare width, so the real columns stay as narrow
    // as their content in a wide window.
    grid->setColumnStretch(headings.size(), 1);
    auto* scroller = new QScrollArea(body);
    scroller->setObjectName(QStringLiteral("research-trades-scroll"));
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroller->setWidget(table);
    scroller->viewport()->setAutoFillBackground(false);
    // This has to follow setWidget, which turns the widget's background filling on; before it, the
    // call would have no effect and the table would cover the card.
    table->setAutoFillBackground(false);
    table->adjustSize();
    // As high as the table and its sideways bar, so only the page scrolls up and down.
    scroller->setFixedHeight(table->sizeHint().height() + scroller->horizontalScrollBar()->sizeHint().height());
    column->addWidget(scroller);

    // The pager.
    auto* pager = new QHBoxLayout;
    QToolButton* previous = ResearchFormats::iconButton(research_icon::previous, QStringLiteral("Previous trade page"),
                                              QStringLiteral("research-trades-previous"), body);
    previous->setEnabled(page > 0);
    // Steps from the clamped page on screen, not from the stored number. The button is off on page
    // 0, so a click cannot ask for a page below it.
    connect(previous, &QToolButton::clicked, this, [stateRef, page] {
        if (stateRef)
            stateRef->setTradePage(page - 1);
    });
    QToolButton* next = ResearchFormats::iconButton(research_icon::next, QStringLiteral("Next trade page"),
                                          QStringLiteral("research-trades-next"), body);
    next->setEnabled(page < pages - 1);
    connect(next, &QToolButton::clicked, this, [stateRef, page] {
        if (stateRef)
            stateRef->setTradePage(page + 1);
    });
    // Pages count from zero inside and from one on screen: page 0 of 3 reads "Page 1 of 3".
    QLabel* pageText = ResearchFormats::text(QStringLiteral("Page ") + QString::number(page + 1) + QStringLiteral(" of ")
                                                 + QString::number(pages),
                                             TextRole::bodyMedium, body);
    pageText->setObjectName(QStringLiteral("research-trades-page"));
    pageText->setAlignment(Qt::AlignCenter);
    pager->addWidget(previous);
    pager->addWidget(pageText, 1);
    pager->addWidget(next);
    column->addLayout(pager);

    outer->addWidget(ResearchFormats::card(QStringLiteral("Trades"), QString(), research_icon::list, accent::blue, body,
                                           QStringLiteral("research-trades-card"), this));
}

// ---- ResearchTradeTile ----------------------------------------------------------------

ResearchTradeTile::ResearchTradeTile(const Json& trade, ResearchSetupOpener* opener, QWidget* parent)
    : QWidget(parent), _trade(trade)
{
    setObjectName(QStringLiteral("research-trade-tile"));
    const bool bull = models::isTrue(trade, "bull");
    const std::optional<double> pnl = models::number(trade, "pnl");
    auto* inner = new QWidget;
    auto* row = new QHBoxLayout(inner);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(12);
    row->addWidget(new TradeSideBadge(bull, ResearchFormats::sideTone(parent, bull), inner), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(ResearchFormats::text(tradeTitle(trade), TextRole::bodyMedium, inner, std::nullopt, QFont::DemiBold));
    texts->addWidget(ResearchFormats::text(tradeStamp(trade, "time") + QLatin1Char('\n') + models::textValue(trade, "outcome")
                                               + QStringLiteral(" \u00b7 ")
                                               + ResearchFormats::num(models::number(trade, "r")) + QStringLiteral(" R"),
                                           TextRole::bodySmall, inner, tradesGrey));
    row->addLayout(texts, 1);
    QLabel* money = ResearchFormats::text(ResearchFormats::money(pnl), TextRole::bodyMedium, inner,
                                          ResearchFormats::signTone(parent, pnl), QFont::Bold);
    money->setObjectName(QStringLiteral("research-trade-tile-pnl"));
    money->setWordWrap(false);
    money->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(money);
    // The box wraps the whole content, so a press anywhere on the tile counts, not just on its
    // text.
    auto* press = new InkResponseBox(inner, this);
    press->setCursor(Qt::PointingHandCursor);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(press);
    connect(press, &InkResponseBox::pressed, this, &ResearchTradeTile::pressed);
    QPointer<ResearchSetupOpener> openerRef(opener);
    // Hangs on the tile's own signal, so the press that opens the detail is the one other
    // listeners receive. The trade is passed by value, so the panel keeps its copy if the tile is
    // removed while it is open.
    connect(this, &ResearchTradeTile::pressed, this, [this, openerRef] {
        openResearchTradeDetail(this, _trade, openerRef);
    });
}

// ---- ResearchTradeDetail -----------------------------------------------------------------

ResearchTradeDetail::ResearchTradeDetail(const Json& trade, ResearchSetupOpener* opener, VelkPanel* panel,
                                         QWidget* parent)
    : QWidget(parent), _trade(trade), _opener(opener), _panel(panel)
{
    setObjectName(QStringLiteral("research-trade-detail"));
    // Without an opener or its state the instrument is unknown, and prices are formatted with an
    // empty name.
    const QString instrument = opener && opener->state() ? opener->state()->instrument() : QString();
    // The typed record supplies the numbers, times and lists below, while title, outcome and stop
    // source are read from the raw trade.
    const workspace::ResearchTrade t = workspace::researchTrade(trade);
    const auto price = [&](std::optional<double> value) { return ResearchFormats::price(value, instrument); };
    const auto& money = ResearchFormats::money;
    const auto& num = ResearchFormats::num;
    const auto& stamp = ResearchFormats::stamp;
    const QString slash = QStringLiteral(" / ");
    const std::optional<double> pnl = t.pnl;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 0, 20, 16);
    column->setSpacing(10);
    QLabel* title = ResearchFormats::text(tradeTitle(trade), TextRole::titleLarge, this);
    title->setObjectName(QStringLiteral("research-trade-detail-title"));
    column->addWidget(title);
    column->addWidget(ResearchFormats::text(stamp(t.time), TextRole::bodySmall, this, tradesGrey));

    auto* facts = new QWidget(this);
    auto* factColumn = new QVBoxLayout(facts);
    factColumn->setContentsMargins(0, 0, 0, 0);
    factColumn->setSpacing(0);
    const auto fact = [&](const QString& label, const QString& value) {
        factColumn->addWidget(ResearchFormats::detail(label, value, facts));
    };
    fact(QStringLiteral("Net result / R"), money(t.pnl) + slash + num(t.r) + QStringLiteral(" R"));
    fact(QStringLiteral("Outcome"), models::textValue(trade, "outcome"));
    fact(QStringLiteral("Entry midpoint / fill"), price(t.entry) + slash + price(t.entryFill));
    fact(QStringLiteral("Initial stop / final target"), price(t.stop) + slash + price(t.target));
    fact(QStringLiteral("Risk / units"), money(t.riskCash) + slash + num(t.units));
    fact(QStringLiteral("Costs / gross result"), money(t.costs) + slash + money(t.gross));
    fact(QStringLiteral("Exit time / fill"), stamp(t.exitTime) + slash + price(t.exitFill));
    fact(QStringLiteral("Stop source"), models::textValue(trade, "stopSource"));
    fact(QStringLiteral("ZEL delta / buyers / sellers"),
         num(t.delta) + slash + num(t.buyers) + QStringLiteral("% / ") + num(t.sellers) + QStringLiteral("%"));
    fact(QStringLiteral("Order-block bounds"), price(t.bottom) + QStringLiteral(" \u2014 ") + price(t.top));
    fact(QStringLiteral("Contact candle"), stamp(t.contactTime));
    fact(QStringLiteral("Active stop"), price(t.activeStop));
    fact(QStringLiteral("Break-even activated"), stamp(t.breakevenTime));
    fact(QStringLiteral("Ambiguous candle path"),
         t.ambiguous ? QStringLiteral("Conservative fill used") : QStringLiteral("No"));
    for (const workspace::ResearchPartial& partial : t.partials) {
        // A partial counts as filled only if it has a time; then the time and its profit or loss
        // stand on two lines.
        fact(QStringLiteral("Partial ") + ResearchFormats::plain(partial.rr) + QStringLiteral(" R \u00b7 ")
                 + ResearchFormats::plain(partial.percent) + QStringLiteral("%"),
             partial.time ? stamp(partial.time) + QLatin1Char('\n') + money(partial.pnl) : QStringLiteral("Not filled"));
    }
    GlassCardOptions factsCard;
    // Frame and tint follow the sign of the net result, with the tint at 6 percent opacity so the
    // figures stay readable.
    factsCard.accent = ResearchFormats::signColour(pnl);
    factsCard.key = QStringLiteral("research-trade-facts");
    factsCard.color = withAlpha(ResearchFormats::signTone(parent, pnl), 0.06);
    column->addWidget(new GlassCard(facts, factsCard, this));

    _button = new QPushButton(this);
    _button->setObjectName(QStringLiteral("research-trade-detail-setup"));
    setButtonKind(_button, ButtonKind::filled);
    _button->setIcon(glyphIcon(research_icon::link, Qt::white));
    connect(_button, &QPushButton::clicked, this, [this] { openSetup(); });
    column->addWidget(_button, 0, Qt::AlignLeft);
    // Made without text; refresh hides it until a request has failed.
    _failure = ResearchFormats::text(QString(), TextRole::bodySmall, this,
                                     velkTone(parent ? parent : this, accent::red));
    _failure->setObjectName(QStringLiteral("research-trade-detail-failure"));
    column->addWidget(_failure);

    const auto passed = [](bool yes) { return yes ? QStringLiteral("Passed") : QStringLiteral("Blocked"); };
    // Each stage is followed by its own conditions, so a blocked stage can be traced to the
    // condition that failed. A condition without a name shows the no-text mark, and one without an
    // actual value reads "unavailable".
    for (const workspace::ResearchStage& stage : t.ruleTrace) {
        column->addWidget(ResearchFormats::detail(QStringLiteral("Rule stage \u00b7 ") + ResearchFormats::plain(stage.stage),
                                                  stamp(stage.time) + QStringLiteral(" \u00b7 ") + passed(stage.passed),
                                                  this));
        for (const workspace::ResearchCondition& condition : stage.conditions) {
            column->addWidget(ResearchFormats::detail(
                condition.condition.isEmpty() ? models::noText : condition.condition,
                ResearchFormats::plain(condition.frame) + QStringLiteral(" \u00b7 actual ")
                    + condition.actual.value_or(QStringLiteral("unavailable")) + QStringLiteral(" \u00b7 ")
                    + passed(condition.passed),
                this));
        }
    }
    for (const workspace::ResearchZelSignal& signal : t.zelSignals) {
        column->addWidget(ResearchFormats::detail(
            QStringLiteral("Confirmed ZEL \u00b7 ") + (signal.signal.isEmpty() ? models::noText : signal.signal),
            stamp(signal.time) + QStringLiteral("\nDelta ") + num(signal.delta), this));
    }
    column->addStretch(1);
    // Has to come after both the button and the failure line exist, since it gives the button its
    // text and sets the visibility of the line.
    refresh();
}

// Derives the button and failure line from the members alone, so it must be called after each
// change to `_opening` or `_failureText`.
void ResearchTradeDetail::refresh()
{
    _button->setText(_opening ? QStringLiteral("Opening Terminal\u2026") : QStringLiteral("View setup in Terminal"));
    _button->setAccessibleName(_button->text());
    _button->setEnabled(!_opening && _opener);
    _failure->setText(_failureText.value_or(QString()));
    // Hidden when there is no failure, so the layout keeps no empty line for it.
    _failure->setVisible(bool(_failureText));
}

// Requests the setup, closes the panel and then opens the terminal. A failure leaves the panel
// open with the reason shown and the button ready for another try.
QCoro::Task<void> ResearchTradeDetail::openSetup()
{
    QPointer<ResearchTradeDetail> self(this);
    if (_opening || !_opener)
        co_return;
    // Set before the request, so a second press returns at the check above while the first is
    // still running.
    _opening = true;
    refresh();
    // A local copy of the pointer, because the member goes away with this widget when the panel
    // closes.
    QPointer<ResearchSetupOpener> opener(_opener);
    std::optional<QString> failure;
    try {
        Json setup = co_await opener->review(_trade);
        // Closed meanwhile: the reply is dropped.
        if (!self || !self->_panel)
            co_return;
        // The panel closes before the terminal opens. Closing can delete this widget, so the next
        // steps use only the local `opener` and `setup`.
        self->_panel->close();
        if (opener)
            opener->openPrepared(std::move(setup));
    } catch (...) {
        failure = researchFailureText(std::current_exception());
    }
    // The panel may have gone on either path, and then there is no button or text left to update.
    if (!self || !self->_panel)
        co_return;
    // Empty after success, so it also clears the message of an earlier try, which stays in view
    // while a new request runs.
    self->_failureText = failure;
    self->_opening = false;
    self->refresh();
}

QCoro::Task<void> openResearchTradeDetail(QWidget* context, Json trade, QPointer<ResearchSetupOpener> opener)
{
    const QScreen* screen = context && context->screen() ? context->screen() : QGuiApplication::primaryScreen();
    // The detail may use up to nine tenths of the screen's free height, so 1000 pixels allow 900.
    // Without any screen the limit is 720.
    const int height = screen ? int(screen->availableGeometry().height() * 0.9) : 720;
    // Captures by value, so the builder does not depend on this call's arguments. The opener stays
    // a guarded pointer and is null in the detail if it was deleted before the panel is built.
    VelkPanelBuilder builder = [trade, opener, height](VelkPanel& panel) -> QWidget* {
        auto* scroller = new QScrollArea(&panel);
        scroller->setObjectName(QStringLiteral("research-trade-detail-scroll"));
        scroller->setFrameShape(QFrame::NoFrame);
        scroller->setWidgetResizable(true);
        scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // An upper limit and not a fixed height: a short detail can be lower, and a longer one
        // scrolls inside.
        scroller->setMaximumHeight(height);
        // The detail receives the panel so it can close it later. The scroll area owns the detail
        // and the panel owns the scroll area, so all of them go together.
        scroller->setWidget(new ResearchTradeDetail(trade, opener.data(), &panel, scroller));
        scroller->viewport()->setAutoFillBackground(false);
        return scroller;
    };
    co_await showVelkPanel(context, std::move(builder));
}

} // namespace velk::ui

#include "moc_research_trades.cpp"
