// The member page's "Trading history" and "P&L Calendar" views, and the rule
// that decides when the history of the page's month is read again.

#include "workspace/core/models/models.h"
#include "workspace/core/models/rounding.h"
#include "workspace/core/models/trades.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/controls/month_picker.h"
#include "workspace/ui/components/data_stamp.h"
#include "workspace/ui/components/desktop_sections.h"
#include "workspace/ui/components/market/formats.h"
#include "workspace/ui/components/metric_grid.h"
#include "workspace/ui/components/resource_view.h"
#include "workspace/ui/components/support/role_label.h"
#include "workspace/ui/desktop_terminal/desktop_trade_history.h"
#include "workspace/ui/native_pages/day_review.h"
#include "workspace/ui/native_pages/desktop_calendar.h"
#include "workspace/ui/native_pages/history_adjustments.h"
#include "workspace/ui/native_pages/native_page.h"
#include "workspace/ui/shell/workspace_navigation.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/platform_settings.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/popup_menu.h"
#include "workspace/ui/view/post_frame.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>
#include <cmath>

namespace velk::ui {

namespace {

// The view menu's button: Enter opens it as Space and a click do.
class HistoryViewButton final : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    // click() emits the same clicked signal as the mouse, so the menu's connection needs no key
    // handling of its own. Returning without the base call consumes the key, and both the main
    // Return key and the keypad's Enter are covered.
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            click();
            return;
        }
        // Space still reaches the base class here, which presses the button on key down and clicks
        // it on release.
        QPushButton::keyPressEvent(event);
    }
};

// One day of the calendar card: the day of the month and, with trades, the
// day's whole-unit result.
class HistoryCalendarCell final : public QAbstractButton {
public:
    // An empty net means that the day's result is not known, which is different from zero. The
    // fixed vertical policy makes sizeHint() decide the height, while the width stretches with the
    // grid column.
    HistoryCalendarCell(int day, int trades, std::optional<double> net, QWidget* parent)
        : QAbstractButton(parent), _day(day), _trades(trades), _net(net)
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    // "+4", "-1", "-0" for a small loss, "—" without a value; empty without
    // trades.
    QString valueText() const
    {
        // The count is tested before the value, so a day without trades stays blank even if a net
        // was passed in.
        if (_trades == 0)
            return {};
        if (!_net)
            return models::noText;
        // The sign comes from the unrounded value and the digits from the rounded magnitude. 3.5
        // gives "+4", -1.2 gives "-1", and -0.4 rounds to 0 but keeps its minus as "-0". Without
        // abs() a loss would print a second minus.
        const double whole = std::abs(models::roundHalfAwayFromZero(*_net, 0));
        return (*_net >= 0 ? QStringLiteral("+") : QStringLiteral("-")) + QString::number(whole, 'f', 0);
    }
    // An unknown result and an exact zero both take the green tone; red needs a value below zero.
    // paintEvent() uses this colour only for days with trades.
    QColor tone() const { return velkTone(this, !_net || *_net >= 0 ? accent::green : accent::red); }

