// The trades page of the member page: the floating risk of the selected
// account's open positions and its broker book. Outside the sample workspace
// the book is the trade ticket's position book, with its actions; the sample
// workspace, which places no orders, lists its positions itself.

#include "workspace/core/models/models.h"
#include "workspace/core/models/rounding.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/core/trading_quotes/workspace_trading.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/data_stamp.h"
#include "workspace/ui/components/desktop_sections.h"
#include "workspace/ui/components/market/formats.h"
#include "workspace/ui/components/market/market_label.h"
#include "workspace/ui/components/resource_view.h"
#include "workspace/ui/components/support/role_label.h"
#include "workspace/ui/native_pages/native_page.h"
#include "workspace/ui/native_pages/native_page_cards.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/trade_ticket/native_trade_ticket.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velk::ui {

namespace {

// The first glyph is on the details button while the risk details are closed, the second while
// they are open; positionsBook() picks by _riskDetailsOpen.
constexpr char32_t positionsChevronDown = 57453;
constexpr char32_t positionsChevronUp = 57456;

// The value is already formatted text, so positionsTile() needs to know nothing of currencies,
// decimals or figures that are absent.
struct PositionsFigure {
    QString label;
    QString value;
    char32_t icon;
    QColor colour;
};

QWidget* positionsTile(const PositionsFigure& figure)
{
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* head = new QHBoxLayout;
    head->setSpacing(6);
    head->addWidget(new IconGlyph(figure.icon, 14, figure.colour));
    // Upper case is for display alone. The card's key below uses the label as given, so a tile
    // shown as OPEN LOTS has the key positions-risk:Open lots.
    QLabel* label = roleLabel(figure.label.toUpper(), TextRole::labelSmall);
    head->addWidget(label, 1);
    column->addLayout(head);
    QLabel* value = roleLabel(figure.value, TextRole::titleMedium, QStringLiteral("positions-risk-value"));
    column->addWidget(value);
    GlassCardOptions options;
    options.key = QStringLiteral("positions-risk:") + figure.label;
    options.accent = figure.colour;
    options.color = withAlpha(figure.colour, 0.07);
    options.padding = QMargins(12, 10, 12, 10);
    auto* card = new GlassCard(body, options);
    // Puts the shown text on the card itself, so it can be read without searching for the label
    // inside.
    card->setProperty("figureValue", figure.value);
    return card;
}

// The sum of one finite field over every position; none without a book or
// as soon as one position lacks it.
std::optional<double> positionsSum(const Json& data, const std::function<std::optional<double>(const Json&)>& read)
{
    const Json& positions = models::field(data, "positions");
    // No array means no book and gives none, while an empty array runs through the loop and gives
    // 0. The two must stay apart: one is unknown, the other is a real zero.
    if (!positions.is_array())
        return std::nullopt;
    double sum = 0;
    for (const Json& position : positions) {
        // Profits of 12.5 and -20 add up to -7.5. If the second were missing the result is none,
        // since a sum of 12.5 would pass for the whole book.
        const std::optional<double> value = read(position);
        if (!value)
            return std::nullopt;
        sum += *value;
    }
    return sum;
}

QWidget* positionsSampleRow(const Json& position, const QString& currency)
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("positions-sample-row"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 6, 0, 6);
    layout->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new MarketLabel(models::textValue(position, "symbol", QString()), true));
    QString lots = models::textValue(position, "lots", QString());
    // The volume stands in when lots has no text, in line with the fallback in the sum of open
    // lots in positionsBook().
    if (lots.isEmpty())
        lots = models::textValue(position, "volume");
    texts->addWidget(roleLabel(models::textValue(position, "side", QString()) + QStringLiteral(" · ") + lots
                                   + QStringLiteral(" lots"),
                               TextRole::bodySmall, QStringLiteral("positions-sample-detail")));
    layout->addLayout(texts, 1);
    const std::optional<double> profit = models::number(position, "profit");
    QLabel* amount = roleLabel(money(profit, currency), TextRole::titleSmall, QStringLiteral("positions-sample-profit"));
    // Red is for a profit below zero; zero and an absent profit take the green tone.
    setTextColour(amount, velkTone(row, profit && *profit < 0 ? accent::red : accent::green));
    layout->addWidget(amount);
    return row;
}

} // namespace

// Both limits are exclusive: 261 px at scale 1.0 gives two columns, 260 px gives one, and 400 px
// at scale 1.5 gives one again.
int NativePage::riskColumns(int width, qreal textScale) { return width > 260 && textScale < 1.5 ? 2 : 1; }

