/*
 * Keeps a copy of the account's Tessary payload and draws one switch from it. Reads, pushes and
 * the reply to a pause all change that copy, then check whether an awaited pause is confirmed and
 * rebuild the switch. load() lets one read run at a time, and a single-shot timer is armed again
 * after each read. Requests remember the account, owner and session they were sent for, and a
 * reply is applied only while all three still hold. Coroutines check a guarded pointer after each
 * wait, since the pill can be deleted meanwhile.
 */
#include "workspace/ui/bots/tessary/tessary_power_pill.h"

#include "workspace/core/bots/tessary_state.h"
#include "workspace/core/models/models.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/service/velk_api_error.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/bots/suite/bot_power_switch.h"
#include "workspace/ui/bots/tessary/tessary_events.h"
#include "workspace/ui/bots/tessary/tessary_workspace.h"
#include "workspace/ui/components/overlays/snack_bar.h"
#include "workspace/ui/member/member_failures.h"
#include "workspace/ui/member/native_tools.h"
#include "workspace/ui/shell/original_flow_actions.h"
#include "workspace/ui/shell/workspace_routes.h"
#include "workspace/ui/view/navigator.h"
#include "workspace/ui/view/route_of.h"

#include <QHBoxLayout>

#include <cmath>

namespace velk::ui {

namespace {

// The Tessary page builds the same key, so the pill and the page write to one store resource per
// account.
QString tessaryPillKey(const QString& accountId)
{
    return QStringLiteral("tessary:") + accountId;
}

} // namespace

TessaryPowerPill::TessaryPowerPill(workspace::VelkStore& store, bool displayed, std::function<void()> open,
                                   Options options, QWidget* parent)
    : QWidget(parent), _store(&store), _displayed(displayed), _open(std::move(open)), _options(std::move(options)),
      _lifecycle(_options.lifecycle)
{
    setObjectName(QStringLiteral("tessary-power-pill"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // label() and caption() already work here: they read only members that have their initial
    // values, an empty payload among them.
    _switch = new BotPowerSwitch(false, false, label(), caption(), {}, this);
    layout->addWidget(_switch);
    if (_lifecycle) {
        _foreground = _lifecycle->state() == platform::AppLifecycle::State::resumed;
        const QPointer<TessaryPowerPill> self(this);
        // The events read the clock only; the store hands it out as const.
        _events = new TessaryEvents(
            store, *_lifecycle, const_cast<platform::Clock&>(store.clock()), store.timers(),
            [self] {
                if (self)
                    auto reading = self->load();
            },
            [self](const Json& push) {
                if (!self)
                    return;
                // A push carries only part of the payload, so it is applied to the copy and the
                // combined result goes to the store.
                self->_payload = workspace::applyTessaryPush(self->_payload, push);
                self->acknowledgePause();
                self->rebuild();
                self->_store->updateResource(tessaryPillKey(self->_store->accountId()), self->_payload);
            },
            this);
        connect(_lifecycle.data(), &platform::AppLifecycle::stateChanged, this, &TessaryPowerPill::lifecycleChanged);
    }
    rebuild();
    // The task is not awaited: a QCoro task starts at the call and runs on when its handle goes.
    // The same holds for the other `auto reading` and `auto pressing` locals.
    auto reading = load();
    schedule();
}

TessaryPowerPill::~TessaryPowerPill()
{
    // The events object is a child and would be deleted only after this class's members are gone.
    // Disposing it here ends the stream while the callbacks' targets still exist.
    cancelTimer();
    if (_events)
        _events->dispose();
}

void TessaryPowerPill::setInputs(bool displayed, std::function<void()> open)
{
    _displayed = displayed;
    _open = std::move(open);
    rebuild();
}

std::optional<qint64> TessaryPowerPill::scheduledDelay() const
{
    if (_timer && _timer->isActive())
        return _timerDelay;
    return std::nullopt;
}

// Off and waiting reads "Confirming", while on and merely pending still reads "Stop", so a start
// that awaits confirmation can be paused. caption() and pressable() repeat these conditions and
// must change together with this.
QString TessaryPowerPill::label() const
{
    const bool on = models::isTrue(_payload, "enabled");
    const bool waiting = models::isTrue(_payload, "pending") || _awaitedPause.has_value();
    const QString confirming = QStringLiteral("Confirming");
    if (waiting && !on)
        return confirming;
    if (on)
        return _busy || _awaitedPause ? confirming : QStringLiteral("Stop");
    if (_busy)
        return confirming;
    if (_displayed) {
        const bool configured = !models::object(_payload, "configuration").empty();
        // "Review" needs a saved configuration, a ready Bot, an approved release and unchanged
        // strategy rules. If one is missing, the page has something to set up first.
        const bool reviewable = configured && models::isTrue(_payload, "ready")
                                && models::isTrue(_payload, "releaseApproved")
                                && !models::isTrue(_payload, "strategyChanged");
        return reviewable ? QStringLiteral("Review") : QStringLiteral("Set up");
    }
    return QStringLiteral("Select Bot");
}

QString TessaryPowerPill::caption() const
{
    const bool on = models::isTrue(_payload, "enabled");
    const bool waiting = models::isTrue(_payload, "pending") || _awaitedPause.has_value();
    if (waiting && !on)
        return QStringLiteral("Waiting for this account’s Bot confirmation");
    if (on) {
        const QString name = models::textValue(models::object(_payload, "strategy"), "name", QString());
        return QStringLiteral("Pause new ") + (name.isEmpty() ? QStringLiteral("strategy") : name)
               + QStringLiteral(" entries");
    }
    if (_displayed) {
        const bool configured = !models::object(_payload, "configuration").empty();
        const bool reviewable = configured && models::isTrue(_payload, "ready")
                                && models::isTrue(_payload, "releaseApproved")
                                && !models::isTrue(_payload, "strategyChanged");
        if (reviewable)
            return QStringLiteral("Review Tessary For Life before starting");
        if (configured)
            return QStringLiteral("Open Tessary For Life account setup and connection checks");
        return QStringLiteral("Save a paused Tessary For Life setup for this account");
    }
    return QStringLiteral("Open the displayed Bot to confirm its selection");
}

// With `pending` set, the pill can be pressed while Tessary is on but not while it is off. A pause
// that is still awaited blocks both.
bool TessaryPowerPill::pressable() const
{
    const bool on = models::isTrue(_payload, "enabled");
    const bool waiting = models::isTrue(_payload, "pending") || _awaitedPause.has_value();
    return !_busy && !_awaitedPause && !(waiting && !on) && !_store->preview();
}

void TessaryPowerPill::rebuild()
{
    const bool on = models::isTrue(_payload, "enabled");
    const bool waiting = _busy || models::isTrue(_payload, "pending") || _awaitedPause.has_value();
    std::function<void()> action;
    // An empty action leaves the switch without anything to run, so a pill that is not pressable
    // passes none.
    if (pressable()) {
        const QPointer<TessaryPowerPill> self(this);
        action = [self] {
            if (self)
                auto pressing = self->press();
        };
    }
    _switch->setState(on, waiting, label(), caption(), std::move(action));
}

std::optional<QString> TessaryPowerPill::sessionValue() const
{
    const std::optional<workspace::VelkSession>& session = _store->api().session();
    return session ? std::optional<QString>(session->value()) : std::nullopt;
}

// Compares values captured before a request with those of now. If the user switched account or
// signed in again during the wait, the reply belongs to somebody else and must not reach
// `_payload`.
bool TessaryPowerPill::sameAsker(const QString& accountId, const QString& owner,
                                 const std::optional<QString>& session) const
{
    return _store->accountId() == accountId && _store->owner() == owner && sessionValue() == session;
}

QCoro::Task<void> TessaryPowerPill::press()
{
    const QPointer<TessaryPowerPill> self(this);
    const bool on = models::isTrue(_payload, "enabled");
    if (!on) {
        // While Tessary is off, the surrounding flow actions take over the whole start review when
        // there are any; the rest of this method then does not run.
        if (const OriginalFlowActions* flows = OriginalFlowActions::of(this)) {
            QCoro::Task<void> reviewing = flows->reviewTessaryStart();
            co_await std::move(reviewing);
            co_return;
        }
    }
    // Checked again here because press() is public and the state may have moved on since the
    // switch was last drawn.
    if (_busy || _awaitedPause || (models::isTrue(_payload, "pending") && !on))
        co_return;
    if (on) {
        workspace::VelkStore* store = _store;
        const QString accountId = store->accountId();
        const QString owner = store->owner();
        const std::optional<QString> session = sessionValue();
        // A poll or push can replace `_payload` during the request. The copy keeps the sent login,
        // server and revision equal to those the reply is compared with.
        const Json captured = _payload;
        const double revision = models::number(captured, "revision").value_or(0);
        _busy = true;
        // A pause is expected to show up as the next revision: 7 waits for 8, and a missing or
        // non-finite revision waits for 1.
        _awaitedPause = qint64(std::isfinite(revision) ? std::trunc(revision) : 0) + 1;
        _fastPolls = 0;
        rebuild();
        Json body = Json::object();
        body["action"] = "pause";
        body["login"] = models::field(captured, "login");
        body["server"] = models::field(captured, "server");
        body["revision"] = models::field(captured, "revision");
        std::optional<Json> reply;
        std::exception_ptr failure;
        try {
            QCoro::Task<Json> sending = store->api().post(QStringLiteral("/api/tessary"), std::move(body));
            reply = co_await std::move(sending);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        if (sameAsker(accountId, owner, session)) {
            // A reply for another login or server is turned into a failure, although the request
            // itself went through, so its content is not merged.
            if (reply
                && (models::textValue(*reply, "login", QString()) != models::textValue(captured, "login", QString())
                    || models::textValue(*reply, "server", QString())
                           != models::textValue(captured, "server", QString()))) {
                failure = std::make_exception_ptr(workspace::VelkApiError(
                    QStringLiteral("The Pause result could not be confirmed. Refresh status.")));
                reply.reset();
            }
            if (reply) {
                _payload = workspace::mergeTessaryProgress(_payload, *reply);
                acknowledgePause();
                rebuild();
                store->updateResource(tessaryPillKey(accountId), *reply);
            } else if (failure) {
                try {
                    std::rethrow_exception(failure);
                } catch (const workspace::VelkApiError& error) {
                    // Only a refusal settles the matter: after a 409 the pill stops waiting. After
                    // a 503 or a lost connection the pause may have taken effect, so
                    // `_awaitedPause` stays and the polls go on checking.
                    if (error.status() >= 400 && error.status() <= 499)
                        _awaitedPause.reset();
                } catch (...) {
                }
                VelkSnackBar::show(this,
                                   QStringLiteral("Pause is not confirmed. Refresh status; no automatic retry was "
                                                  "sent. ")
                                       + failureSentence(failure),
                                   VelkSnackBar::showMs, &store->timers());
            }
        }
        // Reached for a changed account too, as the switch would otherwise stay blocked.
        // schedule() then replaces the armed timer, so an awaited pause is checked after 1 s
        // instead of up to 30 s.
        _busy = false;
        rebuild();
        schedule();
        co_return;
    }
    if (_displayed) {
        QCoro::Task<void> opening = openPage();
        co_await std::move(opening);
        co_return;
    }
    if (_open)
        _open();
}

QCoro::Task<void> TessaryPowerPill::openPage()
{
    const QPointer<TessaryPowerPill> self(this);
    Navigator* navigator = Navigator::of(this);
    if (navigator) {
        Route::Builder page = _options.tessaryPage;
        if (!page) {
            // The builder may run after the store is gone, so it holds a guarded pointer and falls
            // back to an empty widget.
            QPointer<workspace::VelkStore> store(_store);
            page = [store](QWidget* parent) -> QWidget* {
                return store ? new TessaryWorkspace(*store, false, true, parent) : new QWidget(parent);
            };
        }
        Route* route = navigator->push(workspacePageRoute(this, std::move(page)));
        // Waits until the page is closed. What was done there can have changed the state, hence
        // the read below.
        QCoro::Task<QVariant> closed = routeResult(route);
        co_await std::move(closed);
    } else {
        QCoro::Task<void> opening = openWorkspace(this, *_store, QStringLiteral("Tessary For Life"),
                                                  QStringLiteral("/app/bots?bot=tessary"));
        co_await std::move(opening);
    }
    if (self) {
        QCoro::Task<void> reading = self->load();
        co_await std::move(reading);
    }
}

// Only clears the awaited revision; the callers rebuild the switch afterwards.
void TessaryPowerPill::acknowledgePause()
{
    if (_awaitedPause && workspace::tessaryPauseConfirmed(_payload, *_awaitedPause, _store->clock()))
        _awaitedPause.reset();
}

QCoro::Task<void> TessaryPowerPill::load()
{
    workspace::VelkStore* store = _store;
    if (store->preview())
        co_return;
    // Calls during a running read are merged: three of them lead to one more read after it, not
    // three.
    if (_loading) {
        _reload = true;
        co_return;
    }
    const QPointer<TessaryPowerPill> self(this);
    _loading = true;
    const QString accountId = store->accountId();
    const QString owner = store->owner();
    const std::optional<QString> session = sessionValue();
    std::optional<Json> fresh;
    try {
        QCoro::Task<Json> reading = store->api().get(QStringLiteral("/api/tessary"));
        fresh = co_await std::move(reading);
    } catch (...) {
        // The pill keeps showing its last payload; the next poll tries again.
    }
    if (!self)
        co_return;
    if (fresh && sameAsker(accountId, owner, session)) {
        _payload = workspace::mergeTessaryProgress(_payload, *fresh);
        acknowledgePause();
        rebuild();
        // The events get the payload as it was read, because that describes the current connection
        // without anything merged in.
        if (_events)
            _events->update(*fresh);
        store->updateResource(tessaryPillKey(accountId), *fresh);
    }
    _loading = false;
    if (_reload) {
        _reload = false;
        QCoro::Task<void> again = load();
        co_await std::move(again);
    }
}

// A pill outside any route, or under another one, counts as not current; its tick skips the read
// but arms the timer again.
bool TessaryPowerPill::onRoute() const
{
    const Route* route = routeOf(this);
    return route && route->isCurrent();
}

void TessaryPowerPill::cancelTimer()
{
    if (_timer) {
        _timer->stop();
        _timer.reset();
    }
}

void TessaryPowerPill::schedule()
{
    cancelTimer();
    if (!_foreground || _store->preview())
        return;
    // The fast reads are counted when the timer is armed, so a tick that skips its read uses up
    // one of the 20 as well.
    _timerDelay = tessaryNextReadDelay(_awaitedPause.has_value(), _fastPolls);
    _timer = _store->timers().createTimer(this);
    _timer->setSingleShot(true);
    const QPointer<TessaryPowerPill> self(this);
    connect(_timer.get(), &platform::Timer::timeout, this, [self] {
        // The pill is a parameter, not a capture: parameters are copied into the coroutine's
        // frame, while captures would go with the closure when schedule() drops the timer.
        auto tick = [](QPointer<TessaryPowerPill> pill) -> QCoro::Task<void> {
            if (pill && pill->onRoute()) {
                QCoro::Task<void> reading = pill->load();
                co_await std::move(reading);
            }
            if (pill)
                pill->schedule();
        };
        auto running = tick(self);
    });
    _timer->start(_timerDelay);
}

// Coming back reads at once instead of waiting for a full delay. In the background only the timer
// stops; the events keep their subscription.
void TessaryPowerPill::lifecycleChanged(platform::AppLifecycle::State state)
{
    _foreground = state == platform::AppLifecycle::State::resumed;
    if (_foreground) {
        auto reading = load();
        schedule();
    } else {
        cancelTimer();
    }
}

} // namespace velk::ui

#include "moc_tessary_power_pill.cpp"
