/*
 * Shows one power control for a trading bot and keeps it in step with the service. rebuild()
 * derives switch, label and action from the "bots" payload in the store, in one form for accounts
 * with a suite and another for single bot records. A press runs _suitePower() or _send(), which
 * ask for confirmation where needed, check that nothing changed meanwhile, post the command and
 * write the reply back to the store. _poll() and _schedule() form a timer chain that reads the
 * state again, quickly while a command is awaited. After a wait, the coroutines check that the
 * widget still exists before they touch members.
 */
#include "workspace/ui/bots/bot_controls.h"

#include "workspace/core/bots/bot_activation_review.h"
#include "workspace/core/bots/bot_state.h"
#include "workspace/core/models/models.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/service/velk_api_error.h"
#include "workspace/core/store/resource.h"
#include "workspace/core/store/selected_trading_account.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/bots/suite/bot_power_switch.h"
#include "workspace/ui/bots/suite/bot_suite_actions.h"
#include "workspace/ui/bots/tessary/tessary_power_pill.h"
#include "workspace/ui/components/overlays/snack_bar.h"
#include "workspace/ui/member/confirm_action.h"
#include "workspace/ui/member/member_failures.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/page_cover.h"

#include <QBoxLayout>
#include <QPushButton>

#include <cmath>