    QSize sizeHint() const override
    {
        // Taller once the text scale makes 11-point text larger than 16.
        const PlatformSettings* settings = PlatformSettings::of(this);
        // Without platform settings the text is taken at its normal size.
        const qreal scale = settings ? settings->textScale() : 1.0;
        // The switch comes just above a scale of 1.45: at 1.4 the text is 15.4 and the cell 52
        // high, at 1.5 it is 16.5 and the cell 68 high.
        return {40, 11 * scale > 16 ? 68 : 52};
    }
    // The small minimum width lets seven columns fit a narrow card, while the height may not drop
    // below the hint, so the day and its value keep their two lines.
    QSize minimumSizeHint() const override { return {24, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const VelkTheme& theme = themeOf(this);
        // The inset leaves room for the 2-wide focus outline, half of which falls outside the box.
        // A box on the widget's edge would have its outline clipped.
        const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        const QColor colour = tone();
        if (_trades == 0) {
            painter.setBrush(withAlpha(theme.scheme.onSurface, 0.025));
            painter.setPen(QPen(withAlpha(theme.scheme.onSurface, 0.08), 1));
        } else {
            painter.setBrush(withAlpha(colour, 0.12));
            painter.setPen(QPen(withAlpha(colour, 0.4), 1));
        }
        // This comes after the state's own pen on purpose: focus replaces the outline and leaves
        // the fill, so a focused day still shows its win or loss tint.
        if (hasFocus())
            painter.setPen(QPen(theme.scheme.primary, 2));
        painter.drawRoundedRect(box, 8, 8);
        const QRectF inner = box.adjusted(7, 5, -7, -5);
        QFont dayFont = theme.text.labelSmall.font;
        painter.setFont(dayFont);
        painter.setPen(_trades == 0 ? theme.scheme.onSurfaceVariant : theme.scheme.onSurface);
        painter.drawText(inner, Qt::AlignLeft | Qt::AlignTop, QString::number(_day));
        // Days without trades end here with just their number; the value and its colour apply to
        // traded days.
        if (_trades == 0)
            return;
        QFont valueFont = theme.text.titleSmall.font;
        painter.setFont(valueFont);
        painter.setPen(colour);
        painter.drawText(inner, Qt::AlignRight | Qt::AlignBottom, valueText());
    }

private:
    int _day;
    int _trades;
    std::optional<double> _net;
};

QLabel* historyText(const QString& text, TextRole role, const QString& key = {}, QWidget* parent = nullptr)
{
    return roleLabel(text, role, key, parent);
}

QLabel* historyColouredText(const QString& text, TextRole role, const QColor& colour, const QString& key,
                            QWidget* parent)
{
    QLabel* label = roleLabel(text, role, key, parent);
    // The tone is looked up through the parent, so callers pass the widget that will hold the
    // label.
    setTextColour(label, velkTone(parent, colour));
    return label;
}

GlassCard* historyCard(QWidget* body, const QString& key)
{
    GlassCardOptions options;
    options.key = key;
    return new GlassCard(body, options);
}

// The deposits and withdrawals of the reply, when it has any or says its cash
// movements are complete.
QWidget* historyDepositsCard(const Json& reply, const QString& currency)
{
    const models::JsonList transactions = models::objects(reply, "transactions");
    const bool complete = models::isTrue(reply, "cashFlowsComplete");
    // A null result tells historyBody() to add no card. An empty list from a complete reply still
    // gets one, with zero totals and a line saying that nothing moved.
    if (transactions.empty() && !complete)
        return nullptr;
    double deposits = 0;
    double withdrawals = 0;
    for (const Json& transaction : transactions) {
        const std::optional<double> amount = models::number(transaction, "amount");
        // A movement without a readable amount is left out of the totals, but it still gets its
        // own row further down.
        if (!amount)
            continue;
        // Withdrawals are summed as negative numbers. With 500 and -200 the sums are 500 and -200:
        // the card shows 200 withdrawn by way of abs(), and net deposits of 300 by plain addition.
        if (*amount > 0)
            deposits += *amount;
        else
            withdrawals += *amount;
    }
    // A partial list would give totals that look final, so an incomplete reply passes empty values
    // to money() instead of sums. The rows below still show their own amounts.
    const auto shown = [complete](double value) { return complete ? std::optional<double>(value) : std::nullopt; };
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(historyText(QStringLiteral("Deposits & withdrawals"), TextRole::titleMedium, {}, body));
    auto* totals = new QWidget(body);
    auto* totalsRow = new QHBoxLayout(totals);
    totalsRow->setContentsMargins(0, 0, 0, 0);
    totalsRow->setSpacing(16);
    const struct {
        QString label;
        std::optional<double> value;
        QColor colour;
        QString key;
    } rows[] = {
        {QStringLiteral("Deposits"), shown(deposits), accent::green, QStringLiteral("history-total-deposits")},
        {QStringLiteral("Withdrawals"), shown(std::abs(withdrawals)), accent::red,
         QStringLiteral("history-total-withdrawals")},
        {QStringLiteral("Net deposits"), shown(deposits + withdrawals), accent::green,
         QStringLiteral("history-total-net-deposits")},
    };
    for (const auto& row : rows) {
        auto* cell = new QWidget(totals);
        auto* cellColumn = new QVBoxLayout(cell);
        cellColumn->setContentsMargins(0, 0, 0, 0);
        cellColumn->setSpacing(2);
        cellColumn->addWidget(historyText(QStringLiteral("TOTAL ") + row.label.toUpper(), TextRole::labelSmall, {}, cell));
        cellColumn->addWidget(historyColouredText(money(row.value, currency), TextRole::titleMedium, row.colour,
                                                  row.key, cell));
        totalsRow->addWidget(cell, 1);
    }
    column->addWidget(totals);
    column->addWidget(historyText(QStringLiteral("Cash movements are separate from trading P&L."),
                                  TextRole::bodySmall, {}, body));
    // The early return above means that an empty list gets this far only when the reply is
    // complete, so the statement holds for the whole period.
    if (transactions.empty()) {
        column->addWidget(historyText(QStringLiteral("No deposits or withdrawals in this period."), TextRole::bodyMedium,
                                      QStringLiteral("history-no-cash-movements"), body));
    }
    // Rows keep the order of the reply; nothing is sorted here.
    for (const Json& transaction : transactions) {
        auto* line = new QWidget(body);
        line->setObjectName(QStringLiteral("history-cash-row"));
        auto* lineRow = new QHBoxLayout(line);
        lineRow->setContentsMargins(0, 0, 0, 0);
        auto* text = new QWidget(line);
        auto* textColumn = new QVBoxLayout(text);
        textColumn->setContentsMargins(0, 0, 0, 0);
        textColumn->setSpacing(0);
        textColumn->addWidget(historyText(models::textValue(transaction, "kind"), TextRole::bodyMedium, {}, text));
        textColumn->addWidget(historyText(models::textValue(transaction, "day"), TextRole::bodySmall, {}, text));
        lineRow->addWidget(text, 1);
        QLabel* amount = historyText(money(models::number(transaction, "amount"), currency), TextRole::titleSmall,
                                     QStringLiteral("history-cash-amount"), line);
        amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        lineRow->addWidget(amount);
        column->addWidget(line);
    }
    return historyCard(body, QStringLiteral("history-deposits"));
}

// Opens the view menu under its button and applies the chosen view.
QCoro::Task<void> historyChooseView(QPointer<NativePage> page, QPointer<QPushButton> button)
{
    // The guarded pointers are taken by value because the coroutine goes on after its caller has
    // returned, and references would dangle by then.
    if (!page || !button)
        co_return;
    const bool calendar = page->historyCalendar();
    QList<PopupMenuItem> items{
        {QStringLiteral("calendar"), QStringLiteral("Calendar"), true, calendar},
        {QStringLiteral("trades"), QStringLiteral("Trades"), true, !calendar},
    };
    // This is the button's bottom left corner in screen coordinates, so the menu hangs below it.
    const QPoint at = button->mapToGlobal(QPoint(0, button->height()));
    const std::optional<QString> chosen = co_await showPopupMenu(button, at, items);
    // The page can be destroyed while the menu is open, so it is tested again after the wait. The
    // button is not used past this point and needs no second test. An empty choice leaves the view
    // as it was.
    if (!page || !chosen)
        co_return;
    // There are two entries, so a key other than "calendar" means the trades view. Choosing the
    // current view again has no effect, because setHistoryCalendar() returns early.
    page->setHistoryCalendar(*chosen == QLatin1String("calendar"));
}

} // namespace