// Builds the page from top to bottom: heading, account picker, link to the bots page, live book
// and its stamp. The book itself comes from positionsBook(), which the live view calls when it has
// data. Without a store the heading is all there is.
QList<QWidget*> NativePage::positions()
{
    QList<QWidget*> views;
    views << new PageHeading(QStringLiteral("Trades"), QStringLiteral("Your current broker book."));
    if (!_store)
        return views;
    ensureLive();
    ensure(QStringLiteral("billing"), QStringLiteral("/api/billing"));
    // The picker may be null, and then its row is left out.
    if (QWidget* accounts = buildAccountPicker())
        views << new DesktopFullWidth(accounts);

    // Captured by the callbacks below in place of this, so a callback that runs after the page is
    // gone finds null.
    QPointer<NativePage> self(this);
    GlassCardOptions managerOptions;
    managerOptions.key = QStringLiteral("positions-trade-manager");
    views << new DesktopFullWidth(new NativeLinkCard(icons::bot, QStringLiteral("Trade Manager"),
                                                     QStringLiteral("Bot controls, settings & access"),
                                                     [self] {
                                                         // _navigate may be unset, and calling it then would
                                                         // fail; the card simply does nothing in that case.
                                                         if (self && self->_navigate)
                                                             self->_navigate(workspace::VelkPage::bots);
                                                     },
                                                     managerOptions, 18));

    QPointer<workspace::VelkStore> storeRef = _store;
    // The live key is read while the page is built, and the stamp further down reads it the same
    // way, so both follow one resource. The build callback returns a bare widget once the page is
    // gone, so the view gets a widget either way.
    auto* live = new ResourceView(
        _store->resource(_store->liveKey()),
        [storeRef] {
            // The returned task is dropped on purpose: the load runs on without it, and the view
            // shows the outcome through the resource it was given.
            if (storeRef) {
                auto loading = storeRef->loadLive(true);
                Q_UNUSED(loading);
            }
        },
        [self](const Json& data) -> QWidget* { return self ? self->positionsBook(data) : new QWidget; });
    live->setObjectName(QStringLiteral("positions-live"));
    views << new DesktopFullWidth(live);
    views << new DesktopFullWidth(new DataStamp(*_store->resource(_store->liveKey()), false));
    return views;
}

