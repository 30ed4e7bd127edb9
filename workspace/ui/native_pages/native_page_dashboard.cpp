// The home dashboard of the member page: the account set-up card until the
// selected account is connected, then the review period, the balance card,
// the period's figures and curve, and the workspace shortcuts.

#include "workspace/core/member/review_period.h"
#include "workspace/core/models/models.h"
#include "workspace/core/models/rounding.h"
#include "workspace/core/models/trades.h"
#include "workspace/core/store/selected_trading_account.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/account/account_balance_card.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/data_stamp.h"
#include "workspace/ui/components/desktop_sections.h"
#include "workspace/ui/components/market/formats.h"
#include "workspace/ui/components/resource_view.h"
#include "workspace/ui/components/support/role_label.h"
#include "workspace/ui/member/native_tools.h"
#include "workspace/ui/native_pages/native_page.h"
#include "workspace/ui/native_pages/native_page_cards.h"
#include "workspace/ui/native_pages/performance_curve.h"
#include "workspace/ui/native_pages/review_period_bar.h"
#include "workspace/ui/onboarding/account_setup.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/platform_settings.h"
#include "workspace/ui/theme/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace velk::ui {

namespace {

constexpr int dashboardSideBySideWidth = 1100;
constexpr int dashboardFourFiguresWidth = 1200;
// Height of the side-by-side row at text scale 1.0; dashboardOverviewHeight() scales it from
// there.
constexpr int dashboardOverviewBaseHeight = 440;

// Rebuilds the dashboard when the window crosses one of its widths or the
// text scale changes; it watches the page, whose size follows the window.
class DashboardWindowWatch final : public QObject {
public:
    // The page is also the parent, so the watch is deleted with it and `_page` stays valid for the
    // watch's whole life.
    DashboardWindowWatch(QWidget* page, std::function<void()> changed)
        : QObject(page), _page(page), _changed(std::move(changed))
    {
        page->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Show and ParentChange count as well as Resize: the page may then sit in a different
        // window, with another width, although its own size has not changed.
        if (watched == _page
            && (event->type() == QEvent::Resize || event->type() == QEvent::Show
                || event->type() == QEvent::ParentChange)) {
            _changed();
        }
        // Returning false lets the page go on to handle the event itself; true would swallow its
        // resizes.
        return false;
    }

private:
    QWidget* _page;
    std::function<void()> _changed;
};

// The period's deposits and withdrawals, or none when the service does not
// vouch for the whole period's cash movements.
std::pair<std::optional<double>, std::optional<double>> dashboardCashFlows(const Json& view)
{
    // Two empty optionals, not zeros, so that the balance card can tell unknown cash flows from a
    // period without any.
    if (!models::isTrue(view, "cashFlowsComplete"))
        return {};
    double deposits = 0;
    double withdrawals = 0;
    for (const Json& movement : models::objects(view, "transactions")) {
        // A movement without a readable amount adds 0, and one of another kind is skipped.
        // Withdrawals add up by size, whichever sign they carry: a Deposit of 200 and a Withdrawal
        // of -50 or 50 both give {200, 50}.
        const double amount = models::number(movement, "amount").value_or(0);
        if (models::isText(models::field(movement, "kind"), "Deposit"))
            deposits += amount;
        else if (models::isText(models::field(movement, "kind"), "Withdrawal"))
            withdrawals += std::fabs(amount);
    }
    return {deposits, withdrawals};
}

// Takes true/false as well as the numbers 1 and 0. Anything else, such as a missing field, a text
// or the number 2, matches neither wanted value, so a false result for `true` does not mean that
// the account is known to be disconnected.
bool dashboardConnectedValue(const Json& value, bool wanted)
{
    if (value.is_boolean())
        return value.get<bool>() == wanted;
    if (value.is_number())
        return value.get<double>() == (wanted ? 1.0 : 0.0);
    return false;
}

// Adds a plus sign to gains only. Zero, a loss and a missing value keep the text that money()
// gives them.
QString dashboardSignedMoney(std::optional<double> value, const QString& currency)
{
    const QString text = money(value, currency);
    return value && *value > 0 ? QStringLiteral("+") + text : text;
}

QWidget* dashboardNote(char32_t icon, const QString& title, const QString& body, const QString& key)
{
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    row->addWidget(new IconChip(icon, 20, 10, 12, accent::blue, 0.1), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    QLabel* heading = roleLabel(title, TextRole::titleMedium);
    // The font is copied, changed and set again because QLabel::font() hands out a read-only
    // reference; this way the role's size and family stay as they are.
    QFont bold = heading->font();
    bold.setWeight(QFont::Bold);
    heading->setFont(bold);
    texts->addWidget(heading);
    texts->addWidget(roleLabel(body, TextRole::bodyMedium));
    row->addLayout(texts, 1);
    GlassCardOptions options;
    options.key = key;
    return new DesktopFullWidth(new GlassCard(content, options));
}

} // namespace

// Sorts a window width into the layout steps that the dashboard tells apart: 1099 gives 0
// (stacked), 1100 gives 1 (balance and curve side by side), 1200 gives 2 (also four figures
// instead of two). Callers compare with >=, so a higher band must keep what the lower ones have.
int NativePage::dashboardBand(int windowWidth)
{
    if (windowWidth >= dashboardFourFiguresWidth)
        return 2;
    return windowWidth >= dashboardSideBySideWidth ? 1 : 0;
}

// The row has a fixed height, so it must grow with the text or larger text would not fit. The
// scale is held between 1.0 and 1.6: 0.8 still gives 440, 1.25 gives 550, and 2.0 stops at 704.
int NativePage::dashboardOverviewHeight(qreal textScale)
{
    return int(std::lround(dashboardOverviewBaseHeight * std::clamp(textScale, 1.0, 1.6)));
}

// Tells whether the dashboard must wait for the account set-up. It says true only on evidence; a
// preview store, or one whose billing data has not arrived, counts as not waiting, so the full
// dashboard is built then.
bool NativePage::dashboardSetUpState() const
{
    if (!_store || _store->preview())
        return false;
    if (!_store->resource(QStringLiteral("billing"))->data)
        return false;
    const Json row = workspace::selectedTradingAccountRow(*_store);
    // With billing loaded, no selected account row means that there is nothing to show figures for
    // yet.
    if (!row.is_object() || row.empty())
        return true;
    // Only an explicit false or 0 counts as waiting. A row without a usable "connected" value gets
    // the full dashboard.
    return dashboardConnectedValue(models::field(row, "connected"), false);
}

// Notes the band and text scale that the current build uses, then starts the watch on the first
// call. Later builds only refresh the two notes, which the running watch compares against; a
// second watch would repeat each check.
void NativePage::followDashboardWindow()
{
    const PlatformSettings* settings = PlatformSettings::of(this);
    // The window's width decides, not the page's own, so space taken by other parts of the window
    // does not shift the band.
    _dashboardBand = dashboardBand(window()->width());
    _dashboardTextScale = settings ? settings->textScale() : 1.0;
    if (_dashboardWatch)
        return;
    QPointer<NativePage> self(this);
    // Asks for a rebuild only when a noted value no longer holds: going from 1120 to 1180 stays in
    // band 1 and does nothing, while 1120 to 1210 rebuilds. Without this test each resize event
    // would rebuild the page.
    const auto check = [self] {
        if (!self)
            return;
        const PlatformSettings* now = PlatformSettings::of(self);
        if (dashboardBand(self->window()->width()) != self->_dashboardBand
            || (now ? now->textScale() : 1.0) != self->_dashboardTextScale)
            self->scheduleRebuild();
    };
    // The watch is also the context object of the connection below, so Qt drops that connection
    // when the watch is deleted.
    _dashboardWatch = new DashboardWindowWatch(this, check);
    if (PlatformSettings* watched = PlatformSettings::of(this))
        connect(watched, &PlatformSettings::changed, _dashboardWatch, check);
}

// Returns the views from top to bottom and leaves early in two cases: only the heading without a
// store, and no figures while the account is being set up. The helpers called further down use
// `_store` without a check and rely on the first of these exits.
QList<QWidget*> NativePage::dashboard()
{
    QList<QWidget*> views;
    views << new PageHeading(QStringLiteral("Quenzar Velk"), QStringLiteral("Your trading account"));
    if (!_store)
        return views;
    // Must run before the layout is chosen, since `_dashboardBand` and `_dashboardTextScale` are
    // read below.
    followDashboardWindow();
    // The set-up state is read from this resource, so it is asked for first. Until its data is
    // there the state is false and the home and live data are requested as well.
    ensure(QStringLiteral("billing"), QStringLiteral("/api/billing"));
    const bool setUp = dashboardSetUpState();
    if (!setUp) {
        ensureHome();
        ensureLive();
    }
    // Placed whenever the store is not a preview, also for an account that is already connected;
    // what it then shows is up to the card.
    if (!_store->preview())
        views << new DesktopFullWidth(dashboardSetupCard());
    if (setUp) {
        views << dashboardNote(icons::hourglass, QStringLiteral("Your dashboard is next"),
                               QStringLiteral("Finish the current setup step above. Your balance and performance will "
                                              "appear after this account is connected and broker data is verified."),
                               QStringLiteral("dashboard-next"));
        return views;
    }

    // The bar's callback can outlast the store, so it holds a guarded pointer and does nothing
    // once the store is gone.
    QPointer<workspace::VelkStore> storeRef = _store;
    views << new DesktopFullWidth(new ReviewPeriodBar(_store->homePeriod(), [storeRef](workspace::ReviewPeriod period) {
        if (storeRef)
            storeRef->setHomePeriod(period);
    }));
    // Both are built before the branch because each layout uses them; only their place differs.
    // Side by side they stand above the figures, while in the narrow layout the figures come
    // between them.
    QWidget* balance = dashboardBalance();
    QWidget* curve = dashboardCurveCard();
    if (_dashboardBand >= 1) {
        auto* overview = new QWidget;
        overview->setObjectName(QStringLiteral("desktop-dashboard-overview"));
        // The fixed height and equal stretch give both cards the same size, whatever their content
        // asks for.
        overview->setFixedHeight(dashboardOverviewHeight(_dashboardTextScale));
        auto* row = new QHBoxLayout(overview);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(16);
        row->addWidget(balance, 1);
        row->addWidget(curve, 1);
        views << new DesktopFullWidth(overview);
        views << new DesktopFullWidth(dashboardFigures());
    } else {
        views << new DesktopFullWidth(balance);
        views << new DesktopFullWidth(dashboardFigures());
        views << new DesktopFullWidth(curve);
    }
    views << new DesktopFullWidth(new Eyebrow(QStringLiteral("Your workspace")));
    views << new DesktopFullWidth(shortcutGrid());
    views << new DesktopFullWidth(new DataStamp(*_store->resource(_store->liveKey()), false));
    return views;
}

// Returns the kept card if it belongs to the selected account, else builds a new one. The account
// id is part of the key, so switching accounts never shows the previous account's card.
QWidget* NativePage::dashboardSetupCard()
{
    const QString key = QStringLiteral("home-onboarding:") + _store->accountId();
    // One card per account lives across rebuilds: a new card reads anew.
    if (auto* kept = qobject_cast<AccountSetupCard*>(_homeSetupCard.data()); kept && kept->objectName() == key) {
        // Takes the card out of its old parent, which would otherwise delete it along with the
        // replaced views. The caller then wraps it in a new parent.
        kept->setParent(nullptr);
        kept->setActive(_active);
        return kept;
    }
    // Reached on the first build or after a change of account. Deleting null does nothing, so the
    // first build needs no test.
    delete _homeSetupCard.data();
    QPointer<NativePage> self(this);
    QPointer<workspace::VelkStore> storeRef = _store;
    auto* trailing = keyedButton(QStringLiteral("Getting started · all setup steps"), ButtonKind::text,
                                 QStringLiteral("home-getting-started"));
    connect(trailing, &QPushButton::clicked, this, [self, storeRef] {
        if (self && storeRef) {
            auto opening = openWorkspace(self, *storeRef, QStringLiteral("Getting started"), QStringLiteral("/app/setup"));
            Q_UNUSED(opening);
        }
    });
    AccountSetupCardOptions options;
    options.compact = true;
    options.active = _active;
    options.trailing = trailing;
    // The reuse test above compares this key with the card's object name, so a card is kept only
    // if it carries the key as its name.
    options.key = key;
    // Only a dashboard still waiting for its account refreshes when the set-up completes.
    options.onComplete = [self] {
        // The state is read when the set-up completes, not when the card is built, because a kept
        // card can outlive several rebuilds.
        if (self && self->dashboardSetUpState())
            self->refreshCompletedDashboard();
    };
    auto* card = new AccountSetupCard(
        *_store,
        [self, storeRef](const QString& path) {
            if (self && storeRef) {
                auto opening = openWorkspace(self, *storeRef, QStringLiteral("Account setup"), path);
                Q_UNUSED(opening);
            }
        },
        options);
    _homeSetupCard = card;
    return card;
}

// Joins two resources: the account info comes from the live data, the deposits and withdrawals
// from the home history. The connection state, preview flag and cash flows are copied into the
// builder, so they stay as they were at this build even when the view gets newer live data.
QWidget* NativePage::dashboardBalance()
{
    QPointer<workspace::VelkStore> storeRef = _store;
    QPointer<NativePage> self(this);
    const Json row = workspace::selectedTradingAccountRow(*_store);
    const bool connected = dashboardConnectedValue(models::field(row, "connected"), true);
    const bool sample = _store->preview();
    std::optional<double> deposits;
    std::optional<double> withdrawals;
    const std::shared_ptr<workspace::Resource> home = _store->resource(_store->homeKey());
    // Until the home history has loaded, both sums stay empty and the card is told that they are
    // unknown, not zero.
    if (home->data)
        std::tie(deposits, withdrawals) = dashboardCashFlows(_store->homeHistoryView(*home->data));
    auto* view = new ResourceView(
        _store->resource(_store->liveKey()),
        [storeRef] {
            if (storeRef) {
                auto loading = storeRef->loadLive(true);
                Q_UNUSED(loading);
            }
        },
        [connected, sample, deposits, withdrawals](const Json& data) -> QWidget* {
            return new AccountBalanceCard(models::object(data, "info"), connected, sample, deposits, withdrawals);
        });
    view->setObjectName(QStringLiteral("dashboard-balance"));
    return view;
}

// Shows win rate and net profit at any width, with profit factor and drawdown put in front of them
// in band 2. The tiles share the width equally, each with a stretch of 1.
QWidget* NativePage::dashboardFigures()
{
    QPointer<workspace::VelkStore> storeRef = _store;
    // Copied into the builder: the tile count belongs to this build, and a change of band replaces
    // the whole view.
    const bool four = _dashboardBand >= 2;
    auto* view = new ResourceView(
        _store->resource(_store->homeKey()),
        [storeRef] {
            if (storeRef) {
                auto loading = storeRef->loadHome(true);
                Q_UNUSED(loading);
            }
        },
        [four, storeRef](const Json& data) -> QWidget* {
            // The builder has to return a widget, so an empty one stands in when the store is
            // gone.
            if (!storeRef)
                return new QWidget;
            const models::Performance performance = models::Performance::fromJson(storeRef->homeHistoryView(data));
            const QString currency = performance.currency();
            auto* row = new QWidget;
            row->setObjectName(QStringLiteral("dashboard-figures"));
            auto* tiles = new QHBoxLayout(row);
            tiles->setContentsMargins(0, 0, 0, 0);
            tiles->setSpacing(12);
            if (four) {
                // Empty when no factor can be given; the tile then shows the placeholder text
                // instead of a number. Otherwise it shows two decimals, so 1.5 reads "1.50".
                const std::optional<double> factor = performance.profitFactor();
                tiles->addWidget(new OrvaneMetricTile(
                                     QStringLiteral("Profit factor"),
                                     factor ? QString::number(models::roundHalfAwayFromZero(*factor, 2), 'f', 2)
                                            : models::noText,
                                     QStringLiteral("Gross profit / gross loss"), icons::barChart, accent::purple),
                                 1);
                tiles->addWidget(new OrvaneMetricTile(QStringLiteral("Max drawdown"),
                                                      money(performance.drawdown(), currency),
                                                      QStringLiteral("Realized peak to valley"), icons::activity,
                                                      accent::orange),
                                 1);
            }
            tiles->addWidget(new OrvaneMetricTile(QStringLiteral("Win rate"), percent(performance.winRate()),
                                                  QString::number(performance.trades().size())
                                                      + QStringLiteral(" loaded trades"),
                                                  icons::award, accent::blue),
                             1);
            // Only a loss turns the tile red. Zero and a missing value both stay green, since the
            // test needs a value below 0.
            const std::optional<double> net = performance.net();
            tiles->addWidget(new OrvaneMetricTile(QStringLiteral("Net profit"), dashboardSignedMoney(net, currency),
                                                  QStringLiteral("Selected period"), icons::trendingUp,
                                                  net && *net < 0 ? accent::red : accent::green),
                             1);
            return row;
        });
    view->setObjectName(QStringLiteral("dashboard-figures-view"));
    return view;
}

// Puts a fixed header above a view that depends on the home history. The header and its button
// stay in place while the view below switches between a chart and a message.
QWidget* NativePage::dashboardCurveCard()
{
    QPointer<workspace::VelkStore> storeRef = _store;
    QPointer<NativePage> self(this);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* header = new QHBoxLayout;
    header->addWidget(roleLabel(QStringLiteral("Realized P&L curve"), TextRole::titleMedium), 1);
    QPushButton* review = keyedButton(QStringLiteral("Review"), ButtonKind::text, QStringLiteral("dashboard-review"));
    connect(review, &QPushButton::clicked, this, [self] {
        // `_navigate` is tested at the click, not at the build, so a page without a handler simply
        // ignores the button.
        if (self && self->_navigate)
            self->_navigate(workspace::VelkPage::analytics);
    });
    header->addWidget(review);
    column->addLayout(header);
    // Read once here and copied into the builder, so the chart's label names the period that was
    // selected when this card was built.
    const QString label = workspace::reviewPeriodLabel(_store->homePeriod());
    auto* view = new ResourceView(
        _store->resource(_store->homeKey()),
        [storeRef] {
            if (storeRef) {
                auto loading = storeRef->loadHome(true);
                Q_UNUSED(loading);
            }
        },
        [storeRef, label](const Json& data) -> QWidget* {
            if (!storeRef)
                return new QWidget;
            const models::Performance performance = models::Performance::fromJson(storeRef->homeHistoryView(data));
            // Must come before the test for no trades: an incomplete history with an empty list
            // would otherwise claim that the period had no closed trades.
            if (!performance.complete()) {
                return roleLabel(
                    QStringLiteral("History totals are incomplete. Open History to review the broker records."),
                    TextRole::bodyMedium, QStringLiteral("dashboard-curve-incomplete"));
            }
            if (performance.trades().isEmpty()) {
                return roleLabel(QStringLiteral("No closed trades in the selected period."), TextRole::bodyMedium,
                                 QStringLiteral("dashboard-curve-empty"));
            }
            auto* chart = new EquityChart(performance.trades(), performance.currency(), label);
            chart->setObjectName(QStringLiteral("dashboard-curve-chart"));
            return chart;
        });
    view->setObjectName(QStringLiteral("dashboard-curve-view"));
    // The stretch hands all height below the header to the view, which matters in the side-by-side
    // row, where the card's height is fixed.
    column->addWidget(view, 1);
    GlassCardOptions options;
    options.key = QStringLiteral("dashboard-curve");
    return new GlassCard(body, options);
}

// Builds one card per entry, in list order, which is also the order in the grid. A new shortcut
// needs only a new entry; its label also goes into the card's key and so should differ from the
// others.
QWidget* NativePage::shortcutGrid()
{
    struct Shortcut {
        char32_t icon;
        QString label;
        workspace::VelkPage page;
    };
    const QList<Shortcut> shortcuts{
        {icons::terminal, QStringLiteral("Terminal"), workspace::VelkPage::terminal},
        {icons::flaskConical, QStringLiteral("Research"), workspace::VelkPage::strategy},
        {icons::notebookPen, QStringLiteral("Journal"), workspace::VelkPage::journal},
        {icons::wallet, QStringLiteral("Accounts"), workspace::VelkPage::accounts},
        {icons::bot, QStringLiteral("Trade Manager"), workspace::VelkPage::bots},
        {icons::calendarDays, QStringLiteral("P&L Calendar"), workspace::VelkPage::calendar},
    };
    QPointer<NativePage> self(this);
    QList<QWidget*> tiles;
    for (const Shortcut& shortcut : shortcuts) {
        // Copied because `shortcut` refers into a list that is gone when this method returns,
        // while the click comes later.
        const workspace::VelkPage page = shortcut.page;
        GlassCardOptions options;
        options.key = QStringLiteral("dashboard-shortcut:") + shortcut.label;
        options.padding = QMargins(16, 14, 16, 14);
        // The empty subtitle selects the card's single-line form. The cards start without a
        // parent, and the grid takes them over below.
        tiles << new NativeLinkCard(shortcut.icon, shortcut.label, QString(),
                                    [self, page] {
                                        if (self && self->_navigate)
                                            self->_navigate(page);
                                    },
                                    options, 16);
    }
    // Three tiles per row above 800 px of width, else two.
    return new NativeTileGrid(tiles, QStringLiteral("dashboard-shortcuts"), 12,
                              [](int width, qreal) { return width > 800 ? 3 : 2; });
}

} // namespace velk::ui