bool NativePage::desktopHistoryPage() const
{
    // The brackets matter: the desktop test applies to all three pages, and without them it would
    // bind to the last one alone.
    return (_page == workspace::VelkPage::history || _page == workspace::VelkPage::calendar
            || _page == workspace::VelkPage::analytics)
        && nativeDesktop();
}

void NativePage::ensureHistory()
{
    using namespace std::chrono_literals;
    // The counter goes up on each call, including calls that return early or find nothing to read.
    ++_historyDecisions;
    if (!_active || !_readsAllowed || !_store)
        return;
    const bool forAnalytics = _page == workspace::VelkPage::analytics;
    // Analytics has its own key, so its read is judged and started separately from the history of
    // the page's month.
    const QString key = forAnalytics ? _store->analyticsHistoryKey() : _store->historyKey();
    const std::shared_ptr<workspace::Resource> resource = _store->resource(key);
    // Desktop history pages may refresh data that is already on show. Other pages, and a store in
    // preview, take the simpler branch below, which reads only what has not been touched yet.
    const bool background = desktopHistoryPage() && !_store->preview();
    if (background) {
        // Decided once per key: rebuilds in between read nothing.
        if (_ensuredHistoryKey == key)
            return;
        // The key is stored before the age test, so a "fresh enough" answer counts as the decision
        // too. Data found 5 seconds old is not read, and a rebuild a minute later with the same
        // key does not ask again.
        _ensuredHistoryKey = key;
        // Analytics over the whole history is accepted up to two minutes old; a single month, or
        // analytics over less, up to 20 seconds.
        const std::chrono::milliseconds maxAge = forAnalytics && _store->analyticsAllHistory() ? 120s : 20s;
        // A resource with an error skips the age test and is read again.
        if (!resource->error && !resource->needsRefresh(maxAge, _store->clock().now()))
            return;
    } else if (resource->data || resource->error || resource->loading) {
        // Here an error counts as settled: rebuilding the page does not repeat a failed read,
        // which waits for the view's retry instead. A read under way is not started twice either.
        return;
    }
    QPointer<NativePage> self(this);
    QPointer<workspace::VelkStore> store = _store;
    // history() calls this while it is still building its widgets, so the read is posted rather
    // than started in the middle of that. The state can change in between, which is why the
    // callback repeats the tests.
    postFrame(this, [self, store, key, background, forAnalytics] {
        if (!self || !store || self->_store != store || !self->_active || !self->_readsAllowed)
            return;
        const QString current = forAnalytics ? store->analyticsHistoryKey() : store->historyKey();
        // The load calls are not given the key. If the account or month has moved on since the
        // decision, this read is dropped, as it would no longer be the one decided on.
        if (current != key)
            return;
        if (forAnalytics) {
            auto reading = store->loadAnalytics(background, background);
            Q_UNUSED(reading);
        } else {
            auto reading = store->loadHistory(background, background);
            Q_UNUSED(reading);
        }
    });
}

