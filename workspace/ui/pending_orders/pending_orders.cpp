/*
 * Builds a page on which pending broker orders are placed, changed and cancelled in two steps.
 * `prepare` turns the form or a picked order into a preview command and keeps the accepted result
 * in `_review`; the tick box sets `_confirmed`, and `submit` then sends that review by its id.
 * Quote frames, followed executions and re-reads bring in a new snapshot through
 * `replaceSnapshot`, and `rebuild` redraws the widgets from the snapshot and the page's own state.
 * Edits to the form drop the review and its confirmation, so a changed order must be reviewed
 * again. `_busy` keeps a second request from starting while one runs.
 */
#include "workspace/ui/pending_orders/pending_orders.h"

#include "workspace/core/bots/bot_state.h"
#include "workspace/core/models/broker_time.h"
#include "workspace/core/models/models.h"
#include "workspace/core/order_entry/trading_decimal.h"
#include "workspace/core/order_entry/trading_snapshot_read.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/service/velk_api_error.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/core/trading_quotes/order_follow.h"
#include "workspace/core/trading_quotes/quote_time.h"
#include "workspace/core/trading_quotes/trading_quote_hub.h"
#include "workspace/core/trading_quotes/trading_streams.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/desktop_sections.h"
#include "workspace/ui/components/layouts/pushed_page_frame.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/shell/workspace_routes.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/navigator.h"
#include "workspace/ui/view/route_of.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <initializer_list>
#include <cmath>
#include <cstdlib>