// Makes the whole book anew from one live reply: the risk card, the positions card and the
// terminal button. What has to outlast a rebuild is therefore kept on the page, namely
// _riskDetailsOpen and _positionsTicket.
QWidget* NativePage::positionsBook(const Json& data)
{
    // A copy, whereas positions below is a reference into data. Neither may be used by the click
    // handlers, which run after this call; they capture self alone.
    const Json info = models::object(data, "info");
    const QString currency = models::textValue(info, "currency", QStringLiteral("USD"));
    const Json& positions = models::field(data, "positions");
    // Kept apart from count, because count is 0 both for an empty book and for none at all.
    const bool hasBook = positions.is_array();
    const qsizetype count = hasBook ? qsizetype(positions.size()) : 0;
    const QString bookError = models::textValue(data, "bookError", QString());
    QPointer<NativePage> self(this);

    auto* book = new QWidget;
    book->setObjectName(QStringLiteral("positions-book"));
    auto* column = new QVBoxLayout(book);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    // Floating risk.
    auto* risk = new QWidget;
    auto* riskColumn = new QVBoxLayout(risk);
    riskColumn->setContentsMargins(0, 0, 0, 0);
    riskColumn->setSpacing(12);
    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    head->addWidget(roleLabel(QStringLiteral("Floating Risk"), TextRole::titleMedium));
    Pill* pill = nullptr;
    // Tested before the count: a book that could not be read must not be announced as no exposure.
    if (!hasBook)
        pill = new Pill(QStringLiteral("Unavailable"), accent::blue);
    else if (count > 0)
        pill = new Pill(QString::number(count) + QStringLiteral(" open"), accent::blue);
    else
        pill = new Pill(QStringLiteral("No exposure"), accent::green);
    pill->setObjectName(QStringLiteral("positions-risk-pill"));
    head->addWidget(pill);
    head->addStretch(1);
    auto* details = keyedButton(_riskDetailsOpen ? QStringLiteral("Less detail") : QStringLiteral("Risk details"),
                                ButtonKind::text, QStringLiteral("positions-risk-details"));
    details->setIcon(glyphIcon(_riskDetailsOpen ? positionsChevronUp : positionsChevronDown, velkTone(this, accent::blue)));
    connect(details, &QPushButton::clicked, this, [self] {
        if (!self)
            return;
        // Only the flag changes here. The button's text and icon and the extra tiles follow when
        // the page is rebuilt, since they are chosen while the book is built.
        self->_riskDetailsOpen = !self->_riskDetailsOpen;
        self->scheduleRebuild();
    });
    head->addWidget(details);
    riskColumn->addLayout(head);

    const std::optional<double> floating
        = positionsSum(data, [](const Json& position) { return models::number(position, "profit"); });
    // The fallback is made per position, so a book may mix both fields: lots of 0.5 and a volume
    // of 0.25 give 0.75. A position with neither makes the total none.
    const std::optional<double> lots = positionsSum(data, [](const Json& position) {
        const std::optional<double> value = models::number(position, "lots");
        return value ? value : models::number(position, "volume");
    });
    const std::optional<double> balance = models::number(info, "balance");
    const std::optional<double> equity = models::number(info, "equity");
    std::optional<double> drawdown;
    // A balance of 10000 with an equity of 9750 gives 2.5 percent. An equity above the balance
    // would be negative and becomes 0, one below zero would pass 100 and is held there. A missing
    // or zero balance leaves the figure empty and avoids the division.
    if (balance && *balance > 0 && equity)
        drawdown = std::clamp((*balance - *equity) / *balance * 100.0, 0.0, 100.0);
    // These two tiles are always shown. Lots are rounded to two decimals before they are
    // formatted, so 0.125 reads 0.13; an unknown total shows the placeholder text and not 0.00.
    QList<PositionsFigure> figures{
        {QStringLiteral("Floating P&L"), money(floating, currency), icons::activity,
         floating && *floating < 0 ? accent::red : accent::green},
        {QStringLiteral("Open lots"),
         lots ? QString::number(models::roundHalfAwayFromZero(*lots, 2), 'f', 2) : models::noText, icons::layoutGrid,
         accent::blue},
    };
    // Adds two tiles to the two above, which fills a second row when the grid has two columns.
    if (_riskDetailsOpen) {
        figures << PositionsFigure{QStringLiteral("Floating DD"), percent(drawdown), icons::trendingUp, accent::orange};
        figures << PositionsFigure{QStringLiteral("Margin level"), percent(models::number(info, "marginLevel")),
                                   icons::shield, accent::purple};
    }
    QList<QWidget*> tiles;
    for (const PositionsFigure& figure : figures)
        tiles << positionsTile(figure);
    // Two columns above 260 px while the text scale is below 1.5, else one.
    riskColumn->addWidget(new NativeTileGrid(tiles, QStringLiteral("positions-risk-tiles"), 10, &NativePage::riskColumns));
    if (_riskDetailsOpen) {
        riskColumn->addWidget(makeDivider());
        riskColumn->addWidget(roleLabel(QStringLiteral("Equity ") + money(equity, currency)
                                            + QStringLiteral(" · Free margin ")
                                            + money(models::number(info, "freeMargin"), currency),
                                        TextRole::bodyMedium, QStringLiteral("positions-equity-line")));
        riskColumn->addWidget(roleLabel(
            QStringLiteral("Floating risk follows the live broker book. Closed results remain in History."),
            TextRole::bodySmall));
    }
    GlassCardOptions riskOptions;
    riskOptions.key = QStringLiteral("positions-risk-card");
    column->addWidget(new GlassCard(risk, riskOptions));

    // The positions.
    auto* positionsBody = new QWidget;
    auto* positionsColumn = new QVBoxLayout(positionsBody);
    positionsColumn->setContentsMargins(0, 0, 0, 0);
    positionsColumn->setSpacing(10);
    // The preview builds its list here from the reply. Otherwise the ticket is put in the card,
    // and it gets the account's info but not the positions.
    if (_store && _store->preview()) {
        auto* openHead = new QHBoxLayout;
        openHead->addWidget(roleLabel(QStringLiteral("Open Positions"), TextRole::titleMedium));
        auto* countPill
            = new Pill(hasBook ? QString::number(count) + QStringLiteral(" open") : models::noText, accent::blue);
        countPill->setObjectName(QStringLiteral("positions-open-pill"));
        openHead->addWidget(countPill);
        openHead->addStretch(1);
        positionsColumn->addLayout(openHead);
        positionsColumn->addWidget(makeDivider());
        // The reply's own message is preferred, and the fixed sentence is the fallback when it
        // gave none.
        if (!hasBook) {
            positionsColumn->addWidget(roleLabel(
                bookError.isEmpty() ? QStringLiteral("Open positions are temporarily unavailable.") : bookError,
                TextRole::bodyMedium, QStringLiteral("positions-unavailable")));
        } else if (count == 0) {
            auto* empty = new QWidget;
            empty->setObjectName(QStringLiteral("positions-empty"));
            auto* emptyColumn = new QVBoxLayout(empty);
            emptyColumn->setContentsMargins(0, 18, 0, 18);
            emptyColumn->setSpacing(6);
            emptyColumn->addWidget(new IconGlyph(icons::layoutDashboard, 28, themeOf(this).muted()), 0,
                                   Qt::AlignHCenter);
            QLabel* title = roleLabel(QStringLiteral("No open positions"), TextRole::titleSmall);
            title->setAlignment(Qt::AlignHCenter);
            emptyColumn->addWidget(title);
            QLabel* note
                = roleLabel(QStringLiteral("New live positions will appear here automatically."), TextRole::bodySmall);
            note->setAlignment(Qt::AlignHCenter);
            setTextColour(note, themeOf(this).muted());
            emptyColumn->addWidget(note);
            positionsColumn->addWidget(empty);
        } else {
            for (const Json& position : models::objects(data, "positions"))
                positionsColumn->addWidget(positionsSampleRow(position, currency));
        }
    } else {
        positionsColumn->addWidget(positionsTicket(info));
    }
    // Limited to a book that arrived together with an error. Without a book the preview has
    // already shown bookError as its text above, and it would appear twice.
    if (hasBook && !bookError.isEmpty())
        positionsColumn->addWidget(roleLabel(bookError, TextRole::bodySmall, QStringLiteral("positions-book-error")));
    GlassCardOptions positionsOptions;
    positionsOptions.key = QStringLiteral("positions-card");
    column->addWidget(new GlassCard(positionsBody, positionsOptions));

    auto* terminal = keyedButton(QStringLiteral("Open Terminal"), ButtonKind::outlined, QStringLiteral("positions-open-terminal"));
    terminal->setIcon(glyphIcon(icons::terminal, velkTone(this, accent::blue)));
    // The page is the context object, so the connection ends with it; self and _navigate are still
    // checked before use.
    connect(terminal, &QPushButton::clicked, this, [self] {
        if (self && self->_navigate)
            self->_navigate(workspace::VelkPage::terminal);
    });
    column->addWidget(terminal, 0, Qt::AlignLeft);
    return book;
}