void NativePage::setHistoryCalendar(bool calendar)
{
    // An unchanged choice must not cost a rebuild of the page.
    if (_historyCalendar == calendar)
        return;
    _historyCalendar = calendar;
    // The rebuild carries the change: the menu button's label, the month picker and the body each
    // read the flag when they are built.
    scheduleRebuild();
}

QList<QWidget*> NativePage::history(bool calendarOnly)
{
    QList<QWidget*> views;
    ensure(QStringLiteral("billing"), QStringLiteral("/api/billing"));
    // This runs before the store test below and handles a missing store itself.
    ensureHistory();
    if (!_store)
        return views;
    const QString key = _store->historyKey();
    // On the history and calendar pages this is the resource that ensureHistory() judged, so the
    // view shows the data which that read refreshes.
    const std::shared_ptr<workspace::Resource> resource = _store->resource(key);
    QPointer<workspace::VelkStore> storeRef = _store;
    // Retry goes straight to the store, so the once-per-key decision in ensureHistory() cannot
    // hold it back. The guarded pointer makes a late press harmless after the store is gone.
    const auto retry = [storeRef] {
        if (!storeRef)
            return;
        auto reading = storeRef->loadHistory(true);
        Q_UNUSED(reading);
    };

    if (calendarOnly) {
        views << new DesktopPageIntro(QStringLiteral("Your month, at a glance."),
                                      QStringLiteral("Closed trades by broker date. Select a day to inspect the results."));
        // The picker can be null, in which case the page has no account row.
        if (QWidget* accounts = buildAccountPicker())
            views << new DesktopFullWidth(accounts);
        views << new DesktopFullWidth(new DesktopCalendarMonthToolbar(_store->month().date(), [storeRef](QDate month) {
            if (storeRef)
                storeRef->setMonth(month);
        }));
        QPointer<NativePage> self(this);
        // Month and account are copied now, together with the key, so a reply that is drawn later
        // is laid out for the month it was requested for and not for a newer selection.
        const QDate month = _store->month().date();
        const QString accountId = _store->accountId();
        auto* view = new ResourceView(resource, retry, [self, storeRef, month, accountId, key](const Json& reply) -> QWidget* {
            return new DesktopPnlCalendar(
                models::Performance::fromJson(reply), month,
                [self, storeRef, key](const QString& day) {
                    if (!self || !storeRef)
                        return;
                    // The review gets the key captured when the view was built, which ties it to
                    // the history that the clicked day came from.
                    auto reviewing = showDayReview(self, day, key, *storeRef);
                    Q_UNUSED(reviewing);
                },
                accountId, models::objects(reply, "transactions"), models::isTrue(reply, "cashFlowsComplete"));
        });
        view->setObjectName(QStringLiteral("history-resource"));
        views << new DesktopFullWidth(view);
        views << new DesktopFullWidth(new DataStamp(*resource, true));
        return views;
    }

    views << new PageHeading(QStringLiteral("Trading history"),
                             QStringLiteral("Your closed trades, with the full cost of each result."));
    if (QWidget* accounts = buildAccountPicker())
        views << new DesktopFullWidth(accounts);
    // The calendar view has previous and next buttons inside its own card, so the separate month
    // picker belongs to the trades view.
    if (!_historyCalendar) {
        MonthPicker* picker = monthPickerFor(_store.data(), _store->clock());
        picker->setObjectName(QStringLiteral("history-month-picker"));
        views << new DesktopFullWidth(picker);
    }
    views << new DesktopFullWidth(historyViewMenu());
    QPointer<NativePage> self(this);
    auto* view = new ResourceView(resource, retry, [self](const Json& reply) -> QWidget* {
        // The builder must return a widget even when the page is gone, hence the empty one.
        return self ? self->historyBody(reply) : new QWidget;
    });
    view->setObjectName(QStringLiteral("history-resource"));
    views << new DesktopFullWidth(view);
    views << new DesktopFullWidth(new DataStamp(*resource, true));
    return views;
}