namespace velk::ui {

Json selectedTradingAccount(workspace::VelkStore& store) { return workspace::selectedTradingAccountRow(store); }

// An unknown id comes back unchanged, so a title is never empty unless the id is.
QString botTitle(const QString& botId)
{
    if (botId == QLatin1String("tessary"))
        return QStringLiteral("Tessary For Life");
    if (botId == QLatin1String("velk-trade-engine"))
        return QStringLiteral("Velk Trade Engine");
    if (botId == QLatin1String("orvane-semi-auto"))
        return QStringLiteral("ORVANE Semi Auto");
    if (botId == QLatin1String("orvane-quick-scalp"))
        return QStringLiteral("ORVANE Quick Scalp");
    return botId;
}

namespace {

const QString pillQuickScalp = QStringLiteral("orvane-quick-scalp");
const QString pillSemiAuto = QStringLiteral("orvane-semi-auto");
const QString pillTessary = QStringLiteral("tessary");
// Pace of the polling: while an outcome is awaited, up to 30 polls run one second apart, then the
// chain falls back to one in 15 seconds.
constexpr int pillFastPolls = 30;
constexpr qint64 pillFastMs = 1000;
constexpr qint64 pillSlowMs = 15'000;

// A missing text reads as empty, which lets the callers test for absence with isEmpty().
QString pillText(const Json& value, std::string_view key)
{
    return models::textValue(value, key, QString());
}

// Drops the fraction, so 3.9 becomes 3. A missing or non-finite number becomes 0, which the
// callers treat as no usable revision, so 0 must not be taken for a real one.
qint64 pillWhole(const Json& value, std::string_view key)
{
    const std::optional<double> number = models::number(value, key);
    return number && std::isfinite(*number) ? qint64(std::trunc(*number)) : 0;
}

// A command counts as in flight until its status moves on from these two values.
bool pillInFlight(const Json& command)
{
    const QString status = pillText(command, "status");
    return status == QLatin1String("requested") || status == QLatin1String("delivered");
}

// A copy of the payload whose record `id` carries `remote`.
Json pillWithRemote(Json payload, const QString& id, const Json& remote)
{
    // Works on its own copy, since the payload is taken by value. If there is no "licenses" array
    // or no record with the id, the copy comes back unchanged.
    if (payload.is_object() && payload.contains("licenses") && payload["licenses"].is_array()) {
        for (Json& record : payload["licenses"]) {
            if (record.is_object() && pillText(record, "id") == id)
                record["remote"] = remote;
        }
    }
    return payload;
}

} // namespace

// The store is kept as a plain pointer and has to outlive the pill. The lifecycle object is
// optional; without one, _foreground keeps its initial value and no resume or pause is noticed.
BotPowerPill::BotPowerPill(workspace::VelkStore& store, Options options, QWidget* parent)
    : QWidget(parent), _store(&store), _options(std::move(options)), _lifecycle(_options.lifecycle)
{
    setObjectName(QStringLiteral("bot-power-pill"));
    _layout = new QBoxLayout(QBoxLayout::LeftToRight, this);
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(8);
    if (_lifecycle) {
        // The current state is read here because the signal tells only of later changes.
        _foreground = _lifecycle->state() == platform::AppLifecycle::State::resumed;
        connect(_lifecycle.data(), &platform::AppLifecycle::stateChanged, this, &BotPowerPill::lifecycleChanged);
    }
    connect(&store, &workspace::VelkStore::changed, this, &BotPowerPill::rebuild);
    rebuild();
    // Only arms the timer; the first read happens when it fires, not during construction.
    _schedule();
}

BotPowerPill::~BotPowerPill() { cancelTimer(); }

// Gives an empty object if the store holds no "bots" resource or it has no data yet, so the
// searches below simply find nothing.
Json BotPowerPill::payload() const
{
    if (!_store->holdsResource(QStringLiteral("bots")))
        return Json::object();
    const std::shared_ptr<workspace::Resource> resource = _store->resource(QStringLiteral("bots"));
    return resource->data ? models::object(*resource->data) : Json::object();
}

// Finds the suite by the store's account id. Whether this returns a value decides which half of
// rebuild() applies.
std::optional<Json> BotPowerPill::suite() const
{
    const QString accountId = _store->accountId();
    for (const Json& suite : models::objects(payload(), "suites")) {
        if (pillText(suite, "accountId") == accountId)
            return suite;
    }
    return std::nullopt;
}

// The single bot record this pill acts on. With a fixed botRecord in the options, the store's
// current version of it is preferred, and the given one serves until the store has it. Otherwise
// the selected account and the selected bot must both match.
std::optional<Json> BotPowerPill::row() const
{
    const models::JsonList records = models::objects(payload(), "licenses");
    if (_options.botRecord) {
        const QString id = pillText(*_options.botRecord, "id");
        for (const Json& record : records) {
            if (pillText(record, "id") == id)
                return record;
        }
        return *_options.botRecord;
    }
    const QString accountId = pillText(selectedTradingAccount(*_store), "id");
    // Without this check, records that lack an accountId would match an empty selection.
    if (accountId.isEmpty())
        return std::nullopt;
    const QString botId = _store->selectedBot();
    for (const Json& record : records) {
        if (pillText(record, "accountId") == accountId && pillText(record, "botId") == botId)
            return record;
    }
    return std::nullopt;
}

// The bot this pill is shown for. It can differ from the product that the suite has selected, and
// starting and resuming are allowed only when the two agree.
QString BotPowerPill::displayedProduct() const
{
    return _options.botRecord ? models::textValue(*_options.botRecord, "botId") : _store->selectedBot();
}

// The record of the product that the suite has selected, on the store's account. Its draft
// supplies the revision and the settings for suite commands.
std::optional<Json> BotPowerPill::profile() const
{
    const std::optional<Json> current = suite();
    if (!current)
        return std::nullopt;
    const QString accountId = _store->accountId();
    const QString product = pillText(*current, "selected");
    for (const Json& record : models::objects(payload(), "licenses")) {
        if (pillText(record, "accountId") == accountId && pillText(record, "botId") == product)
            return record;
    }
    return std::nullopt;
}

std::optional<qint64> BotPowerPill::scheduledDelay() const
{
    // An inactive timer counts as no schedule, even if the object still exists.
    if (_timer && _timer->isActive())
        return _timerDelay;
    return std::nullopt;
}

void BotPowerPill::cancelTimer()
{
    if (_timer) {
        _timer->stop();
        _timer.reset();
    }
}

void BotPowerPill::lifecycleChanged(platform::AppLifecycle::State state)
{
    _foreground = state == platform::AppLifecycle::State::resumed;
    // On resume the timer is armed first and a read starts at once, so the display need not wait
    // for the timer. A poll that completes arms the timer again through _schedule().
    if (_foreground) {
        _schedule();
        // The task is dropped on purpose: a QCoro coroutine starts when called and runs on after
        // its Task object is destroyed.
        auto polling = _poll();
    } else {
        cancelTimer();
    }
}

// Arms the single next poll. The old timer is cancelled first, so there is never more than one,
// however many callers ask for it.
void BotPowerPill::_schedule()
{
    cancelTimer();
    // No timer runs in the background or in preview; lifecycleChanged() starts the chain again on
    // resume.
    if (!_foreground || _store->preview())
        return;
    const std::optional<Json> current = suite();
    // Fast needs both a reason and polls left. With a pending suite, a count of 29 gives 1000 ms
    // and a count of 30 gives 15000 ms. A sent command sets the count back to 0.
    const bool fast = _pollCount < pillFastPolls
                      && (_awaited || (current && models::isTrue(*current, "pending")));
    _timerDelay = fast ? pillFastMs : pillSlowMs;
    _timer = _store->timers().createTimer(this);
    _timer->setSingleShot(true);
    connect(_timer.get(), &platform::Timer::timeout, this, [this] { auto polling = _poll(); });
    _timer->start(_timerDelay);
}

// One read of the current state, from the suite if it has an engine id and otherwise from the
// single record. The reply goes into the store and the next poll is scheduled.
QCoro::Task<void> BotPowerPill::_poll()
{
    // Held in a local because the pill may be gone after a wait, while the store is still used
    // then.
    workspace::VelkStore* store = _store;
    if (!_foreground || store->preview())
        co_return;
    const std::optional<Json> current = suite();
    const bool suiteMode = current && !pillText(*current, "engineId").isEmpty();
    const std::optional<Json> record = row();
    const QString identity = suiteMode ? pillText(*current, "engineId") : record ? pillText(*record, "id") : QString();
    // With nothing to ask about, or with the page covered, the round is skipped without counting
    // as a poll, so fast polls are not used up unseen.
    if (identity.isEmpty() || pageCovered(this)) {
        _schedule();
        co_return;
    }
    ++_pollCount;
    const QString accountId = store->accountId();
    const QPointer<BotPowerPill> self(this);
    std::optional<Json> reply;
    // The status is carried out of the handler because the language does not allow co_await inside
    // a catch block, and a 401 needs one.
    std::optional<int> serviceFailure;
    try {
        QCoro::Task<Json> reading =
            store->api().get(suiteMode ? QStringLiteral("/api/bots/suite") : QStringLiteral("/api/bots/remote"),
                             {{QStringLiteral("id"), identity}});
        reply = co_await std::move(reading);
    } catch (const workspace::VelkApiError& error) {
        serviceFailure = error.status();
    } catch (...) {
        // Another failure ends the chain; the next resume or command starts it.
        co_return;
    }
    if (!self)
        co_return;
    if (serviceFailure) {
        // A 401 means the session is no longer accepted, so it is cleared. For this and other
        // service errors the chain goes on if the pill still exists.
        if (*serviceFailure == 401) {
            QCoro::Task<void> clearing = store->clearSession();
            co_await std::move(clearing);
        }
        if (self)
            _schedule();
        co_return;
    }
    // Suite and record are read afresh, because the user may have switched bot or account during
    // the wait. A reply for another identity or account must not be stored under the current one.
    const std::optional<Json> now = suite();
    const std::optional<Json> nowRecord = row();
    const QString again = suiteMode ? (now ? pillText(*now, "engineId") : QString())
                                    : (nowRecord ? pillText(*nowRecord, "id") : QString());
    if (again != identity || store->accountId() != accountId)
        co_return;
    if (suiteMode) {
        _saveSuite(*reply);
        // Once the engine has nothing pending, the awaited mark goes and polling slows down.
        if (!models::isTrue(*reply, "pending"))
            _awaited.reset();
    } else {
        // The reply holds only the "remote" part of the record, so just that part is replaced in a
        // copy of the payload.
        if (store->holdsResource(QStringLiteral("bots")) && store->resource(QStringLiteral("bots"))->data)
            store->updateResource(QStringLiteral("bots"), pillWithRemote(payload(), identity, *reply));
        // The awaited mark stays while the command is still requested or delivered, which keeps
        // the polling fast.
        if (!pillInFlight(models::object(*reply, "command")))
            _awaited.reset();
    }
    _schedule();
}

// Replaces the whole suite that has the reply's engine id. A reply whose engine is not in the
// payload is not added, though the copy is still written back.
void BotPowerPill::_saveSuite(const Json& reply)
{
    if (!_store->holdsResource(QStringLiteral("bots")) || !_store->resource(QStringLiteral("bots"))->data)
        return;
    Json copy = payload();
    const QString engineId = pillText(reply, "engineId");
    if (copy.contains("suites") && copy["suites"].is_array()) {
        for (Json& suite : copy["suites"]) {
            if (suite.is_object() && pillText(suite, "engineId") == engineId)
                suite = reply;
        }
    }
    _store->updateResource(QStringLiteral("bots"), std::move(copy));
}

void BotPowerPill::snack(const QString& text, int ms)
{
    VelkSnackBar::show(this, text, ms, &_store->timers());
}

// Starts or stops a single bot record. A start asks for confirmation first and checks the record
// again afterwards; a stop is posted at once. The action is taken by value because it has to last
// across the waits.
QCoro::Task<void> BotPowerPill::_send(QString action)
{
    workspace::VelkStore* store = _store;
    const std::optional<Json> record = row();
    if (!record || _busy || store->preview())
        co_return;
    const QPointer<BotPowerPill> self(this);
    // Taken before the first wait, as the measure for the checks after it: record, owner, account
    // and draft revision must still be these.
    const QString recordId = pillText(*record, "id");
    const QString owner = store->owner();
    const QString accountId = store->accountId();
    const Json draft = models::object(*record, "draft");
    const qint64 revision = pillWhole(draft, "revision");
    const QString botId = models::textValue(*record, "botId");
    const QString title = botTitle(botId);
    if (action == QLatin1String("start")) {
        const Json account = selectedTradingAccount(*store);
        QStringList paragraphs;
        // Names what is about to start, for example "#1234 · Server · EURUSD H1 · settings 7".
        paragraphs << QLatin1Char('#') + models::textValue(account, "login") + QStringLiteral(" · ")
                          + models::textValue(account, "server") + QStringLiteral(" · ")
                          + models::textValue(draft, "symbol") + QLatin1Char(' ')
                          + models::textValue(draft, "timeframe") + QStringLiteral(" · settings ")
                          + QString::number(revision);
        const QStringList risk = workspace::botActivationReview(botId, models::object(draft, "settings"));
        if (!risk.isEmpty())
            paragraphs << risk.join(QStringLiteral("\n\n"));
        paragraphs << QStringLiteral("Confirm only when this account has no open positions or pending orders and "
                                     "these saved risk settings are correct. Automatic management begins only after "
                                     "the Bot confirms.");
        QCoro::Task<bool> asking = confirmAction(this, QStringLiteral("Start ") + title + QLatin1Char('?'),
                                                 paragraphs.join(QStringLiteral("\n\n")), QStringLiteral("Start bot"));
        const bool confirmed = co_await std::move(asking);
        if (!confirmed || !self)
            co_return;
        // The dialog may have been open for a while, so the record is looked up again. If it is
        // now another record, owner or account, the answer no longer applies and nothing is sent.
        const std::optional<Json> now = row();
        if (!now || pillText(*now, "id") != recordId || store->owner() != owner || store->accountId() != accountId)
            co_return;
        const std::optional<double> nowRevision = models::number(models::object(*now, "draft"), "revision");
        // The user agreed to one revision of the settings. If revision 7 was shown and the draft
        // is now at 8, nothing is sent and the user is told to look again.
        if (!nowRevision || qint64(std::trunc(*nowRevision)) != revision) {
            snack(QStringLiteral("Settings changed. Review the current risk settings before starting."), 4000);
            co_return;
        }
    }
    // Set before rebuild(), which then shows "Sending" and gives the switch no action, so a second
    // press cannot send the command twice.
    _busy = true;
    rebuild();
    Json body = Json::object();
    body["id"] = recordId.toStdString();
    body["revision"] = revision;
    body["action"] = action.toStdString();
    body["confirm"] = true;
    // A new id for each send, unlike _suitePower(), which keeps its id for a repeated press.
    body["requestId"] = workspace::commandId().toStdString();
    std::optional<Json> reply;
    QString failure;
    try {
        QCoro::Task<Json> sending = store->api().post(QStringLiteral("/api/bots/remote"), std::move(body));
        reply = co_await std::move(sending);
    } catch (...) {
        failure = failureSentence(std::current_exception());
    }
    if (!self)
        co_return;
    if (reply) {
        const std::optional<Json> now = row();
        // The reply is stored only if the same record, owner and account are still current;
        // otherwise it is dropped without a message.
        if (store->owner() == owner && store->accountId() == accountId && now && pillText(*now, "id") == recordId) {
            store->updateResource(QStringLiteral("bots"), pillWithRemote(payload(), recordId, *reply));
            // An awaited record and a count of 0 put the next polls one second apart. The count
            // has to be reset before _schedule(), which reads it to choose the delay.
            _awaited = recordId;
            _pollCount = 0;
            _schedule();
            snack((action == QLatin1String("stop") ? QStringLiteral("Stopping ") : QStringLiteral("Starting ")) + title
                  + QStringLiteral(" · waiting for Bot confirmation."));
        }
    } else {
        // Followed quickly, as after a sent command: the outcome may be unknown.
        _awaited = recordId;
        _pollCount = 0;
        _schedule();
        snack(failure);
    }
    // Reached on success and on failure alike, so the control becomes usable again either way.
    _busy = false;
    rebuild();
}

// Sends start, stop or resume to the suite's engine. The conditions that rebuild() used to offer
// the action are partly tested again here, because the state can change between the drawing of the
// button and the answer to the dialog.
QCoro::Task<void> BotPowerPill::_suitePower(QString action)
{
    workspace::VelkStore* store = _store;
    const std::optional<Json> current = suite();
    if (!current || _busy || store->preview())
        co_return;
    if (_options.stoppingOnly && action != QLatin1String("stop"))
        co_return;
    const QPointer<BotPowerPill> self(this);
    const QString accountId = store->accountId();
    const QString owner = store->owner();
    const QString product = pillText(*current, "selected");
    // Starting and resuming concern only the bot on display. A stop is let through for whichever
    // product the suite has selected.
    if (action != QLatin1String("stop") && displayedProduct() != product)
        co_return;
    const std::optional<Json> record = profile();
    if (!record)
        co_return;
    const Json draft = models::object(*record, "draft");
    const qint64 draftRevision = pillWhole(draft, "revision");
    // A missing revision reads as 0, so this turns away a record without a saved draft.
    if (draftRevision < 1)
        co_return;
    const QString profileId = pillText(*record, "id");
    const Json account = selectedTradingAccount(*store);
    const QString login = models::textValue(account, "login");
    const QString server = models::textValue(account, "server");

    if (action == QLatin1String("stop")) {
        std::optional<SuiteStopChoice> choice;
        // A stop that already needs attention is continued as closeAll, without asking again
        // whether trades should be kept.
        if (models::isText(models::field(models::object(*current, "stop"), "status"), "needs_attention")) {
            choice = SuiteStopChoice::closeAll;
        } else {
            QCoro::Task<std::optional<SuiteStopChoice>> choosing =
                chooseSuiteStop(this, login, product, server, models::object(draft, "settings"));
            choice = co_await std::move(choosing);
        }
        // An empty choice means the dialog was left without an answer, so nothing is sent.
        if (!choice || !self || store->owner() != owner || store->accountId() != accountId)
            co_return;
        _busy = true;
        rebuild();
        try {
            std::optional<Json> result;
            if (*choice == SuiteStopChoice::keepTrades) {
                QCoro::Task<Json> sending = sendSuiteStopKeepingTrades(*store, *current, *record);
                result = co_await std::move(sending);
            } else {
                QCoro::Task<std::optional<Json>> closing =
                    confirmSuiteStop(this, *store, *current, *record, [self](const Json& review) {
                        if (self)
                            self->_saveSuite(review);
                    });
                result = co_await std::move(closing);
            }
            // An empty result changes nothing in the store. A result that arrives after a change
            // of owner or account is not stored either.
            if (self && result && store->owner() == owner && store->accountId() == accountId) {
                _saveSuite(*result);
                _awaited = pillText(*current, "engineId");
                _pollCount = 0;
                _schedule();
            }
        } catch (...) {
            if (self)
                snack(failureSentence(std::current_exception()));
        }
        if (self) {
            _busy = false;
            rebuild();
        }
        co_return;
    }

    const bool resume = action == QLatin1String("resume");
    // A resume may go on with a revision that the engine has already applied, even if the saved
    // draft is newer. This is empty for a start and when no such revision exists.
    const std::optional<qint64> applied =
        resume ? workspace::suiteAppliedResume(*current, product, profileId) : std::nullopt;
    // Resuming needs the "protect" mode plus either an applied revision to go on with or a
    // confirmation of the current draft's settings.
    if (resume
        && (!models::isText(models::field(*current, "mode"), "protect")
            || (!applied
                && !workspace::suiteSettingsConfirmed(*current, product, profileId, Json(draftRevision)))))
        co_return;
    const QString engineId = pillText(*current, "engineId");
    const QString generation = models::textValue(*current, "generation");
    // The first flag tells the dialog that an older revision will run: true for applied 4 with
    // draft 6, false when both are 6 or nothing is applied.
    QCoro::Task<bool> review = confirmSuiteStart(this, applied && *applied < draftRevision, draft, login, product,
                                                 resume, server, *current);
    const bool confirmed = co_await std::move(review);
    if (!confirmed || !self || store->owner() != owner || store->accountId() != accountId
        || displayedProduct() != product)
        co_return;
    // After the dialog the suite must still have the same product, engine and generation, or the
    // confirmation was given for something else.
    const std::optional<Json> now = suite();
    if (!now || pillText(*now, "selected") != product || pillText(*now, "engineId") != engineId
        || models::textValue(*now, "generation") != generation)
        co_return;
    // Without an applied revision the draft itself will run, so the engine's last command has to
    // carry exactly that revision.
    if (!applied && pillWhole(models::object(*now, "command"), "revision") != draftRevision)
        co_return;
    if (resume) {
        const bool stillSame = applied ? workspace::suiteAppliedResume(*now, product, profileId) == applied
                                       : workspace::suiteSettingsConfirmed(*now, product, profileId, Json(draftRevision));
        if (!models::isText(models::field(*now, "mode"), "protect") || !stillSame)
            co_return;
    }
    // Also without an applied revision, the saved draft must still be the one shown in the dialog.
    // With one, a newer draft does not matter, since it is not what gets sent.
    if (!applied) {
        bool same = false;
        for (const Json& candidate : models::objects(payload(), "licenses")) {
            if (pillText(candidate, "id") == profileId)
                same = pillWhole(models::object(candidate, "draft"), "revision") == draftRevision;
        }
        if (!same)
            co_return;
    }
    // With applied 4 and draft 6 a resume sends 4; with nothing applied it sends 6.
    const qint64 sendRevision = applied.value_or(draftRevision);
    // Sums up what the command means. The same key on a later press reuses the request id, so a
    // retry after an unclear failure repeats the same request; a change in any part makes a new
    // one.
    const QString key = QStringList{accountId,
                                    engineId,
                                    generation,
                                    product,
                                    QString::number(draftRevision),
                                    QString::number(sendRevision),
                                    action}
                            .join(QLatin1Char('|'));
    if (_requestKey != key || !_requestId) {
        _requestKey = key;
        _requestId = workspace::commandId();
    }
    _busy = true;
    rebuild();
    Json body = Json::object();
    body["id"] = models::field(*now, "engineId");
    body["profileId"] = profileId.toStdString();
    body["product"] = product.toStdString();
    body["revision"] = sendRevision;
    body["action"] = action.toStdString();
    body["requestId"] = _requestId->toStdString();
    body["confirm"] = true;
    // Only a start states that the account is flat; a resume may have positions open.
    body["flatConfirmed"] = action == QLatin1String("start");
    std::optional<Json> reply;
    QString failure;
    try {
        QCoro::Task<Json> sending = store->api().post(QStringLiteral("/api/bots/suite"), std::move(body));
        reply = co_await std::move(sending);
    } catch (...) {
        failure = failureSentence(std::current_exception());
    }
    if (!self)
        co_return;
    if (reply && store->owner() == owner && store->accountId() == accountId) {
        _saveSuite(*reply);
        // The command got its reply, so key and id are dropped and a later press with the same
        // values counts as a new command.
        _requestKey.reset();
        _requestId.reset();
        _awaited = engineId;
        _pollCount = 0;
        _schedule();
    } else if (!reply && store->accountId() == accountId) {
        // The key and identity stay: the member's own retry sends the same one.
        snack(failure);
    }
    _busy = false;
    rebuild();
}

// Creates the switch on first use and afterwards only updates it, so one widget serves all states.
void BotPowerPill::setSwitch(bool on, bool busy, const QString& label, const QString& caption,
                             std::function<void()> action)
{
    if (!_switch) {
        _switch = new BotPowerSwitch(on, busy, label, caption, std::move(action), this);
        _layout->addWidget(_switch, 0, Qt::AlignVCenter);
    } else {
        _switch->setState(on, busy, label, caption, std::move(action));
    }
    _switch->show();
}

// Shows the tessary control in place of switch and resume button. It is bound to one account:
// after a change of account the old one is discarded and a new one made, otherwise only its inputs
// are updated.
void BotPowerPill::showTessary(bool displayed, std::function<void()> open)
{
    if (_switch)
        _switch->hide();
    if (_resume)
        _resume->hide();
    const QString accountId = _store->accountId();
    if (_tessary && _tessaryAccount != accountId) {
        _tessary->hide();
        // deleteLater() leaves the destruction to the event loop; the pointer is cleared now so
        // that the block below builds a new control.
        _tessary->deleteLater();
        _tessary = nullptr;
    }
    if (!_tessary) {
        _tessaryAccount = accountId;
        _tessary = new TessaryPowerPill(*_store, displayed, std::move(open),
                                        {.lifecycle = _options.lifecycle, .tessaryPage = _options.tessaryPage}, this);
        _layout->addWidget(_tessary, 0, Qt::AlignVCenter);
    } else {
        _tessary->setInputs(displayed, std::move(open));
    }
    _tessary->show();
}

// Derives the whole control from the store. With a suite, its selected product decides; without
// one, either the tessary control or the switch for a single record is shown. It runs on store
// changes and around commands, so it must give the same result when nothing has changed.
void BotPowerPill::rebuild()
{
    const std::optional<Json> current = suite();
    const bool preview = _store->preview();
    const QPointer<BotPowerPill> self(this);
    // Makes a click handler for a suite action. The guarded pointer covers a click that arrives
    // after the pill is gone.
    const auto suiteAction = [self](QString action) -> std::function<void()> {
        return [self, action] {
            if (self)
                auto sending = self->_suitePower(action);
        };
    };
    bool resumeShown = false;
    bool tessary = false;
    if (current) {
        const QString product = pillText(*current, "selected");
        const bool pending = models::isTrue(*current, "pending");
        const bool attention = models::isText(models::field(models::object(*current, "stop"), "status"), "needs_attention");
        const QString mode = pillText(*current, "mode");
        const QString displayed = displayedProduct();
        if (product == pillTessary) {
            tessary = true;
            // The flag tells the tessary control whether its own bot is the one on display or
            // another page is open.
            showTessary(displayed == pillTessary, _options.open);
        } else if (displayed != product && mode == QLatin1String("paused") && !attention) {
            std::function<void()> action;
            // The suite is paused on another product, so the switch starts nothing here; it opens
            // the page where the displayed bot can be selected.
            if (!_busy && !pending && !preview)
                action = _options.open;
            setSwitch(false, _busy || pending, pending ? QStringLiteral("Confirming") : QStringLiteral("Select Bot"),
                      QStringLiteral("Open ") + botTitle(displayed) + QStringLiteral(" to confirm its selection"),
                      std::move(action));
        } else {
            // False here leaves products that this pill does not start or stop itself; their
            // switch only opens their page.
            const bool orvane = product == pillQuickScalp || product == pillSemiAuto;
            const std::optional<SuiteStopProgress> progress = suiteStopProgress(*current, _store->clock());
            const std::optional<Json> record = profile();
            const QString profileId = record ? pillText(*record, "id") : QString();
            const qint64 draftRevision = record ? pillWhole(models::object(*record, "draft"), "revision") : 0;
            const Json command = models::object(*current, "command");
            // Stopping is offered while the engine is not paused or a stop needs attention. A
            // pending command blocks it unless a settings update is part of it: "active" and
            // pending with an empty settingsUpdate shows "Confirming", with one it shows "Stop".
            const bool canStop = orvane && (mode != QLatin1String("paused") || attention)
                                 && !(pending && models::object(*current, "settingsUpdate").empty());
            // Starting needs a paused, ready engine whose last command was applied at the draft's
            // revision. The last condition is needed because a missing revision reads as 0 and
            // would equal a draft that has none either.
            const bool canStart = !_options.stoppingOnly && orvane && displayed == product && !attention
                                  && mode == QLatin1String("paused") && !pending && models::isTrue(*current, "ready")
                                  && models::isText(models::field(command, "status"), "applied")
                                  && record && pillWhole(command, "revision") == draftRevision
                                  && models::number(command, "revision").has_value();
            // Offered next to the switch, since in "protect" mode both stopping and resuming make
            // sense. The settings condition is the one that _suitePower() tests again.
            const bool canResume =
                !_options.stoppingOnly && orvane && displayed == product && !attention && !pending
                && mode == QLatin1String("protect") && models::isTrue(*current, "ready")
                && models::isTrue(*current, "healthy")
                && (workspace::suiteSettingsConfirmed(*current, product, profileId, Json(draftRevision))
                    || workspace::suiteAppliedResume(*current, product, profileId).has_value());
            // The first match wins: a running send hides everything else, and a possible stop goes
            // before a pending confirmation.
            QString label;
            if (_busy)
                label = QStringLiteral("Sending");
            else if (progress && progress->awaited)
                label = QStringLiteral("Stopping…");
            else if (canStop)
                label = attention ? QStringLiteral("Finish Stop") : progress ? QStringLiteral("Stop again")
                                                                             : QStringLiteral("Stop");
            else if (canStart)
                label = QStringLiteral("Start");
            else if (pending)
                label = QStringLiteral("Confirming");
            else if (orvane)
                label = QStringLiteral("Paused");
            else
                label = QStringLiteral("Trade");
            QString caption;
            if (orvane) {
                const std::optional<QString> progressText = suiteStopProgressText(*current, _store->clock());
                caption = progressText ? *progressText
                                       : (canStop ? QStringLiteral("Stop ") : QStringLiteral("Start "))
                                             + botTitle(product);
            } else {
                caption = QStringLiteral("Open Velk Trade Engine");
            }
            std::function<void()> action;
            // While sending or in preview the action stays empty, whatever the label says.
            if (!_busy && !preview) {
                if (canStop)
                    action = suiteAction(QStringLiteral("stop"));
                else if (canStart)
                    action = suiteAction(QStringLiteral("start"));
                else if (!orvane && !_options.stoppingOnly)
                    action = _options.open;
            }
            // A pending suite that can still be stopped is not passed as busy.
            setSwitch(mode == QLatin1String("active"), _busy || (pending && !canStop), label, caption,
                      std::move(action));
            if (canResume) {
                resumeShown = true;
                // Made on first need and then only shown or hidden. Index 0 puts it before the
                // switch, in reading order as well as when arrange() stacks the two.
                if (!_resume) {
                    _resume = new QPushButton(QStringLiteral("Resume entries"), this);
                    _resume->setObjectName(QStringLiteral("bot-power-resume"));
                    setButtonKind(_resume, ButtonKind::outlined);
                    connect(_resume, &QPushButton::clicked, this, [self] {
                        if (self)
                            auto sending = self->_suitePower(QStringLiteral("resume"));
                    });
                    _layout->insertWidget(0, _resume, 0, Qt::AlignVCenter);
                }
                _resume->setEnabled(!_busy && !preview);
                _resume->show();
            }
        }
    } else if (!_options.botRecord && _store->selectedBot() == pillTessary) {
        tessary = true;
        // There is no suite and so no other product to open, hence the empty callback.
        showTessary(true, {});
    } else {
        const std::optional<Json> record = row();
        // Without a record an empty object stands in, so the readings below give empty texts and
        // needsSetUp becomes true.
        const Json row = record.value_or(Json::object());
        const Json remote = models::object(row, "remote");
        const Json command = models::object(remote, "command");
        const workspace::BotPower power = workspace::botPower(row, _store->clock());
        const QString phase = pillText(models::object(row, "installation"), "phase");
        const bool installing = phase == QLatin1String("queued") || phase == QLatin1String("installing")
                                || phase == QLatin1String("removing");
        const bool inFlight = pillInFlight(command);
        const bool tradeEngine = pillText(row, "botId") == QLatin1String("velk-trade-engine");
        // Set-up is needed without a record, or when the bot is neither on nor startable because
        // it is unpaired, disabled or removed. A bot that is on is never sent to set-up, so it can
        // still be stopped.
        const bool needsSetUp = !record
                                || (!power.canStart && !power.on
                                    && (!models::isTrue(remote, "paired") || models::isTrue(remote, "disabled")
                                        || phase == QLatin1String("removed")));
        // The first match wins. Installation and commands in flight go before the trade engine's
        // fixed "Trade", which in turn hides "Set up", "Stop" and "Start".
        QString label;
        if (_busy)
            label = QStringLiteral("Sending");
        else if (installing)
            label = phase == QLatin1String("queued")       ? QStringLiteral("Queued")
                    : phase == QLatin1String("installing") ? QStringLiteral("Installing")
                                                           : QStringLiteral("Removing");
        else if (inFlight)
            label = models::isText(models::field(command, "mode"), "paused") ? QStringLiteral("Stopping")
                                                                              : QStringLiteral("Starting");
        else if (tradeEngine)
            label = QStringLiteral("Trade");
        else if (needsSetUp)
            label = QStringLiteral("Set up");
        else if (power.on)
            label = QStringLiteral("Stop");
        else if (_options.stoppingOnly)
            label = QStringLiteral("Paused");
        else
            label = QStringLiteral("Start");
        bool enabled = false;
        // With stoppingOnly a bot that is not on gets no action at all, not even for its set-up.
        if (!_busy && !installing && !inFlight && !preview && !(_options.stoppingOnly && !power.on))
            enabled = needsSetUp || tradeEngine || power.on || power.canStart;
        // While a command is in flight the switch shows the mode asked for, so it moves at once: a
        // requested "active" shows on before the bot confirms it.
        const bool on = inFlight ? models::isText(models::field(command, "mode"), "active")
                                 : workspace::botDisplayStatus(row, _store->clock()) == QLatin1String("Running");
        const QString caption = installing ? QStringLiteral("Waiting for this account’s setup confirmation")
                                : needsSetUp ? QStringLiteral("Choose and install a Bot")
                                : inFlight   ? QStringLiteral("Waiting for this account’s Bot confirmation")
                                : power.on   ? QStringLiteral("Stop the selected Bot")
                                             : QStringLiteral("Start the selected Bot");
        std::function<void()> action;
        if (enabled) {
            // Set-up and the trade engine lead to a page; only the other bots are switched
            // directly from here.
            if (needsSetUp || tradeEngine) {
                action = _options.open;
            } else {
                const QString verb = power.on ? QStringLiteral("stop") : QStringLiteral("start");
                action = [self, verb] {
                    if (self)
                        auto sending = self->_send(verb);
                };
            }
        }
        setSwitch(on, _busy || inFlight || installing, label, caption, std::move(action));
    }
    // Outside the tessary cases the control is discarded, not hidden like the switch, and
    // showTessary() makes a new one when it is needed again.
    if (!tessary && _tessary) {
        _tessary->hide();
        _tessary->deleteLater();
        _tessary = nullptr;
    }
    if (!resumeShown && _resume)
        _resume->hide();
    // Last, because it depends on which of the two widgets is visible and on the width that the
    // new label asks for.
    arrange();
}

// Chooses between a row and a stack. isVisibleTo() is used so that the resume button counts even
// before the pill itself is on screen.
void BotPowerPill::arrange()
{
    // "Resume entries" wraps above the switch when the row is too narrow.
    if (!_resume || !_resume->isVisibleTo(this) || !_switch)
        return;
    // The 8 is the layout spacing set in the constructor. With a button of 130 and a switch of 180
    // the row needs 318, so a pill 300 wide stacks them. A width of 0, before any layout, keeps
    // the row.
    const int needed = _resume->sizeHint().width() + 8 + _switch->width();
    const QBoxLayout::Direction direction =
        width() > 0 && width() < needed ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    // Set only on a change, which avoids a needless new layout on each resize.
    if (_layout->direction() != direction)
        _layout->setDirection(direction);
}

void BotPowerPill::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrange();
}

} // namespace velk::ui

#include "moc_bot_controls.cpp"