// Hands out the ticket for the selected account, either the kept one or a new one. It has no
// parent on return, and the caller's layout gives it one.
QWidget* NativePage::positionsTicket(const Json& info)
{
    // The key becomes the ticket's object name, and comparing the two on the next rebuild tells
    // whether the kept ticket belongs to the selected account.
    const QString key = QStringLiteral("live-positions-") + _store->accountId();
    // One ticket per account lives across rebuilds: a new one reads and
    // listens anew.
    if (auto* kept = qobject_cast<NativeTradeTicket*>(_positionsTicket.data()); kept && kept->objectName() == key) {
        // Taken out of its former card first: a widget deletes its children, so a ticket left
        // inside would go with the old book.
        kept->setParent(nullptr);
        // The kept ticket was given its active state when it was created, so the present one has
        // to be passed on here.
        kept->state().setActive(_active);
        return kept;
    }
    // Reached when there is no ticket or it belongs to another account; deleting null does
    // nothing. The old one is gone before the new one is built, so two are never alive side by
    // side.
    delete _positionsTicket.data();
    NativeTradeTicketInputs inputs;
    inputs.store = _store;
    // A fixed starting instrument, not derived from the account's open positions.
    inputs.instrument = QStringLiteral("XAU_USD");
    inputs.quick = true;
    inputs.active = _active;
    inputs.positionBook = true;
    inputs.embedded = true;
    // An account without a known login or server binds the ticket to none:
    // a placeholder would make it refuse every snapshot of the account.
    inputs.login = models::textValue(info, "login", QString());
    inputs.server = models::textValue(info, "server", QString());
    workspace::VelkApi& api = _store->api();
    // The clock is only read; the store hands it out read-only.
    auto& clock = const_cast<platform::Clock&>(_store->clock());
    auto* ticket = new NativeTradeTicket(inputs, trading::workspaceTrading(api, api.lifecycle(), clock, _store->timers()));
    // Without this name the comparison above would fail on the next rebuild, and the ticket would
    // be thrown away and built again each time.
    ticket->setObjectName(key);
    // Remembered on the page and not in the book, which is replaced with every rebuild.
    _positionsTicket = ticket;
    return ticket;
}

} // namespace velk::ui