QWidget* NativePage::historyViewMenu()
{
    auto* bar = new QWidget;
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    // The label names the view now showing. It is not updated in place; a new choice rebuilds the
    // page and with it this button.
    auto* button = new HistoryViewButton(_historyCalendar ? QStringLiteral("Calendar") : QStringLiteral("Trades"), bar);
    button->setObjectName(QStringLiteral("history-view-menu"));
    button->setToolTip(QStringLiteral("History view"));
    button->setAccessibleDescription(QStringLiteral("History view"));
    button->setIcon(glyphIcon(icons::chevronsUpDown, themeOf(this).scheme.onSurfaceVariant));
    setButtonKind(button, ButtonKind::outlined);
    QPointer<NativePage> self(this);
    connect(button, &QPushButton::clicked, this, [self, button] {
        // The coroutine runs as far as the open menu and then returns here. Dropping the QCoro
        // task does not cancel it, so the choice is still applied later.
        auto choosing = historyChooseView(self, button);
        Q_UNUSED(choosing);
    });
    row->addWidget(button);
    return bar;
}

QWidget* NativePage::historyBody(const Json& reply)
{
    const models::Performance performance = models::Performance::fromJson(reply);
    const QString& currency = performance.currency();
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("history-body"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    // The calendar card shows the trade count and net result itself, so the metrics would repeat
    // them there.
    if (!_historyCalendar) {
        const std::optional<double> net = performance.net();
        // Without a net result the colour stays empty, so the figure is marked neither as a gain
        // nor as a loss.
        std::optional<QColor> netColour;
        if (net)
            netColour = *net >= 0 ? accent::green : accent::red;
        auto* metrics = new MetricGrid({{netColour, 0, QStringLiteral("Net result"), money(net, currency)},
                                        {std::nullopt, 0, QStringLiteral("Closed trades"),
                                         QString::number(performance.trades().size())}});
        metrics->setObjectName(QStringLiteral("history-metrics"));
        column->addWidget(metrics);
    }
    // A sync notice is left out of this card even though the history is incomplete. Any other
    // warning is shown as it came, and an empty one gets the general sentence.
    if (!performance.complete() && !models::isHistorySyncNotice(performance.warning())) {
        const QString warning = performance.warning().isEmpty()
            ? QStringLiteral("History is incomplete. Net totals will appear when every trade and fee is available.")
            : performance.warning();
        QLabel* text = historyText(warning, TextRole::bodyMedium, QStringLiteral("history-incomplete-text"));
        setTextColour(text, velkTone(this, accent::orange));
        column->addWidget(historyCard(text, QStringLiteral("history-incomplete")));
    }
    if (_historyCalendar) {
        column->addWidget(calendarCard(performance));
    } else if (performance.trades().isEmpty()) {
        column->addWidget(historyCard(historyText(QStringLiteral("No closed trades in this month."), TextRole::bodyMedium,
                                                  QStringLiteral("history-no-trades")),
                                      QStringLiteral("history-trades")));
    } else {
        // The reversed copy puts the last trade first, which relies on trades() running from
        // oldest to newest. The performance object itself stays unchanged.
        QList<models::Trade> newestFirst(performance.trades().crbegin(), performance.trades().crend());
        auto* table = new chart_terminal::DesktopTradeHistory(std::move(newestFirst), currency);
        table->setObjectName(QStringLiteral("history-trade-table"));
        column->addWidget(historyCard(table, QStringLiteral("history-trades")));
    }
    // Account, month and period are joined with colons, so a change in any one of them gives a
    // different key. Without a store the account part is empty and the key starts with a colon.
    const QString resetKey = (_store ? _store->accountId() : QString()) + u':' + models::textValue(reply, "month") + u':'
        + models::textValue(reply, "period");
    auto* adjustments = new HistoryAdjustments(reply, currency, resetKey);
    adjustments->setObjectName(QStringLiteral("history-adjustments"));
    column->addWidget(adjustments);
    if (QWidget* deposits = historyDepositsCard(reply, currency))
        column->addWidget(deposits);
    return body;
}

QWidget* NativePage::calendarCard(const models::Performance& performance)
{
    // Without a store the card falls back to today's month.
    const QDate month = _store ? _store->month().date() : QDate::currentDate();
    // Starting from day 1 keeps the month steps exact: addMonths() shortens a date such as the
    // 31st to fit a shorter month, while the 1st exists in every month.
    const QDate first(month.year(), month.month(), 1);
    const QString currency = performance.currency();
    const bool complete = performance.complete();
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* head = new QHBoxLayout;
    head->addWidget(historyText(QStringLiteral("P&L Calendar"), TextRole::titleMedium, {}, body), 1);
    const QString tradeCount = QString::number(performance.trades().size()) + QStringLiteral(" trades");
    QLabel* headCount = historyText(tradeCount, TextRole::labelSmall, QStringLiteral("calendar-card-count"), body);
    headCount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    head->addWidget(headCount);
    column->addLayout(head);

    QPointer<workspace::VelkStore> storeRef = _store;
    // The outer lambda may capture by reference because it is used only inside this method. The
    // click handler outlives it and therefore copies the store pointer, the first day and the
    // step.
    const auto monthButton = [&](const QString& label, char32_t icon, int step) {
        auto* button = new QToolButton(body);
        button->setObjectName(step < 0 ? QStringLiteral("calendar-card-previous") : QStringLiteral("calendar-card-next"));
        button->setIcon(glyphIcon(icon, themeOf(this).scheme.onSurface));
        button->setToolTip(label);
        button->setAccessibleName(label);
        button->setAutoRaise(true);
        connect(button, &QToolButton::clicked, this, [storeRef, first, step] {
            // The target is counted from the month this card was drawn for: on a March card,
            // previous gives 1 February, however often it is pressed before the rebuild.
            if (storeRef)
                storeRef->setMonth(first.addMonths(step));
        });
        return button;
    };
    auto* bar = new QHBoxLayout;
    bar->addWidget(monthButton(QStringLiteral("Previous month"), icons::chevronLeft, -1));
    auto* title = new QVBoxLayout;
    title->setSpacing(0);
    QLabel* monthName = historyText(QLocale().toString(first, QStringLiteral("MMMM")), TextRole::titleSmall,
                                    QStringLiteral("calendar-card-month"), body);
    QLabel* yearName = historyText(QLocale().toString(first, QStringLiteral("yyyy")), TextRole::labelSmall,
                                   QStringLiteral("calendar-card-year"), body);
    monthName->setAlignment(Qt::AlignCenter);
    yearName->setAlignment(Qt::AlignCenter);
    title->addWidget(monthName);
    title->addWidget(yearName);
    bar->addLayout(title, 1);
    bar->addWidget(monthButton(QStringLiteral("Next month"), icons::chevronRight, 1));
    column->addLayout(bar);

    int wins = 0;
    int losses = 0;
    // Days are counted, not trades. Day results of +50, -20, 0 and unknown give one win and one
    // loss; the last two count for neither.
    for (const models::TradeDay& day : performance.days()) {
        const std::optional<double> net = DesktopPnlCalendar::dayNet(performance, day.trades);
        if (net && *net > 0)
            ++wins;
        else if (net && *net < 0)
            ++losses;
    }
    auto* summary = new QHBoxLayout;
    summary->setSpacing(12);
    summary->addWidget(historyText(tradeCount, TextRole::labelLarge, QStringLiteral("calendar-card-trades"), body));
    // The counts are worked out in any case, but with trades or fees still to come a day could
    // change sides, so an incomplete history shows a dash instead.
    summary->addWidget(historyColouredText(complete ? QString::number(wins) + u'W' : QStringLiteral("—W"),
                                           TextRole::labelLarge, accent::green, QStringLiteral("calendar-card-wins"), body));
    summary->addWidget(historyColouredText(complete ? QString::number(losses) + u'L' : QStringLiteral("—L"),
                                           TextRole::labelLarge, accent::red, QStringLiteral("calendar-card-losses"),
                                           body));
    summary->addStretch(1);
    const std::optional<double> net = performance.net();
    summary->addWidget(historyColouredText(money(net, currency), TextRole::titleSmall,
                                           !net || *net >= 0 ? accent::green : accent::red,
                                           QStringLiteral("calendar-card-net"), body));
    column->addLayout(summary);

    auto* grid = new QGridLayout;
    grid->setSpacing(6);
    // Weeks start on Sunday, so leadOf() has to count its blank cells from Sunday as well, or each
    // day would sit under the wrong letter.
    const QString weekdays[] = {QStringLiteral("S"), QStringLiteral("M"), QStringLiteral("T"), QStringLiteral("W"),
                                QStringLiteral("T"), QStringLiteral("F"), QStringLiteral("S")};
    for (int i = 0; i < 7; ++i) {
        QLabel* weekday = historyText(weekdays[i], TextRole::labelSmall, {}, body);
        weekday->setAlignment(Qt::AlignCenter);
        grid->addWidget(weekday, 0, i);
        grid->setColumnStretch(i, 1);
    }
    const int lead = DesktopPnlCalendar::leadOf(first);
    const int cells = DesktopPnlCalendar::cellCount(first);
    QPointer<NativePage> self(this);
    const QString key = _store ? _store->historyKey() : QString();
    for (int index = 0; index < cells; ++index) {
        // With a lead of 3, index 0 gives -2 and index 3 gives day 1. In a 30-day month index 32
        // is the 30th, and index 33 gives 31, which becomes a blank like the ones before the 1st.
        const int dayNumber = index - lead + 1;
        QWidget* cell = nullptr;
        if (dayNumber < 1 || dayNumber > first.daysInMonth()) {
            cell = new QWidget(body);
            cell->setObjectName(QStringLiteral("calendar-card-blank"));
        } else {
            // The trades are looked up by this text, so its form must match the broker dates in
            // the performance data. The same text goes into the object name and the day review.
            const QString day = first.addDays(dayNumber - 1).toString(QStringLiteral("yyyy-MM-dd"));
            const models::TradeRefs trades = performance.tradesOn(day);
            const std::optional<double> value = DesktopPnlCalendar::dayNet(performance, trades);
            auto* button = new HistoryCalendarCell(dayNumber, int(trades.size()), value, body);
            button->setObjectName(QStringLiteral("calendar-card-day:") + day);
            // paintEvent() draws the value itself and does not read text(); setting it makes the
            // shown value available on the button as well.
            button->setText(button->valueText());
            // The spoken name carries the full amount from money(), whereas the cell has room for
            // whole units only.
            button->setAccessibleName(QString::number(dayNumber) + QStringLiteral(", ")
                                      + QString::number(trades.size()) + QStringLiteral(" trades, ")
                                      + money(value, currency));
            // Days without trades are connected too. The day and key are copied because the loop's
            // variables are gone by the time of a click.
            connect(button, &QAbstractButton::clicked, this, [self, storeRef, day, key] {
                if (!self || !storeRef)
                    return;
                auto reviewing = showDayReview(self, day, key, *storeRef);
                Q_UNUSED(reviewing);
            });
            cell = button;
        }
        // Row 0 holds the weekday letters, so days start in row 1. Index 10 lands in row 2, column
        // 3, which is a Wednesday.
        grid->addWidget(cell, 1 + index / 7, index % 7);
    }
    column->addLayout(grid);
    column->addWidget(historyText(QStringLiteral("Tap a day to review its trades · Broker dates"), TextRole::bodySmall,
                                  QStringLiteral("calendar-card-note"), body));
    return historyCard(body, QStringLiteral("history-calendar-card"));
}

} // namespace velk::ui