namespace velk::ui {

namespace {

using order_entry::TradingSnapshot;

// The path `reread` asks for a whole new snapshot.
const QString pendingPath = QStringLiteral("/api/trading");
constexpr int pendingRevealMs = 220;
// A share of the viewport's height: `reveal` leaves this much room above the anchor.
constexpr qreal pendingRevealFromTop = 0.08;
// An exclusive limit: a difference of exactly 15,000 ms already counts as stale.
constexpr qint64 pendingQuoteLimitMs = 15'000;

QString pendingNumberSentence()
{
    return QStringLiteral("Enter valid non-negative prices and size.");
}

// A failure of the page's own checks: shown by its sentence like a client's.
[[noreturn]] void pendingRefuse(const QString& sentence)
{
    throw workspace::VelkApiError(sentence, 0);
}

// Gives an empty string for a missing value, so callers can test with `isEmpty()`. Text meant for
// the screen goes through `pendingShown` instead.
QString pendingText(const Json& value)
{
    return models::textValue(value, QString());
}

// Missing values of reviews and order cards read as the em dash.
QString pendingShown(const Json& map, std::string_view key)
{
    return models::textValue(map, key);
}

// The quote time lies less than 15,000 ms from the service clock either way.
bool pendingQuoteFresh(const TradingSnapshot& snapshot)
{
    const Json& time = models::field(snapshot.value("quote"), "time");
    // `get_ref` throws when the value is not a string, so a missing or odd time has to leave here
    // as "not fresh".
    if (!time.is_string()) {
        return false;
    }
    const std::optional<qint64> micros = trading::parseQuoteTimeMicros(time.get_ref<const std::string&>());
    if (!micros) {
        return false;
    }
    // Works in microseconds and then cuts to whole milliseconds toward zero. A quote 14,999.9 ms
    // old gives 14,999 and is fresh; one 15,000.2 ms old gives 15,000 and is not. A quote time
    // ahead of the clock gives a negative difference, hence the absolute value below.
    const qint64 differenceMs = (models::VelkTime::nowMillis() * 1'000 - *micros) / 1'000;
    return std::llabs(differenceMs) < pendingQuoteLimitMs;
}

// Takes the combined code of the type box, such as "buy-limit". Whatever matches none of the three
// tests gets the sell-stop hint.
QString pendingSideHint(const QString& type)
{
    if (type == QLatin1String("buy-limit")) {
        return QStringLiteral("Buy below Ask");
    }
    if (type == QLatin1String("sell-limit")) {
        return QStringLiteral("Sell above Bid");
    }
    if (type == QLatin1String("buy-stop")) {
        return QStringLiteral("Buy above Ask");
    }
    return QStringLiteral("Sell below Bid");
}

// Raises an accessibility alert on the widget, so that a screen reader can speak a new message
// without the focus moving to it.
void pendingAnnounce(QWidget* widget)
{
    QAccessibleEvent event(widget, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
}

// Rethrows the stored exception to find its kind. The pointer must not be null; both callers pass
// `std::current_exception()` from inside a handler. The last handler turns anything that is not a
// standard exception into a sentence, so nothing escapes to the caller.
QString pendingFailureSentence(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const workspace::VelkApiError& error) {
        return error.message();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("Unknown failure.");
    }
}

} // namespace

// Two-way choices: any side but "buy" reads "Sell", and any type but "limit" reads "Stop". For
// example "sell" and "stop" give "Sell Stop".
QString pendingOrderLabel(const QString& side, const QString& type)
{
    return (side == QLatin1String("buy") ? QStringLiteral("Buy") : QStringLiteral("Sell")) + QLatin1Char(' ')
        + (type == QLatin1String("limit") ? QStringLiteral("Limit") : QStringLiteral("Stop"));
}

// Remembers the owner and account in force at opening; `sameAccount` compares against these for
// the page's whole life, so a page is bound to one account and has to be reopened for another. The
// steps below depend on their order: the fields exist and are named before the form takes them in,
// and the first `rebuild` comes last because it touches widgets from all the cards.
NativePendingOrders::NativePendingOrders(workspace::VelkStore& store, trading::WorkspaceTrading trading,
                                         QString instrument, Json snapshot, QWidget* parent)
    : QWidget(parent), _store(&store), _trading(std::move(trading)), _instrument(std::move(instrument)),
      _snapshot(std::make_shared<const TradingSnapshot>(models::object(std::move(snapshot)))),
      _accountId(store.accountId()), _owner(store.owner())
{
    setObjectName(QStringLiteral("pending-orders"));
    setAutoFillBackground(true);

    _entry = new QLineEdit;
    // The starting texts are set before the signals are connected, so they do not run `changed`.
    _size = new QLineEdit(QStringLiteral("0.01"));
    _distance = new QLineEdit;
    _target = new QLineEdit;
    _reward = new QLineEdit(QStringLiteral("2"));
    _editStop = new QLineEdit;
    _editTarget = new QLineEdit;
    const QList<std::pair<QLineEdit*, const char*>> fields{
        {_entry, "pending-entry"},           {_size, "pending-size"},
        {_distance, "pending-stop-distance"}, {_target, "pending-take-profit"},
        {_reward, "pending-reward-risk"},     {_editStop, "pending-edit-stop-loss"},
        {_editTarget, "pending-edit-take-profit"}};
    for (const auto& [field, key] : fields) {
        // The name has to be set before `buildForm`, because `labelledField` derives the label's
        // name from it.
        field->setObjectName(QString::fromLatin1(key));
        field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        connect(field, &QLineEdit::textChanged, this, &NativePendingOrders::changed);
        // Moving the cursor or selecting text in a field also drops a prepared review, not just a
        // change of its text.
        connect(field, &QLineEdit::cursorPositionChanged, this, &NativePendingOrders::changed);
        connect(field, &QLineEdit::selectionChanged, this, &NativePendingOrders::changed);
    }

    const PushedPageFrame frame = buildPushedPageFrame(this, QStringLiteral("Pending orders"), QStringLiteral("pending"));
    _scroll = frame.scroll;
    QVBoxLayout* bodyColumn = frame.column;

    QWidget* account = buildAccountCard();
    QLabel* unresolvedText = pageText(QStringLiteral("pending-unresolved"), int(TextRole::bodyMedium));
    unresolvedText->setText(
        QStringLiteral("An earlier broker result is unresolved. Check recent results in Quick Trade before another action."));
    _unresolvedCard = new GlassCard(unresolvedText, GlassCardOptions{.key = QStringLiteral("pending-unresolved-card")});
    _form = buildForm();
    _messageLabel = pageText(QStringLiteral("pending-message"), int(TextRole::bodyMedium));
    _messageCard = new GlassCard(_messageLabel, GlassCardOptions{.key = QStringLiteral("pending-message-card")});
    _reviewCard = buildReviewCard();

    _ordersBox = new QWidget;
    _ordersBox->setObjectName(QStringLiteral("pending-orders-list"));
    auto* ordersColumn = new QVBoxLayout(_ordersBox);
    ordersColumn->setContentsMargins(0, 12, 0, 0);
    ordersColumn->setSpacing(12);
    _ordersHeading = pageText(QStringLiteral("pending-orders-heading"), int(TextRole::titleMedium));
    _ordersEmpty = pageText(QStringLiteral("pending-orders-empty"), int(TextRole::bodyMedium));
    ordersColumn->addWidget(_ordersHeading);
    ordersColumn->addWidget(_ordersEmpty);
    _orderCards = new QWidget;
    _orderCards->setObjectName(QStringLiteral("pending-order-cards"));
    auto* cardsColumn = new QVBoxLayout(_orderCards);
    cardsColumn->setContentsMargins(0, 0, 0, 0);
    cardsColumn->setSpacing(12);
    ordersColumn->addWidget(_orderCards);

    // The layout takes the cards in this order; the order list is wrapped to run across the full
    // width.
    _sections = new DesktopSections(
        {account, _unresolvedCard, _form, _messageCard, _reviewCard, new DesktopFullWidth(_ordersBox)});
    _sections->setObjectName(QStringLiteral("pending-sections"));
    bodyColumn->addWidget(_sections);
    bodyColumn->addStretch(1);

    // Live quotes are watched only outside preview mode, with a symbol known and manual trading
    // enabled on an engine that offers pending orders. This is decided once, from the snapshot
    // given at opening; without a subscription the page still draws and can still be refreshed by
    // followed orders.
    const TradingSnapshot& shot = *_snapshot;
    if (!store.preview() && !symbol().isEmpty() && order_entry::pendingControlsOffered(shot)
        && models::isTrue(shot.value("manual"), "enabled")) {
        _subscription = trading::tradingQuotes(_trading.streams)
                            .watch(_instrument, order_entry::tradingLogin(shot), order_entry::tradingServer(shot),
                                   symbol())
                            .listen();
        // Frames that arrive after a switch of account are dropped, because merging them would
        // refresh a page that is already blocked. The merge also needs the execution clock to tell
        // the present time.
        connect(_subscription.get(), &trading::QuoteSubscription::frameReceived, this, [this](const Json& frame) {
            if (!mounted() || !sameAccount() || !_trading.streams.clock) {
                return;
            }
            replaceSnapshot(trading::mergeTradingQuote(_snapshot, frame,
                                                       trading::TradingNow::current(*_trading.streams.clock)));
        });
    }
    // A switch of member or account blocks the page at once, not on the next tick.
    connect(&store, &workspace::VelkStore::changed, this, [this] {
        if (mounted()) {
            rebuild();
        }
    });
    if (_trading.streams.timers) {
        // Quote freshness and the review's expiry change with time alone, without any signal. The
        // tick each second is what turns the buttons off and moves the countdown when no frame
        // comes in.
        _displayTimer = _trading.streams.timers->createTimer(this);
        connect(_displayTimer.get(), &platform::Timer::timeout, this, [this] {
            if (mounted()) {
                rebuild();
            }
        });
        _displayTimer->start(1'000);
    }
    // Tab follows the reading order, whatever order the widgets were made in.
    QWidget* previous = frame.back;
    // Runs after the sections have taken the widgets in, since `setTabOrder` needs both widgets in
    // the same window. The chain ends at `_confirm`, where `rebuildOrders` hooks on the buttons of
    // the order cards.
    for (QWidget* next : std::initializer_list<QWidget*>{_typeChoice, _entry, _modeChoice, _size, _distance, _target,
                                                         _reward, _editStop, _editTarget, _reviewButton,
                                                         _cancelEditing, _tick, _confirm}) {
        setTabOrder(previous, next);
        previous = next;
    }
    rebuild();
}

NativePendingOrders::~NativePendingOrders()
{
    dispose();
}

// Can be called more than once; the destructor calls it again as a last resort. After it,
// `mounted()` is false, and the coroutines and callbacks that check it leave the page alone.
void NativePendingOrders::dispose()
{
    if (_disposed) {
        return;
    }
    // Set before anything is stopped, so that code set off by ending `_closing` or cancelling the
    // subscription already finds the page unmounted.
    _disposed = true;
    _closing.end();
    if (_displayTimer) {
        _displayTimer->stop();
    }
    if (_subscription) {
        // It may be delivering the frame that led here: it stops at once and
        // goes once that delivery has unwound.
        _subscription->cancel();
        // The subscription leaves the smart pointer here and belongs to the event loop from now
        // on, which deletes it later.
        _subscription.release()->deleteLater();
    }
}

bool NativePendingOrders::mounted() const
{
    // Tells whether the page may still be touched. A coroutine must first check its `QPointer`,
    // since this call itself needs a living object.
    return !_disposed;
}

// --- Derived values -------------------------------------------------------------

QString NativePendingOrders::symbol() const
{
    return pendingText(models::field(_snapshot->value(trading::symbolTermsKey), "symbol"));
}

bool NativePendingOrders::quoteFresh() const
{
    return pendingQuoteFresh(*_snapshot);
}

// Both the owner and the account must match those at opening: two members could otherwise be
// confused if their account ids were the same. A null store counts as a different account.
bool NativePendingOrders::sameAccount() const
{
    return _store && _store->owner() == _owner && _store->accountId() == _accountId;
}

// Gates new reviews and the buttons that start them. It depends on the clock through the quote, so
// the answer can change between two calls although the snapshot stays the same.
bool NativePendingOrders::ready() const
{
    const TradingSnapshot& shot = *_snapshot;
    const Json& manual = shot.value("manual");
    return quoteFresh() && order_entry::pendingControlsOffered(shot) && models::isTrue(manual, "enabled")
        && models::isTrue(manual, "ready") && sameAccount();
}

bool NativePendingOrders::unresolved() const
{
    return order_entry::hasUnresolvedOrder(*_snapshot);
}

// Reads a field or throws the refusal that `prepare` shows as its message. An empty optional field
// counts as 0, while an empty required one is refused. A field holding just spaces is not empty,
// so it fails to parse and is refused even when optional. "1e2" gives 100; "1,000" is refused.
double NativePendingOrders::numberIn(const QLineEdit* field, bool optional) const
{
    QString text = field->text();
    if (text.isEmpty() && optional) {
        text = QStringLiteral("0");
    }
    bool ok = false;
    // QString::toDouble reads the C locale, skips surrounding white space and
    // takes an exponent; it refuses group separators.
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < 0) {
        pendingRefuse(pendingNumberSentence());
    }
    return value;
}

// --- Preparing a review ---------------------------------------------------------

QCoro::Task<void> NativePendingOrders::prepare(QString operation, std::optional<Json> order)
{
    // The buttons are disabled in these states too, but their state dates from the last `rebuild`;
    // this test reads the present one.
    if (_busy || !ready() || unresolved()) {
        co_return;
    }
    // The page can be destroyed while the coroutine waits for the broker. This pointer turns null
    // then, and it must be checked after each `co_await` before any member is used.
    QPointer<NativePendingOrders> self(this);
    // Set before the first wait, together with dropping the old review, so that no second request
    // can start and nothing old can be confirmed meanwhile.
    _busy = true;
    _review = Json::object();
    _confirmed = false;
    setMessage(QStringLiteral("Validating this account and pending order…"));
    rebuild();

    std::optional<QString> failure;
    try {
        // An order passed in, as for a cancellation from its card, wins over the order being
        // edited. With neither, this is a new order and the form's own type applies.
        const std::optional<Json> source = order ? order : _editing;
        const bool existing = source.has_value();
        QString side;
        QString type;
        if (existing) {
            side = pendingText(models::field(*source, "side"));
            type = pendingText(models::field(*source, "type"));
        }
        // Splits the form's code at the hyphen: "buy-limit" gives side "buy" and type "limit". An
        // existing order that lacks either value falls back to the form for both, so the two never
        // come from different sources.
        if (side.isEmpty() || type.isEmpty()) {
            side = _orderType.section(QLatin1Char('-'), 0, 0);
            type = _orderType.section(QLatin1Char('-'), 1);
        }
        // The quote, the point size and the symbol sent below all belong to the symbol on the
        // page, so an order in another market cannot be handled here.
        if (existing) {
            const QString orderSymbol = pendingText(models::field(*source, "symbol"));
            if (orderSymbol != symbol()) {
                pendingRefuse(QStringLiteral("Select ") + orderSymbol
                              + QStringLiteral(" in Terminal before managing this order."));
            }
        }
        double entry = 0;
        // A cancellation ignores the entry field, which may hold text for another order, and takes
        // the price from the order itself. A missing price becomes 0 and is refused below.
        if (operation == QLatin1String("cancel")) {
            entry = source ? models::number(*source, "price").value_or(0.0) : 0.0;
        } else {
            entry = numberIn(_entry);
        }
        // An existing order already has a volume in lots, so the risk mode chosen for new orders
        // must not be applied to it.
        const QString riskMode = existing ? QStringLiteral("lots") : _riskMode;
        const bool lots = riskMode == QLatin1String("lots");
        if (entry <= 0) {
            pendingRefuse(QStringLiteral("Enter the pending entry price."));
        }
        if (!quoteFresh()) {
            pendingRefuse(QStringLiteral("Waiting for a fresh broker quote. No order was sent."));
        }
        // The distance may be left empty in lots mode, where it counts as 0. In percent mode an
        // empty field is refused right here as an invalid number, while a typed 0 gets the clearer
        // sentence below.
        const double distance = numberIn(_distance, lots);
        const double point = models::number(_snapshot->value(trading::symbolTermsKey), "point").value_or(0.0);
        // Sizing by risk needs the loss per lot, which depends on the distance to the stop; with a
        // distance of 0 no size follows from a percentage.
        if (!existing && !lots && distance == 0) {
            pendingRefuse(QStringLiteral("Risk % requires a positive stop distance."));
        }
        Json stop;
        if (!existing) {
            const bool buy = side == QLatin1String("buy");
            // The stop goes on the losing side: with a distance of 100, a buy asks for an offset
            // of -100 points from the entry and a sell for +100. A distance of 0 sends a stop of 0
            // instead of a stop at the entry price.
            stop = distance == 0 ? Json(0) : Json(order_entry::offsetPrice(entry, buy ? -distance : distance, point));
        } else {
            stop = numberIn(_editStop, true);
        }
        // A large distance under a low entry can push a buy's stop below zero, which is no price.
        if (stop.get<double>() < 0) {
            pendingRefuse(QStringLiteral("The stop distance is outside this market’s range."));
        }

        Json input = Json::object();
        input["instrument"] = models::jsonText(_instrument);
        input["symbol"] = models::jsonText(symbol());
        input["side"] = models::jsonText(side);
        input["riskMode"] = models::jsonText(riskMode);
        // An existing order passes its volume on exactly as the snapshot holds it, without a trip
        // through a text field. For a new order this is lots or a percentage, depending on the
        // mode sent above.
        input["riskValue"] = existing ? models::field(*source, "volume") : Json(numberIn(_size));
        input["stop"] = stop;
        input["rr"] = numberIn(_reward);
        input["commission"] = 0;
        input["slippage"] = 20;
        Json pending = Json::object();
        pending["type"] = models::jsonText(type);
        pending["price"] = entry;
        pending["operation"] = models::jsonText(operation);
        // Changes and cancellations carry the whole order as it was picked, next to the new
        // values.
        if (existing && operation != QLatin1String("place")) {
            pending["original"] = *source;
        }
        input["pending"] = std::move(pending);
        // With manual lots the target is a price of its own, and an empty field sends 0. In
        // percent mode no target is sent, and the reward ratio stands in its place.
        if (lots) {
            input["protection"] = "manual";
            input["target"] = numberIn(existing ? _editTarget : _target, true);
        }

        Json command = Json::object();
        command["action"] = "preview";
        command["id"] = models::jsonText(workspace::commandId());
        // The login and server come from the snapshot on screen, so the command names the
        // connection the user is looking at.
        command["login"] = _snapshot->value("login");
        command["server"] = _snapshot->value("server");
        command["input"] = std::move(input);
        QCoro::Task<order_entry::TradingSendResult> sending = order_entry::sendTradingCommand(
            _trading, order_entry::TradingReplyGuard(this, {}, _trading.api), std::move(command));
        const order_entry::TradingSendResult sent = co_await std::move(sending);
        if (!self) {
            co_return;
        }
        // The order in the reply is not judged directly; `follow` carries it on, and the status it
        // returns decides below.
        QCoro::Task<Json> following = follow(models::object(sent.reply, "order"), sent.clock);
        const Json followed = co_await std::move(following);
        if (!self) {
            co_return;
        }
        // After a switch of account the result is dropped, so a review for the old account never
        // reaches the confirm step.
        if (mounted() && sameAccount()) {
            // Any status but "preview" counts as a refusal. It is thrown like the page's own
            // refusals, so both reach the message by the same way below.
            if (models::isText(models::field(followed, "status"), "preview")) {
                _review = followed;
                setMessage(QStringLiteral("Broker checks passed. Review and confirm below."));
            } else {
                const QString refusal = pendingText(models::field(models::field(followed, "result"), "message"));
                pendingRefuse(refusal.isEmpty()
                                  ? QStringLiteral("The review could not be prepared. No order was sent.")
                                  : refusal);
            }
        }
    } catch (...) {
        // Only a local value is written here: the page may already be gone, so its members wait
        // until the check below has passed.
        failure = pendingFailureSentence(std::current_exception());
    }
    if (!self || !mounted()) {
        co_return;
    }
    if (failure) {
        setMessage(*failure);
    }
    // Cleared before `rebuild`, which turns the fields and buttons on again from this flag. The
    // scroll comes last, as the message card has to be visible for `reveal` to move to it.
    _busy = false;
    rebuild();
    reveal(_messageCard);
}

// --- Sending the confirmed review -------------------------------------------------

QCoro::Task<void> NativePendingOrders::submit()
{
    // A result left unresolved since the review was prepared blocks the send
    // like it blocks a new review: one order at a time until it is settled.
    if (_busy || !_confirmed || _review.empty() || !sameAccount() || unresolved()) {
        co_return;
    }
    QPointer<NativePendingOrders> self(this);
    // Takes the review out of the page before anything is sent. A second click finds `_review`
    // empty and returns, and a failed send cannot be repeated from the same review; the user has
    // to prepare a new one.
    const Json review = std::exchange(_review, Json::object());
    _busy = true;
    _confirmed = false;
    setMessage(QStringLiteral("Sending once · waiting for the broker result…"));
    rebuild();

    std::optional<QString> failure;
    try {
        // The command is built from the review's id alone. The form is not read again, so the
        // order sent is the one that was reviewed.
        QCoro::Task<order_entry::TradingSendResult> sending = order_entry::sendTradingCommand(
            _trading, order_entry::TradingReplyGuard(this, {}, _trading.api),
            order_entry::submitCommand(pendingText(models::field(review, "id"))));
        const order_entry::TradingSendResult sent = co_await std::move(sending);
        if (!self) {
            co_return;
        }
        QCoro::Task<Json> following = follow(models::object(sent.reply, "order"), sent.clock);
        const Json followed = co_await std::move(following);
        if (!self) {
            co_return;
        }
        if (mounted()) {
            const QString result = pendingText(models::field(models::field(followed, "result"), "message"));
            setMessage(result.isEmpty() ? QStringLiteral("Check the broker result. This action will not be resent.")
                                        : result);
            const Json& status = models::field(followed, "status");
            // The form is reset only once the broker has taken the order. On any other status the
            // entry and the editing state stay, so the user can correct them and review again.
            if (models::isText(status, "placed") || models::isText(status, "applied")) {
                _editing.reset();
                _entry->clear();
            }
            // Not awaited: a QCoro task starts at once and runs on by itself. The page becomes
            // usable again without waiting for this read.
            reread();
        }
    } catch (...) {
        // An exception does not show whether the order reached the broker. The sentence therefore
        // asks for a check of the result first, unlike the failures in `prepare`, where nothing
        // has been ordered yet.
        failure = QStringLiteral("Confirmation interrupted. Check this exact order’s broker result before retrying. ")
            + pendingFailureSentence(std::current_exception());
    }
    if (!self || !mounted()) {
        co_return;
    }
    if (failure) {
        setMessage(*failure);
    }
    _busy = false;
    rebuild();
    reveal(_messageCard);
}

// Watches an order after its first reply and returns the state in which the following ends.
// Executions that come in on the way are merged into the snapshot, so the page moves along while
// `prepare` or `submit` is still waiting. The callbacks hold a guarded pointer and do nothing once
// the page is gone or the account has changed.
QCoro::Task<Json> NativePendingOrders::follow(Json order, std::shared_ptr<trading::ExecutionClock> clock)
{
    QPointer<NativePendingOrders> self(this);
    // Used just to build the arguments, before the coroutine waits. The callback may replace the
    // snapshot later, which would leave this reference dangling.
    const TradingSnapshot& shot = *_snapshot;
    QCoro::Task<Json> following = trading::followTradingOrder(
        [self] { return self && self->mounted() && self->sameAccount(); }, _trading, _closing.future(),
        std::move(clock), _instrument, order_entry::tradingLogin(shot), order_entry::tradingServer(shot),
        symbol(), std::move(order), [self](const Json& execution) {
            if (!self || !self->mounted() || !self->sameAccount()) {
                return;
            }
            // Prefers the clock of the trading streams and falls back to the app's clock when
            // there is none.
            const qint64 device = self->_trading.streams.clock ? self->_trading.streams.clock->nowMillis()
                                                                : models::VelkTime::nowMillis();
            self->replaceSnapshot(trading::mergeTradingExecution(self->_snapshot, execution, device));
        });
    co_return co_await std::move(following);
}

// Fetches the full snapshot after a send, so the list shows the order without waiting for the
// stream. It runs detached from `submit`, which is why it handles its own failures and checks the
// page and account again after the wait.
QCoro::Task<void> NativePendingOrders::reread()
{
    QPointer<NativePendingOrders> self(this);
    QPointer<workspace::VelkApi> api = _trading.api;
    if (!api) {
        co_return;
    }
    try {
        QCoro::Task<Json> reading
            = api->get(pendingPath, {{QStringLiteral("instrument"), _instrument}, {QStringLiteral("symbol"), symbol()}});
        Json reply = co_await std::move(reading);
        if (!self || !self->mounted() || !self->sameAccount()) {
            co_return;
        }
        // The snapshot on screen may have moved on since the send; only a read
        // of the very connection it shows may replace it.
        const TradingSnapshot& shot = *self->_snapshot;
        if (!models::sameJson(models::field(reply, "login"), shot.value("login"))
            || !models::sameJson(models::field(reply, "server"), shot.value("server"))) {
            co_return;
        }
        self->replaceSnapshot(std::make_shared<const TradingSnapshot>(models::object(std::move(reply))));
    } catch (...) {
        // A failed re-read changes nothing: the stream keeps the page current.
    }
}

// The one way to put in a new snapshot after construction. Snapshots are shared and constant, so
// an update swaps the pointer and does not write into the old one. A merge that hands back the
// same pointer changes nothing and costs no redraw.
void NativePendingOrders::replaceSnapshot(trading::TradingSnapshotPtr snapshot)
{
    if (!snapshot || snapshot == _snapshot) {
        return;
    }
    _snapshot = std::move(snapshot);
    rebuild();
}

// --- Editing and switching --------------------------------------------------------

void NativePendingOrders::changed()
{
    // Leaves early when there is nothing to drop. This signal fires on each keystroke and cursor
    // move, and a full `rebuild` each time would be wasted work.
    if (_review.empty() && !_confirmed) {
        return;
    }
    _review = Json::object();
    _confirmed = false;
    rebuild();
}

// Loads an order into the form. The first `setText` may already run `changed` and drop an old
// review; the explicit reset below covers the case where the texts were the same and no signal
// came.
void NativePendingOrders::startEditing(const Json& order)
{
    _editing = models::object(order);
    _entry->setText(pendingText(models::field(order, "price")));
    _editStop->setText(pendingText(models::field(order, "stopLoss")));
    _editTarget->setText(pendingText(models::field(order, "takeProfit")));
    _review = Json::object();
    _confirmed = false;
    rebuild();
    reveal(_form);
}

// The entry field serves both new and edited orders, so it is emptied here; otherwise the edited
// order's price would stand in the form for a new one.
void NativePendingOrders::cancelEditing()
{
    _editing.reset();
    _entry->clear();
    _review = Json::object();
    _confirmed = false;
    rebuild();
}

// The entry price stays when the type changes, but the review goes, since it was checked for the
// former side and type.
void NativePendingOrders::setOrderType(const QString& type)
{
    _orderType = type;
    _review = Json::object();
    _confirmed = false;
    rebuild();
}

// One field holds either lots or a percentage, so its number must not survive a switch: 1 meant as
// 1 % would otherwise become 1 lot. Choosing the same mode again also puts back its default of
// 0.01 lots or 1 %.
void NativePendingOrders::setRiskMode(const QString& mode)
{
    _riskMode = mode;
    _size->setText(mode == QLatin1String("lots") ? QStringLiteral("0.01") : QStringLiteral("1"));
    _review = Json::object();
    _confirmed = false;
    rebuild();
}

// Sets and announces the text but leaves the card's visibility to `rebuild`, which callers must
// run afterwards.
void NativePendingOrders::setMessage(const QString& message)
{
    _message = message;
    _messageLabel->setText(message);
    if (!message.isEmpty()) {
        pendingAnnounce(_messageLabel);
    }
}

// Scrolls the anchor into view. The guarded pointers are needed because the work happens in a
// later turn of the event loop, when the page or the anchor may be gone or hidden.
void NativePendingOrders::reveal(QWidget* anchor)
{
    QPointer<NativePendingOrders> self(this);
    QPointer<QWidget> target(anchor);
    // After the next frame, once the layout has placed the anchor.
    QTimer::singleShot(0, this, [self, target] {
        if (!self || !self->mounted() || !target || target->isHidden()) {
            return;
        }
        QScrollArea* scroll = self->_scroll;
        QScrollBar* bar = scroll->verticalScrollBar();
        const int top = target->mapTo(scroll->widget(), QPoint(0, 0)).y();
        // For an anchor at 500 in a viewport 600 high the goal is 500 - 48 = 452. The clamp keeps
        // it inside the bar's range for anchors near the top or the end.
        const int to = std::clamp(top - int(scroll->viewport()->height() * pendingRevealFromTop), bar->minimum(),
                                  bar->maximum());
        if (to == bar->value()) {
            return;
        }
        // The bar owns the animation, so it cannot outlive its target; when it finishes it deletes
        // itself.
        auto* motion = new QPropertyAnimation(bar, "value", bar);
        motion->setDuration(pendingRevealMs);
        motion->setEasingCurve(QEasingCurve::InOutCubic);
        motion->setStartValue(bar->value());
        motion->setEndValue(to);
        motion->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

// Rounds down, so 12.4 s left reads 12 and the text does not promise more time than there is. The
// clamp keeps the figure within 0 to 30: a review that has expired or has no expiry reads 0, and
// 45 s would read 30.
QString NativePendingOrders::expiryText() const
{
    const double expiresAt = models::number(_review, "expiresAt").value_or(0.0);
    const double seconds = std::floor((expiresAt - double(models::VelkTime::nowMillis())) / 1'000.0);
    return QStringLiteral("Review expires in %1s").arg(qint64(std::clamp(seconds, 0.0, 30.0)));
}

// A line edit passes Return on to its parents. Accepting it here ends its way, so it cannot set
// off a default button further up.
void NativePendingOrders::keyPressEvent(QKeyEvent* event)
{
    // Enter in a field never reviews or sends anything.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// --- The page -------------------------------------------------------------------------

QLabel* NativePendingOrders::pageText(const QString& key, int role)
{
    QLabel* label = plainLabel(QString());
    label->setObjectName(key);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setTextRole(label, TextRole(role));
    return label;
}

// Puts a label over a field and ties them with `setBuddy`, which also gives the field its
// accessible name. The text is left empty: the caller gets the label through the out pointer and
// sets it, at once or on each `rebuild` when it depends on the mode. The field must already have
// its object name.
QWidget* NativePendingOrders::labelledField(QLineEdit* field, QLabel** label)
{
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    QLabel* text = pageText(field->objectName() + QStringLiteral("-label"), int(TextRole::labelLarge));
    text->setBuddy(field);
    column->addWidget(text);
    column->addWidget(field);
    if (label) {
        *label = text;
    }
    return box;
}

QWidget* NativePendingOrders::buildAccountCard()
{
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    _accountTitle = pageText(QStringLiteral("pending-account-title"), int(TextRole::titleMedium));
    _accountQuote = pageText(QStringLiteral("pending-account-quote"), int(TextRole::bodyMedium));
    QLabel* explanation = pageText(QStringLiteral("pending-account-explanation"), int(TextRole::bodySmall));
    explanation->setText(QStringLiteral(
        "Limit waits for a better price. Stop enters after price moves through your level. Orders stay at the broker "
        "until triggered or cancelled, even if Velk is closed or a Bot is stopped."));
    // The fixed texts are set once here; `rebuild` only shows or hides this label.
    _accountChanged = pageText(QStringLiteral("pending-account-changed"), int(TextRole::bodyMedium));
    _accountChanged->setText(QStringLiteral("The selected account changed. Reopen this page for that account."));
    _notReady = pageText(QStringLiteral("pending-not-ready"), int(TextRole::bodyMedium));
    for (QWidget* widget : {static_cast<QWidget*>(_accountTitle), static_cast<QWidget*>(_accountQuote),
                            static_cast<QWidget*>(explanation), static_cast<QWidget*>(_accountChanged),
                            static_cast<QWidget*>(_notReady)}) {
        column->addWidget(widget);
    }
    return new GlassCard(content, GlassCardOptions{.key = QStringLiteral("pending-account-card")});
}

// Builds the parts for new and for edited orders side by side. `rebuild` shows `_typeBox` and
// `_newOrderBox` or `_editBox`, depending on whether an order is being edited, while the entry
// field is shared by both.
QWidget* NativePendingOrders::buildForm()
{
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    _formTitle = pageText(QStringLiteral("pending-form-title"), int(TextRole::titleMedium));
    column->addWidget(_formTitle);

    _typeBox = new QWidget;
    auto* typeColumn = new QVBoxLayout(_typeBox);
    typeColumn->setContentsMargins(0, 0, 0, 0);
    typeColumn->setSpacing(4);
    QLabel* typeLabel = pageText(QStringLiteral("pending-order-type-label"), int(TextRole::labelLarge));
    typeLabel->setText(QStringLiteral("Order type"));
    _typeChoice = new QComboBox;
    _typeChoice->setObjectName(QStringLiteral("pending-order-type"));
    typeLabel->setBuddy(_typeChoice);
    for (const char* value : {"buy-limit", "sell-limit", "buy-stop", "sell-stop"}) {
        // The item shows the readable label and keeps the code as its data: "buy-limit" appears as
        // "Buy Limit".
        const QString code = QString::fromLatin1(value);
        _typeChoice->addItem(pendingOrderLabel(code.section(QLatin1Char('-'), 0, 0), code.section(QLatin1Char('-'), 1)),
                             code);
    }
    // `activated` fires for the user's choice alone. `rebuild` sets the index in code on each
    // tick, and with `currentIndexChanged` that could call back into `setOrderType` and drop the
    // review.
    connect(_typeChoice, &QComboBox::activated, this,
            [this](int index) { setOrderType(_typeChoice->itemData(index).toString()); });
    _sideHint = pageText(QStringLiteral("pending-side-hint"), int(TextRole::bodySmall));
    typeColumn->addWidget(typeLabel);
    typeColumn->addWidget(_typeChoice);
    typeColumn->addWidget(_sideHint);
    column->addWidget(_typeBox);

    QLabel* entryLabel = nullptr;
    column->addWidget(labelledField(_entry, &entryLabel));
    entryLabel->setText(QStringLiteral("Entry price"));

    _newOrderBox = new QWidget;
    auto* newColumn = new QVBoxLayout(_newOrderBox);
    newColumn->setContentsMargins(0, 0, 0, 0);
    newColumn->setSpacing(10);
    QLabel* modeLabel = pageText(QStringLiteral("pending-risk-mode-label"), int(TextRole::labelLarge));
    modeLabel->setText(QStringLiteral("Position size"));
    _modeChoice = new QComboBox;
    _modeChoice->setObjectName(QStringLiteral("pending-risk-mode"));
    modeLabel->setBuddy(_modeChoice);
    _modeChoice->addItem(QStringLiteral("Manual lots"), QStringLiteral("lots"));
    _modeChoice->addItem(QStringLiteral("Risk % of balance"), QStringLiteral("percent"));
    connect(_modeChoice, &QComboBox::activated, this,
            [this](int index) { setRiskMode(_modeChoice->itemData(index).toString()); });
    newColumn->addWidget(modeLabel);
    newColumn->addWidget(_modeChoice);
    newColumn->addWidget(labelledField(_size, &_sizeLabel));
    newColumn->addWidget(labelledField(_distance, &_distanceLabel));
    QLabel* targetLabel = nullptr;
    _targetBox = labelledField(_target, &targetLabel);
    targetLabel->setText(QStringLiteral("Take-profit price · optional"));
    newColumn->addWidget(_targetBox);
    QLabel* rewardLabel = nullptr;
    _rewardBox = labelledField(_reward, &rewardLabel);
    rewardLabel->setText(QStringLiteral("Reward / risk"));
    newColumn->addWidget(_rewardBox);
    column->addWidget(_newOrderBox);

    _editBox = new QWidget;
    auto* editColumn = new QVBoxLayout(_editBox);
    editColumn->setContentsMargins(0, 0, 0, 0);
    editColumn->setSpacing(10);
    QLabel* editStopLabel = nullptr;
    QLabel* editTargetLabel = nullptr;
    editColumn->addWidget(labelledField(_editStop, &editStopLabel));
    editColumn->addWidget(labelledField(_editTarget, &editTargetLabel));
    editStopLabel->setText(QStringLiteral("Stop-loss price · optional"));
    editTargetLabel->setText(QStringLiteral("Take-profit price · optional"));
    column->addWidget(_editBox);

    QLabel* note = pageText(QStringLiteral("pending-form-note"), int(TextRole::bodySmall));
    note->setText(QStringLiteral("Good till cancelled · no expiry. Risk is estimated at the planned entry; gaps and "
                                 "slippage may change the result."));
    column->addWidget(note);

    auto* actions = new QWidget;
    auto* actionRow = new QHBoxLayout(actions);
    actionRow->setContentsMargins(0, 4, 0, 0);
    actionRow->setSpacing(8);
    _reviewButton = new QPushButton;
    _reviewButton->setObjectName(QStringLiteral("pending-review"));
    _reviewButton->setAutoDefault(false);
    setButtonKind(_reviewButton, ButtonKind::filled);
    // The returned task is discarded, and the coroutine goes on without it. Its errors are caught
    // inside `prepare`, so none is lost here.
    connect(_reviewButton, &QPushButton::clicked, this,
            [this] { prepare(_editing ? QStringLiteral("modify") : QStringLiteral("place")); });
    _cancelEditing = new QPushButton(QStringLiteral("Cancel editing"));
    _cancelEditing->setObjectName(QStringLiteral("pending-cancel-editing"));
    _cancelEditing->setAutoDefault(false);
    setButtonKind(_cancelEditing, ButtonKind::text);
    connect(_cancelEditing, &QPushButton::clicked, this, &NativePendingOrders::cancelEditing);
    actionRow->addWidget(_reviewButton);
    actionRow->addWidget(_cancelEditing);
    actionRow->addStretch(1);
    column->addWidget(actions);
    return new GlassCard(content, GlassCardOptions{.key = QStringLiteral("pending-form")});
}

QWidget* NativePendingOrders::buildReviewCard()
{
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    _reviewTitle = pageText(QStringLiteral("pending-review-title"), int(TextRole::titleMedium));
    _reviewText = pageText(QStringLiteral("pending-review-text"), int(TextRole::bodyMedium));
    _tick = new QCheckBox(QStringLiteral("I confirm this exact account, order, size and prices."));
    _tick->setObjectName(QStringLiteral("pending-confirm-tick"));
    // A toggle counts only while a review is there and no request runs. `rebuild` then sets the
    // box from `_confirmed`, so an ignored toggle is undone on the next redraw.
    connect(_tick, &QCheckBox::toggled, this, [this](bool on) {
        if (_busy || _review.empty()) {
            return;
        }
        _confirmed = on;
        rebuild();
    });
    _confirm = new QPushButton(QStringLiteral("Confirm broker action"));
    _confirm->setObjectName(QStringLiteral("pending-confirm"));
    _confirm->setAutoDefault(false);
    _confirm->setDefault(false);
    setButtonKind(_confirm, ButtonKind::filled);
    connect(_confirm, &QPushButton::clicked, this, [this] { submit(); });
    column->addWidget(_reviewTitle);
    column->addWidget(_reviewText);
    column->addWidget(_tick);
    column->addWidget(_confirm, 0, Qt::AlignLeft);
    return new GlassCard(content, GlassCardOptions{.key = QStringLiteral("pending-review-card")});
}

// Derives the whole display from the snapshot and the page's state, so it can run at any time and
// any number of times. It runs each second while the user types, which is why it does not write to
// the text fields.
void NativePendingOrders::rebuild()
{
    const TradingSnapshot& shot = *_snapshot;
    const bool isReady = ready();
    const bool isUnresolved = unresolved();
    const bool same = sameAccount();
    const QString login = order_entry::tradingLogin(shot);
    const QString server = order_entry::tradingServer(shot);
    const Json& quote = shot.value("quote");

    // Account card.
    _accountTitle->setText(QLatin1Char('#') + login + QStringLiteral(" · ") + server);
    _accountQuote->setText(symbol() + QStringLiteral(" · Bid ") + pendingShown(quote, "bid") + QStringLiteral(" · Ask ")
                           + pendingShown(quote, "ask"));
    _accountChanged->setVisible(!same);
    QString notReady;
    if (!isReady) {
        // The order of the cases matters: without engine support, enabling manual trading would
        // not help, so that is named first. With both in place, what remains is a connection that
        // is not ready, an old quote or a changed account.
        if (!order_entry::pendingControlsOffered(shot)) {
            notReady = QStringLiteral("This account needs the pending-order engine update. Market trading is unchanged.");
        } else if (models::isTrue(shot.value("manual"), "enabled")) {
            notReady = QStringLiteral("Refreshing the broker connection. Existing pending orders remain at the broker.");
        } else {
            notReady = QStringLiteral("Enable manual trading access in Quick Trade first.");
        }
    }
    _notReady->setText(notReady);
    _notReady->setVisible(!notReady.isEmpty());
    setTextColour(_accountChanged, velkTone(this, accent::red));
    setTextColour(_notReady, velkTone(this, accent::orange));
    _unresolvedCard->setVisible(isUnresolved);

    // Order form.
    const bool editing = _editing.has_value();
    _formTitle->setText(editing ? QStringLiteral("Edit order #") + pendingText(models::field(*_editing, "ticket"))
                                : QStringLiteral("New pending order"));
    _typeBox->setVisible(!editing);
    _typeChoice->setEnabled(!_busy);
    // `findData` gives -1 for an unknown code; the first item is shown then instead of an empty
    // box.
    _typeChoice->setCurrentIndex(std::max(0, _typeChoice->findData(_orderType)));
    _sideHint->setText(pendingSideHint(_orderType));
    _newOrderBox->setVisible(!editing);
    _modeChoice->setEnabled(!_busy);
    _modeChoice->setCurrentIndex(std::max(0, _modeChoice->findData(_riskMode)));
    const bool lots = _riskMode == QLatin1String("lots");
    _sizeLabel->setText(lots ? QStringLiteral("Lots") : QStringLiteral("Risk · %"));
    _distanceLabel->setText(lots ? QStringLiteral("Stop distance · broker points · optional")
                                 : QStringLiteral("Stop distance · broker points"));
    _targetBox->setVisible(lots);
    _rewardBox->setVisible(!lots);
    _editBox->setVisible(editing);
    for (QLineEdit* field : {_entry, _size, _distance, _target, _reward, _editStop, _editTarget}) {
        field->setEnabled(!_busy);
    }
    _reviewButton->setText(_busy      ? QStringLiteral("Checking broker…")
                           : editing ? QStringLiteral("Review order changes")
                                     : QStringLiteral("Review pending order"));
    _reviewButton->setEnabled(!_busy && isReady && !isUnresolved);
    _cancelEditing->setVisible(editing);
    _cancelEditing->setEnabled(!_busy);

    // Message.
    _messageCard->setVisible(!_message.isEmpty());

    // Review card.
    _reviewCard->setVisible(!_review.empty());
    // The figures come from the plan in the broker's reply and not from the form, so the user
    // confirms what was actually checked.
    if (!_review.empty()) {
        const Json& input = models::field(_review, "input");
        const Json& plan = models::field(_review, "plan");
        const Json& pending = models::field(input, "pending");
        _reviewTitle->setText(QStringLiteral("Review ") + pendingShown(pending, "operation") + QStringLiteral(" · ")
                              + pendingOrderLabel(pendingText(models::field(input, "side")),
                                                  pendingText(models::field(pending, "type"))));
        _reviewText->setText(QStringLiteral("Account #") + login + QStringLiteral(" · ") + server + QLatin1Char('\n')
                             + pendingShown(input, "symbol") + QStringLiteral(" · ") + pendingShown(plan, "volume")
                             + QStringLiteral(" lots\nEntry ") + pendingShown(plan, "entry")
                             + QStringLiteral(" · SL ") + pendingShown(plan, "stop") + QStringLiteral(" · TP ")
                             + pendingShown(plan, "target") + QStringLiteral("\nGood till cancelled\n")
                             + expiryText());
    }
    {
        // Without the blocker, setting the box would run the `toggled` handler, which calls
        // `rebuild` again from inside this one.
        const QSignalBlocker quiet(_tick);
        _tick->setChecked(_confirmed);
    }
    _tick->setEnabled(!_busy);
    // A review without an expiry gives 0, which lies in the past and keeps the button off. As this
    // is worked out on each tick, the button goes off within about a second of the expiry while
    // the display timer runs.
    const double expiresAt = models::number(_review, "expiresAt").value_or(0.0);
    _confirm->setEnabled(!_busy && _confirmed && !_review.empty()
                         && expiresAt > double(models::VelkTime::nowMillis()) && same && !isUnresolved);

    // Orders.
    const models::JsonList orders = order_entry::tradingPendingOrders(shot);
    _ordersHeading->setText(QStringLiteral("Active pending orders · ") + QString::number(orders.size()));
    // An empty list proves little while the page is not ready, so the text claims that there are
    // no orders only when it is.
    _ordersEmpty->setText(isReady ? QStringLiteral("No pending orders in the latest broker snapshot.")
                                  : QStringLiteral("An updated engine must verify the pending order book."));
    _ordersEmpty->setVisible(orders.empty());
    const Json shown(orders);
    // The cards are made anew only when the list has changed. Doing it on each tick would take the
    // focus and any selected text from them, and could delete a button while its own click is
    // still being handled.
    if (!_shownOrders || !models::sameJson(*_shownOrders, shown)) {
        _shownOrders = shown;
        rebuildOrders();
    }
    // Outside the test above, because the state of the buttons changes with time and with running
    // requests even when the orders stay the same.
    for (const QPointer<QPushButton>& button : std::as_const(_orderButtons)) {
        if (button) {
            button->setEnabled(!_busy && isReady && !isUnresolved);
        }
    }
}

// Throws away the cards and builds one for each entry of `_shownOrders`, which `rebuild` must have
// set before. Orders not marked `velkOwned` get a read-only note and no buttons.
void NativePendingOrders::rebuildOrders()
{
    _orderButtons.clear();
    QLayout* cards = _orderCards->layout();
    while (QLayoutItem* item = cards->takeAt(0)) {
        // `takeAt` hands over the layout item but not the widget in it, so both have to be
        // deleted.
        delete item->widget();
        delete item;
    }
    for (const Json& order : *_shownOrders) {
        const QString ticket = pendingText(models::field(order, "ticket"));
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        QLabel* title = pageText(QStringLiteral("pending-order-title"), int(TextRole::titleSmall));
        title->setText(pendingShown(order, "symbol") + QStringLiteral(" · ")
                       + pendingOrderLabel(pendingText(models::field(order, "side")),
                                           pendingText(models::field(order, "type"))));
        QLabel* text = pageText(QStringLiteral("pending-order-text"), int(TextRole::bodyMedium));
        text->setText(pendingShown(order, "volume") + QStringLiteral(" lots @ ") + pendingShown(order, "price")
                      + QStringLiteral(" · #") + pendingShown(order, "ticket")
                      + QStringLiteral("\nActive at broker · SL ") + pendingShown(order, "stopLoss")
                      + QStringLiteral(" · TP ") + pendingShown(order, "takeProfit"));
        column->addWidget(title);
        column->addWidget(text);
        if (models::isTrue(order, "velkOwned")) {
            auto* actions = new QWidget;
            auto* row = new QHBoxLayout(actions);
            row->setContentsMargins(0, 4, 0, 0);
            row->setSpacing(8);
            auto* edit = new QPushButton(QStringLiteral("Edit order"));
            edit->setObjectName(QStringLiteral("pending-order-edit:") + ticket);
            edit->setAutoDefault(false);
            setButtonKind(edit, ButtonKind::text);
            // The order is captured by value, as the list it comes from may be replaced while the
            // card still stands. `startEditing` gets the order as this card shows it.
            connect(edit, &QPushButton::clicked, this, [this, order] { startEditing(order); });
            auto* cancel = new QPushButton(QStringLiteral("Review cancellation"));
            cancel->setObjectName(QStringLiteral("pending-order-cancel:") + ticket);
            cancel->setAutoDefault(false);
            setButtonKind(cancel, ButtonKind::outlined);
            // Goes through the same review as a new order: the click only prepares the
            // cancellation, and the broker is told to cancel after the confirm step.
            connect(cancel, &QPushButton::clicked, this, [this, order] { prepare(QStringLiteral("cancel"), order); });
            row->addWidget(edit);
            row->addWidget(cancel);
            row->addStretch(1);
            column->addWidget(actions);
            _orderButtons.append(edit);
            _orderButtons.append(cancel);
        } else {
            QLabel* readOnly = pageText(QStringLiteral("pending-order-read-only"), int(TextRole::bodySmall));
            readOnly->setText(QStringLiteral("Read only · managed outside Velk"));
            column->addWidget(readOnly);
        }
        cards->addWidget(new GlassCard(content, GlassCardOptions{.key = QStringLiteral("pending-order:") + ticket}));
    }
    // Continues the tab chain from the constructor: after the confirm button come the edit and
    // cancel buttons, card by card.
    QWidget* previous = _confirm;
    for (const QPointer<QPushButton>& button : std::as_const(_orderButtons)) {
        setTabOrder(previous, button);
        previous = button;
    }
}

// Opens the page and finishes when its route closes, so a caller can await the return. Without a
// context or a navigator it ends at once and opens nothing.
QCoro::Task<void> openPendingOrders(QWidget* context, workspace::VelkStore& store, trading::WorkspaceTrading trading,
                                    QString instrument, Json snapshot)
{
    Navigator* navigator = context ? Navigator::of(context) : nullptr;
    if (!navigator) {
        co_return;
    }
    // `store` is a plain reference and may not outlive the waiting. The page builder therefore
    // goes through this guarded pointer.
    QPointer<workspace::VelkStore> held(&store);
    Route* route = navigator->push(workspacePageRoute(
        context, [held, trading, instrument, snapshot](QWidget* parent) -> QWidget* {
            // The builder has to return a widget in any case, so a store that is gone gives an
            // empty page.
            if (!held) {
                return new QWidget(parent);
            }
            return new NativePendingOrders(*held, trading, instrument, snapshot, parent);
        }));
    QCoro::Task<QVariant> closing = routeResult(route);
    co_await std::move(closing);
}

} // namespace velk::ui

#include "moc_pending_orders.cpp"
