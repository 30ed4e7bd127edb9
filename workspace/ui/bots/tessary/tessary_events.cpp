/*
 * Turns the execution stream of one account connection into two callbacks, one for the Bot's
 * pushes and one for changed trading activity. update() reduces a payload to a key, and only a
 * different key replaces the subscription. Each subscription carries its key and account
 * generation along, so receive() can drop frames that belong to an earlier connection. dispose()
 * empties the key, which makes late frames mismatch and lets the next update() subscribe afresh.
 */
#include "workspace/ui/bots/tessary/tessary_events.h"

#include "workspace/core/models/models.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/core/trading_quotes/trading_quote_hub.h"
#include "workspace/core/trading_quotes/trading_streams.h"
#include "workspace/core/trading_quotes/workspace_trading.h"

namespace velk::ui {

// Counts up in the caller's own counter, which the caller sets back to 0 when it requests a pause.
// With `fastPolls` at 19 the call returns 1000 and leaves 20; the next one returns 30'000 even if
// the pause is still awaited.
qint64 tessaryNextReadDelay(bool awaitingPause, int& fastPolls)
{
    constexpr int fastReads = 20;
    if (awaitingPause && fastPolls < fastReads) {
        ++fastPolls;
        return 1000;
    }
    return 30'000;
}

namespace {

// A non-empty text, else empty.
QString tessaryEventsText(const Json& value)
{
    return value.is_string() ? models::qText(value.get_ref<const std::string&>()) : QString();
}

// Texts, numbers and flags compare by value; an object or a list never equals
// an earlier one, since the service sends a fresh one only when it changed.
bool tessaryEventsSameActivity(const Json& a, const Json& b)
{
    if (a.is_structured() || b.is_structured()) {
        return false;
    }
    return models::sameJson(a, b);
}

} // namespace

TessaryEvents::TessaryEvents(workspace::VelkStore& store, platform::AppLifecycle& lifecycle, platform::Clock& clock,
                             platform::TimerFactory& timers, ActivityCallback onActivity, PushCallback onPush,
                             QObject* parent)
    : QObject(parent), _store(&store), _lifecycle(lifecycle), _clock(clock), _timers(timers),
      _onActivity(std::move(onActivity)), _onPush(std::move(onPush))
{
}

TessaryEvents::~TessaryEvents()
{
    dispose();
}

void TessaryEvents::update(const Json& payload)
{
    if (!_store || _store->preview() || !models::isTrue(payload, "engineInstalled")) {
        return;
    }
    // The instrument comes from the account's configuration, then the saved strategy, then
    // XAU_USD. Without a configured symbol the instrument loses its underscore, so XAU_USD is
    // watched as XAUUSD.
    const Json& configuration = models::field(payload, "configuration");
    QString instrument = tessaryEventsText(models::field(models::field(configuration, "preferences"), "instrument"));
    if (instrument.isEmpty()) {
        instrument = tessaryEventsText(models::field(models::field(payload, "savedStrategy"), "instrument"));
    }
    if (instrument.isEmpty()) {
        instrument = QStringLiteral("XAU_USD");
    }
    QString symbol = tessaryEventsText(models::field(configuration, "symbol"));
    if (symbol.isEmpty()) {
        symbol = QString(instrument).remove(QLatin1Char('_'));
    }
    const QString login = models::textValue(payload, "login", QString());
    const QString server = models::textValue(payload, "server", QString());
    const QString key = QStringList{_store->accountId(), login, server, instrument, symbol}.join(QLatin1Char('|'));
    if (key == _key) {
        return;
    }

    // The old stream ends before the key moves on. Forgetting the last activity makes the first
    // execution object of the new connection count as a change.
    cancelSubscription();
    _key = key;
    _lastActivity.reset();
    const trading::WorkspaceTrading trading
        = trading::workspaceTrading(_store->api(), _lifecycle, _clock, _timers);
    _subscription = trading::tradingActivity(trading.streams).watch(instrument, login, server, symbol).listen();
    const quint64 generation = _store->accountGeneration();
    connect(_subscription.get(), &trading::QuoteSubscription::frameReceived, this,
            [this, key, generation](const Json& frame) { receive(frame, key, generation); });
}

void TessaryEvents::dispose()
{
    _key.clear();
    cancelSubscription();
}

void TessaryEvents::cancelSubscription()
{
    if (!_subscription) {
        return;
    }
    // The subscription may be delivering the frame that led here: it stops at
    // once and goes once its delivery has unwound.
    _subscription->cancel();
    _subscription.release()->deleteLater();
}

void TessaryEvents::receive(const Json& frame, const QString& key, quint64 accountGeneration)
{
    if (key != _key || !_store || _store->accountGeneration() != accountGeneration
        || !models::isText(models::field(frame, "type"), "execution")) {
        return;
    }
    const Json& execution = models::field(frame, "execution");
    if (!execution.is_object()) {
        return;
    }
    // Either callback may delete this object, so its members are read again only after this
    // pointer was checked.
    const QPointer<TessaryEvents> self(this);
    const Json& push = models::field(execution, "tessary");
    if (push.is_object() && !push.empty() && _onPush) {
        _onPush(push);
        // The owner may have let go of this listener, or moved it on.
        if (!self || key != _key) {
            return;
        }
    }
    const Json& activity = models::field(execution, "activity");
    // A remembered null counts as unseen too. The new value is stored before the callback, because
    // nothing here may be touched after it.
    const bool unseen = !_lastActivity || _lastActivity->is_null();
    if (unseen || !tessaryEventsSameActivity(*_lastActivity, activity)) {
        _lastActivity = activity;
        if (_onActivity) {
            _onActivity();
        }
    }
}

} // namespace velk::ui

#include "moc_tessary_events.cpp"
