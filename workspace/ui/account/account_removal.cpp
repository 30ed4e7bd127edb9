/*
 * Takes an account off the service in stages: a time-limited server review, the user's approval, a
 * posted removal request, then polling of the resulting job. A receipt holding owner, account and
 * request id is saved before the post and cleared once the service's answer settles that request,
 * so an interrupted removal is picked up under the same id. Control runs from restore() to load(),
 * then through submit() and back to load(); the view is redrawn from the shared members after
 * state changes. Code that continues after a wait first checks that the widget still exists and
 * the session is unchanged. The dialog at the end hosts this screen and refuses to close while a
 * submission is running.
 */
#include "workspace/ui/account/account_removal.h"

#include "workspace/core/bots/bot_state.h"
#include "workspace/core/models/models.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/secure_store.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/service/velk_api_error.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/overlays/action_dialog.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/components/support/role_label.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoroSignal>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

namespace velk::ui {

namespace {

// Serves both directions: load() reads the review and job state from it, and submit() posts the
// request to it.
const QString removalPath = QStringLiteral("/api/accounts/removal");
// Upper limit on how long a review stays usable on this device, however far away the service puts
// its expiry.
constexpr qint64 removalMaxReviewMs = 120'000;
// Pause between a reply that shows an unfinished job and the next read.
constexpr qint64 removalPollMs = 5'000;

// A null QString is the fallback, so callers detect an absent value with isEmpty() or through a
// comparison that fails.
QString removalText(const Json& value, std::string_view key) { return models::textValue(value, key, QString()); }

QLabel* removalErrorLabel(QWidget* context, const QString& text, const QString& key)
{
    QLabel* label = roleLabel(text, TextRole::bodyMedium, key);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(velkTone(context, accent::red).name()));
    return label;
}

// A failure that says nothing about the outcome: the reply did not match.
class RemovalUnconfirmed : public std::runtime_error {
public:
    // Thrown and caught within submit(). Its text is not shown there; the user sees
    // unconfirmedSentence and the receipt stays saved.
    RemovalUnconfirmed() : std::runtime_error("The removal response could not be confirmed.") {}
};

} // namespace

// ---- AccountRemovalVault ---------------------------------------------------------

AccountRemovalVault::AccountRemovalVault(std::shared_ptr<platform::SecureStore> store, QString owner,
                                         QString accountId)
    : _store(std::move(store)), _owner(std::move(owner)), _accountId(std::move(accountId))
{
}

// One entry per owner and account, so receipts of different accounts do not overwrite each other.
// Owner "u1" with account "a7" gives the prefix followed by "u1:a7".
QString AccountRemovalVault::key() const { return keyPrefix + _owner + u':' + _accountId; }

// An empty optional means no receipt. A thrown error means something else, and restore() keeps the
// two apart.
QCoro::Task<std::optional<QString>> AccountRemovalVault::read() { return _store->read(key()); }

QCoro::Task<void> AccountRemovalVault::write(QString text) { return _store->write(key(), std::move(text)); }

QCoro::Task<void> AccountRemovalVault::clear() { return _store->remove(key()); }

// Turns a job's error code into a sentence for the user. progress() uses it for cancelled jobs and
// also for jobs that are still running but blocked.
QString removalIssue(const QString& code)
{
    if (code == QLatin1String("waiting_for_bot_stop"))
        return QStringLiteral("Pause this account’s Bot in Trading Bots and finish its broker review. Velk checks "
                              "again by itself.");
    if (code == QLatin1String("native_check_refused"))
        return QStringLiteral("The server checked the account and removed nothing: it has open positions or pending "
                              "orders, or its Bot is not stopped. Close them, pause the Bot, then ask again.");
    if (code == QLatin1String("not_started"))
        return QStringLiteral("The server did not start this removal in time, so it was dropped. Nothing was "
                              "removed. Ask again when you are ready.");
    if (code == QLatin1String("terminal_changed"))
        return QStringLiteral("This account’s Velk terminal changed before the removal started. Nothing was removed.");
    if (code == QLatin1String("native_outcome_unknown"))
        return QStringLiteral("The server could not confirm its last step. Velk support has to check the server "
                              "before this can continue.");
    // An unknown code is shown as received, so a code added by the service later still reaches the
    // user.
    return QStringLiteral("Removal needs review: ") + code + u'.';
}

// ---- AccountRemoval ---------------------------------------------------------------

AccountRemoval::AccountRemoval(workspace::VelkStore& store, Json account, ReviewBot reviewBot,
                               std::shared_ptr<platform::SecureStore> secureStore, QWidget* parent)
    : QWidget(parent), _store(&store), _account(models::object(account)), _reviewBotAction(std::move(reviewBot)),
      _owner(store.owner()), _accountId(removalText(_account, "id")), _session(store.sessionGeneration()),
      _vault(std::move(secureStore), _owner, _accountId), _requestId(workspace::commandId())
{
    // The vault is built from _owner and _accountId, so the class must declare those members
    // before it. The owner and session captured here are what current() compares against, and the
    // new request id holds unless restore() finds a saved one.
    setObjectName(QStringLiteral("account-removal"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* content = new QWidget;
    _column = new QVBoxLayout(content);
    _column->setContentsMargins(22, 18, 22, 18);
    scroll->setWidget(content);
    outer->addWidget(scroll);
    // Single shot, because both uses fire once: load() decides after each reply whether to arm it
    // again.
    _timer = store.timers().createTimer(this);
    _timer->setSingleShot(true);
    // A change in the store redraws the screen, which is how a switch of owner or session makes
    // render() show the stale notice.
    connect(&store, &workspace::VelkStore::changed, this, &AccountRemoval::changed);
    render();
    // A QCoro task starts at once and keeps running after its Task object is dropped, so the
    // result can be ignored here. This is also why the coroutines guard themselves with a
    // QPointer.
    auto restoring = restore();
    Q_UNUSED(restoring);
}

AccountRemoval::~AccountRemoval() { dispose(); }

// Runs when the dialog finishes and again from the destructor; a second call changes nothing that
// matters. Nothing here resets _closed, so current() stays false from then on. A request already
// posted is not withdrawn.
void AccountRemoval::dispose()
{
    // Reads still in flight are dropped; the saved receipt outlives the dialog.
    _closed = true;
    ++_generation;
    stopTimer();
}

bool AccountRemoval::timerRunning() const { return _timer && _timer->isActive(); }

// Returns 0 once the store is gone. canConfirm() tests current() before it looks at expiry, so
// that value cannot enable a submission.
qint64 AccountRemoval::deviceNow() const { return _store ? _store->clock().nowMillis() : 0; }

// An empty object stands for "no job"; callers test empty() rather than looking for a null.
Json AccountRemoval::job() const { return _reviewReply ? models::object(*_reviewReply, "job") : Json::object(); }

// True while the screen is open and the store still has the owner and session generation seen at
// construction. If either differs, the replies awaited here belong to a session that is over.
bool AccountRemoval::current() const
{
    return !_closed && _store && _store->owner() == _owner && _store->sessionGeneration() == _session;
}

// Two sources agree on expiry: the flag set by the timer or by reviewBot(), and the clock, which
// also covers a timer that has not fired yet.
bool AccountRemoval::expired() const { return _reviewExpired || deviceNow() >= _expiresAt; }

// The single gate for the button and for submit(). _restored proves that the vault was read, a
// pending receipt blocks a second request while the first is undecided, and the review string must
// be present because the post sends it back.
bool AccountRemoval::canConfirm() const
{
    return current() && _store && !_store->preview() && _restored && !_loading && !_submitting && !_reviewingBot
           && !_pendingReceipt && job().empty() && _approved && _reviewReply && models::isTrue(*_reviewReply, "ready")
           && !expired() && models::field(*_reviewReply, "review").is_string();
}

// Common end of a state change. After dispose() it does nothing, so a late store signal cannot
// rebuild the view.
void AccountRemoval::changed()
{
    if (_closed)
        return;
    render();
    Q_EMIT stateChanged();
}

// Approval covers the review on screen: load(), submit() and reviewBot() each withdraw it. The
// redraw replaces the very checkbox whose signal led here.
void AccountRemoval::setApproved(bool approved)
{
    _approved = approved;
    changed();
}

// Disconnecting matters as much as stopping: startTimer() connects a new handler on each call, and
// an old one left attached would fire along with it.
void AccountRemoval::stopTimer()
{
    if (_timer) {
        _timer->stop();
        disconnect(_timer.get(), &platform::Timer::timeout, this, nullptr);
    }
}

// One timer has two roles, and the latest call wins. With poll set it reloads the job; otherwise
// it marks the review as expired.
void AccountRemoval::startTimer(qint64 ms, bool poll)
{
    stopTimer();
    QPointer<AccountRemoval> self(this);
    connect(_timer.get(), &platform::Timer::timeout, this, [self, poll] {
        if (!self || !self->current())
            return;
        if (poll) {
            auto loading = self->load();
            Q_UNUSED(loading);
        } else {
            // Set explicitly, so the redraw shows an expired review even if the clock reads
            // slightly before _expiresAt. No new review is fetched; the user asks for one with the
            // refresh button.
            self->_reviewExpired = true;
            self->changed();
        }
    });
    _timer->start(ms);
}

// Looks for a receipt left by an earlier opening before anything can be submitted. With none, the
// fresh request id stands; with a valid one, its id is adopted; with an unreadable one, _restored
// stays false, which keeps both confirming and refreshing disabled.
QCoro::Task<void> AccountRemoval::restore()
{
    QPointer<AccountRemoval> self(this);
    if (!_store)
        co_return;
    if (_store->preview()) {
        _loading = false;
        _error = sampleSentence;
        changed();
        co_return;
    }
    bool failed = false;
    std::optional<QString> stored;
    try {
        stored = co_await _vault.read();
    } catch (...) {
        // A read error is not the same as an empty vault: a request may exist that cannot be seen,
        // so this must not continue as a first removal.
        failed = true;
    }
    // The widget may have been destroyed during the wait, so self has to be tested before
    // current() touches a member.
    if (!self || !current())
        co_return;
    if (!failed && stored) {
        // A stored receipt counts as failed until it passes the checks below, so a path that skips
        // them ends in the error branch.
        failed = true;
        Json receipt;
        // Measured in UTF-16 units before parsing, so oversized text is rejected without being
        // decoded.
        if (stored->size() <= AccountRemovalVault::maxReceiptLength) {
            try {
                receipt = models::decodeJson(stored->toUtf8());
            } catch (...) {
                receipt = Json();
            }
            // Owner and account are checked inside the receipt too, although the key already
            // contains them; a receipt naming others is not adopted.
            if (receipt.is_object() && models::field(receipt, "ownerId").is_string()
                && models::field(receipt, "accountId").is_string() && models::field(receipt, "requestId").is_string()
                && removalText(receipt, "ownerId") == _owner && removalText(receipt, "accountId") == _accountId) {
                _pendingReceipt = receipt;
                // Replaces the id made in the constructor, so load() asks about the saved request
                // and not about one the service has never seen.
                _requestId = removalText(receipt, "requestId");
                failed = false;
            }
        }
    }
    if (failed) {
        // The receipt stays where it is: deleting it could allow a duplicate.
        _loading = false;
        _error = unreadableSentence;
        changed();
        co_return;
    }
    // Marks the vault as read, which must come before load(): the redraw at its end enables the
    // buttons according to this flag.
    _restored = true;
    co_await load();
}

// Fetches the review and any job, replaces _reviewReply and arms the timer that fits the result.
// It refuses to run during a submission, so submit() has to clear _submitting before calling it.
QCoro::Task<void> AccountRemoval::load()
{
    QPointer<AccountRemoval> self(this);
    if (!current() || _submitting)
        co_return;
    if (_store->preview()) {
        _loading = false;
        _error = sampleSentence;
        changed();
        co_return;
    }
    stopTimer();
    // Makes the newest load win. If one call takes 4 and a refresh then takes 5, the first reply
    // finds 5 instead of 4 and is dropped without touching _loading, which belongs to the newer
    // call.
    const quint64 generation = ++_generation;
    _loading = true;
    // The approval was given for the review about to be replaced.
    _approved = false;
    _error.clear();
    changed();

    workspace::Query query;
    query.insert(QStringLiteral("accountId"), _accountId);
    // A saved receipt takes priority over a known job, because its outcome is what blocks the next
    // submission. With neither, the query names just the account.
    if (_pendingReceipt)
        query.insert(QStringLiteral("requestId"), _requestId);
    else if (_jobId)
        query.insert(QStringLiteral("requestId"), *_jobId);

    std::exception_ptr failure;
    try {
        QPointer<workspace::VelkStore> store = _store;
        Json reply = co_await store->api().get(removalPath, query);
        if (!self || !current() || _generation != generation)
            co_return;
        const Json account = models::object(reply, "account");
        Json job = models::object(reply, "job");
        const QString different = QStringLiteral("This review belongs to a different account.");
        // The owner must match in every accepted reply, whereas account and job are checked only
        // if the reply carries them.
        if (removalText(reply, "ownerId") != _owner)
            throw workspace::VelkApiError(different);
        if (!account.empty() && removalText(account, "id") != _accountId)
            throw workspace::VelkApiError(different);
        if (!job.empty() && removalText(job, "accountId") != _accountId)
            throw workspace::VelkApiError(different);
        // The user approves the login and server shown by identity(), so a reply describing
        // different ones must not be confirmed under the old details.
        if (!account.empty()
            && (removalText(account, "login") != removalText(_account, "login")
                || removalText(account, "server") != removalText(_account, "server")))
            throw workspace::VelkApiError(
                QStringLiteral("This account changed. Close the panel and reopen its current details."));

        // If the reply has no job, the receipt stays pending: the request's fate is still unknown,
        // and canConfirm() keeps refusing.
        if (_pendingReceipt && !job.empty()) {
            if (removalText(job, "id") == removalText(*_pendingReceipt, "requestId")) {
                // The service knows this very request: the receipt is settled.
                co_await _vault.clear();
                if (!self || !current() || _generation != generation)
                    co_return;
                // Dropped from memory after the stored copy was removed. If clear() throws, the
                // pending state remains and a later load can settle it.
                _pendingReceipt.reset();
            } else {
                // Another request's job says nothing about ours: its outcome
                // stays open and the receipt stays saved.
                reply["job"] = Json::object();
                // Both copies must be emptied: job() reads the stored reply later, while the rest
                // of this method uses the local one.
                job = Json::object();
            }
        }

        const qint64 expiresAtService = qint64(models::number(reply, "reviewExpiresAt").value_or(0));
        const std::optional<double> serverTime = models::number(reply, "serverTime");
        const qint64 now = deviceNow();
        // Expiry is measured against the service's own clock, so a device clock that is off does
        // not matter. An expiry of 1,090,000 with a serverTime of 1,000,000 leaves 90,000 ms;
        // 300,000 ms would be cut to 120,000, and a past or absent expiry gives 0. Without
        // serverTime the device clock is used.
        const qint64 left =
            std::clamp<qint64>(expiresAtService - (serverTime ? qint64(*serverTime) : now), 0, removalMaxReviewMs);

        _reviewReply = reply;
        // Remembered so that the next load asks about the same job; forgotten when the reply has
        // none.
        _jobId = job.empty() ? std::nullopt : std::optional<QString>(removalText(job, "id"));
        _loading = false;
        // The remaining time is moved onto the device clock, which is what expired() compares
        // with.
        _expiresAt = now + left;
        _reviewExpired = left == 0;
        const QString phase = removalText(job, "phase");
        // Without a job the timer marks the end of the review, with at least 1 ms even if none is
        // left. Queued and cleanup jobs are polled; in other phases, such as complete or
        // cancelled, the timer stays stopped.
        if (job.empty())
            startTimer(std::clamp<qint64>(left, 1, removalMaxReviewMs), false);
        else if (phase == QLatin1String("queued") || phase == QLatin1String("cleanup"))
            startTimer(removalPollMs, true);
        // Redrawn first, so a finished removal is visible before the slower account reads begin.
        changed();
        if (phase == QLatin1String("complete"))
            co_await refreshAccounts();
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !current() || _generation != generation)
        co_return;
    // The old reply is dropped, so nothing can be confirmed from it, but _jobId and a pending
    // receipt survive for the next query. No timer is armed after a failed request; polling
    // resumes with a later load that succeeds.
    _loading = false;
    _reviewReply.reset();
    try {
        std::rethrow_exception(failure);
    } catch (const workspace::VelkApiError& error) {
        // Shows the service's own message, including the mismatch errors thrown above; other
        // failures get a general sentence.
        _error = error.message();
    } catch (...) {
        _error = unavailableSentence;
    }
    changed();
}

// Saves the receipt, posts, checks the answer, then clears the receipt. The order is the
// protection against duplicates: if the program stops partway, restore() finds the id and asks
// about it.
QCoro::Task<void> AccountRemoval::submit()
{
    if (!canConfirm())
        co_return;
    QPointer<AccountRemoval> self(this);
    const Json receipt{{"ownerId", _owner.toStdString()},
                       {"accountId", _accountId.toStdString()},
                       {"requestId", _requestId.toStdString()}};
    // Review and request id are copied before the first wait, so the answer is compared with the
    // id that was actually sent.
    const QString review = removalText(*_reviewReply, "review");
    const QString requestId = _requestId;
    stopTimer();
    // Holds off load(), reviewBot(), a second submit() and the closing of the dialog until the
    // outcome is handled.
    _submitting = true;
    _approved = false;
    changed();

    std::exception_ptr failure;
    try {
        // Must finish before the post. Otherwise a crash after sending would leave no record of
        // the request id; if the write throws, the post is never reached.
        co_await _vault.write(QString::fromUtf8(models::encodeJson(receipt)));
        if (self && current()) {
            // Set before the post, so a lost reply leaves the removal pending and canConfirm()
            // false.
            _pendingReceipt = receipt;
            // The body is the receipt plus the confirmation and the review string, so the ids sent
            // and the ids saved cannot differ.
            Json body = receipt;
            body["confirm"] = true;
            body["review"] = review.toStdString();
            QPointer<workspace::VelkStore> store = _store;
            const Json reply = co_await store->api().post(removalPath, std::move(body));
            if (self && current()) {
                // A reply naming another request or account proves nothing about this one, so it
                // is handled as an unknown outcome and the receipt is kept.
                if (removalText(reply, "id") != requestId || removalText(reply, "accountId") != _accountId)
                    throw RemovalUnconfirmed();
                co_await _vault.clear();
                if (self && current()) {
                    _pendingReceipt.reset();
                    _jobId = requestId;
                    // Stands in for a loaded reply, with the job where job() looks for it and no
                    // "ready" field to confirm. The load() at the end replaces it.
                    _reviewReply = Json{{"ownerId", _owner.toStdString()}, {"job", reply}};
                }
            }
        }
    } catch (...) {
        // C++ does not allow co_await inside a catch handler, so the exception is carried out and
        // examined below, where the vault has to be awaited.
        failure = std::current_exception();
    }
    if (failure && self && current()) {
        bool notAccepted = false;
        try {
            std::rethrow_exception(failure);
        } catch (const workspace::VelkApiError& error) {
            // Only a service error that reports the request as not accepted settles the matter. A
            // timeout or mismatched reply leaves it open.
            notAccepted = error.setupNotAccepted();
            if (notAccepted)
                _error = error.message();
        } catch (...) {
        }
        if (notAccepted) {
            // The service says the request certainly did not take effect.
            try {
                co_await _vault.clear();
            } catch (...) {
            }
            if (self && current()) {
                // The review goes too, so a new one must be loaded before another try. _requestId
                // is unchanged and would be used again.
                _pendingReceipt.reset();
                _reviewReply.reset();
            }
        } else {
            // The receipt is left in place here, so after a post with an unclear result the screen
            // shows the unconfirmed notice.
            _error = unconfirmedSentence;
        }
    }
    if (!self || !current())
        co_return;
    // Cleared before the load() below, which returns at once while it is set.
    _submitting = false;
    changed();
    // A job is present here after an accepted post; loading it fetches the current phase and
    // starts the polling.
    if (!job().empty())
        co_await load();
}

// Hands over to the caller's Bot controls and loads a new review afterwards. It refuses to start
// while a receipt is pending, as the saved request has to be settled first.
QCoro::Task<void> AccountRemoval::reviewBot()
{
    if (!current() || _submitting || _reviewingBot || _pendingReceipt || !_reviewBotAction)
        co_return;
    QPointer<AccountRemoval> self(this);
    stopTimer();
    _reviewingBot = true;
    _approved = false;
    // The Bot controls can change what the review was based on, so it is made unusable before they
    // open.
    _expiresAt = 0;
    _reviewExpired = true;
    changed();
    bool failed = false;
    try {
        co_await _reviewBotAction();
    } catch (...) {
        failed = true;
    }
    if (!self || !current())
        co_return;
    _reviewingBot = false;
    co_await load();
    // Set after load(), because load() clears _error when it starts and would wipe the message.
    if (self && current() && failed) {
        _error = botFailedSentence;
        changed();
    }
}

// A cancelled job's id is spent. Forgetting it and making a new one lets load() fetch a fresh
// review instead of the same cancelled job; in other phases the ids stay, so the same request is
// followed.
QCoro::Task<void> AccountRemoval::refresh()
{
    if (removalText(job(), "phase") == QLatin1String("cancelled")) {
        _jobId.reset();
        _requestId = workspace::commandId();
    }
    co_await load();
}

QCoro::Task<void> AccountRemoval::refreshAccounts()
{
    QPointer<AccountRemoval> self(this);
    workspace::LoadOptions forced;
    forced.force = true;
    const QList<std::pair<QString, QString>> reads{{QStringLiteral("tools:/api/billing"), QStringLiteral("/api/billing")},
                                                   {QStringLiteral("billing"), QStringLiteral("/api/billing")},
                                                   {QStringLiteral("account-slots"),
                                                    QStringLiteral("/api/accounts/summary")}};
    // Billing is read twice because two store keys share that path. The reads run one after
    // another and stop as soon as the session or the widget is gone.
    for (const auto& [key, path] : reads) {
        if (!self || !current())
            co_return;
        QPointer<workspace::VelkStore> store = _store;
        co_await store->load(key, path, forced);
    }
}

// ---- the screen ------------------------------------------------------------------------

void AccountRemoval::render()
{
    // The view is rebuilt from the members each time and never updated in place, so whatever must
    // survive a redraw, such as the approval, has to live in a member.
    if (_view) {
        // Out of the tree at once (finders see only the new view), deleted
        // once the event that asked for the change is over.
        _view->hide();
        _view->setParent(nullptr);
        _view->deleteLater();
    }
    _view = new QWidget;
    auto* column = new QVBoxLayout(_view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    QPointer<AccountRemoval> self(this);
    // Makes a click handler from a coroutine method: it starts the task, drops the handle and does
    // nothing if the widget is gone.
    auto run = [self](auto method) {
        return [self, method] {
            if (self) {
                auto running = ((*self).*method)();
                Q_UNUSED(running);
            }
        };
    };

    // For an ended session just a notice and a close button are drawn, with no account details and
    // no action that would reach the store.
    if (!current()) {
        column->addWidget(roleLabel(staleSentence, TextRole::bodyLarge, QStringLiteral("removal-stale")));
        auto* close = new QPushButton(QStringLiteral("Close"));
        close->setObjectName(QStringLiteral("removal-stale-close"));
        setButtonKind(close, ButtonKind::filled);
        connect(close, &QPushButton::clicked, this, &AccountRemoval::closeRequested);
        column->addWidget(close, 0, Qt::AlignLeft);
        column->addStretch(1);
        _column->addWidget(_view);
        return;
    }

    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(new IconGlyph(icons::logOut, 22, velkTone(this, accent::red)));
    titleRow->addWidget(roleLabel(QStringLiteral("Remove account"), TextRole::titleLarge,
                                  QStringLiteral("removal-title")),
                        1);
    auto* close = new QToolButton;
    close->setObjectName(QStringLiteral("removal-close"));
    close->setToolTip(QStringLiteral("Close"));
    close->setAccessibleName(QStringLiteral("Close"));
    close->setIcon(glyphIcon(icons::x, themeOf(this).muted()));
    close->setAutoRaise(true);
    close->setEnabled(!_submitting);
    connect(close, &QToolButton::clicked, this, &AccountRemoval::closeRequested);
    titleRow->addWidget(close);
    column->addLayout(titleRow);
    column->addWidget(roleLabel(QStringLiteral("Take this account off Velk and free its slot."),
                                TextRole::bodyMedium));
    column->addWidget(identity());
    if (_loading) {
        // A range of 0 to 0 makes Qt show a busy bar without a percentage.
        auto* bar = new QProgressBar;
        bar->setObjectName(QStringLiteral("removal-loading"));
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setFixedHeight(3);
        column->addWidget(bar);
    }
    // The order of these branches sets what the user sees: a job outranks a pending receipt, and
    // both outrank the review, so the confirmation form is not offered while a request is open.
    const Json currentJob = job();
    if (!currentJob.empty()) {
        column->addWidget(progress());
    } else if (_pendingReceipt) {
        auto* notice = new QWidget;
        notice->setObjectName(QStringLiteral("removal-unconfirmed"));
        auto* noticeColumn = new QVBoxLayout(notice);
        noticeColumn->setContentsMargins(0, 0, 0, 0);
        noticeColumn->addWidget(roleLabel(QStringLiteral("Checking an unconfirmed removal"), TextRole::titleSmall));
        noticeColumn->addWidget(roleLabel(
            QStringLiteral("Another submission is blocked until Velk confirms the saved result. Your request identity "
                           "is stored securely on this device."),
            TextRole::bodyMedium));
        column->addWidget(notice);
    } else if (_reviewReply) {
        column->addWidget(confirmation());
    }

    // Offered when a review without a job gives "bot_review" as its reason, or when a job waits
    // with "waiting_for_bot_stop". A pending receipt hides it, matching the check in reviewBot().
    const bool botBlock = _reviewBotAction && !_pendingReceipt
                          && ((currentJob.empty() && _reviewReply
                               && removalText(*_reviewReply, "reasonCode") == QLatin1String("bot_review"))
                              || removalText(currentJob, "errorCode") == QLatin1String("waiting_for_bot_stop"));
    if (botBlock) {
        auto* review = new QPushButton(_reviewingBot ? QStringLiteral("Opening Bot review…")
                                                     : QStringLiteral("Review & Stop Bot"));
        review->setObjectName(QStringLiteral("removal-review-bot"));
        setButtonKind(review, ButtonKind::outlined);
        review->setEnabled(!_loading && !_submitting && !_reviewingBot);
        connect(review, &QPushButton::clicked, this, run(&AccountRemoval::reviewBot));
        column->addWidget(review, 0, Qt::AlignLeft);
        column->addWidget(roleLabel(
            QStringLiteral("Review this account’s Bot controls here, then return. Stop may close positions or cancel "
                           "orders when its review says so. Removal still needs a fresh account check."),
            TextRole::bodySmall));
    }
    if (!_error.isEmpty())
        column->addWidget(removalErrorLabel(this, _error, QStringLiteral("removal-error")));

    const QString phase = removalText(currentJob, "phase");
    // The label follows what refresh() will do: a cancelled job leads to a new request id, an open
    // one to a check of the same request.
    const QString refreshLabel = phase == QLatin1String("cancelled")            ? QStringLiteral("Start a new review")
                                 : (_pendingReceipt || !currentJob.empty()) ? QStringLiteral("Check saved progress")
                                                                            : QStringLiteral("Refresh review");
    auto* refreshButton = new QPushButton(refreshLabel);
    refreshButton->setObjectName(QStringLiteral("removal-refresh"));
    setButtonKind(refreshButton, ButtonKind::text);
    // Requiring _restored keeps an unreadable receipt from being bypassed by loading a new review.
    refreshButton->setEnabled(!_submitting && !_loading && _restored && current());
    connect(refreshButton, &QPushButton::clicked, this, run(&AccountRemoval::refresh));
    column->addWidget(refreshButton, 0, Qt::AlignLeft);
    column->addStretch(1);
    _column->addWidget(_view);
}

// Shows the details the panel was opened with, not those of the latest reply; load() rejects a
// reply whose login or server differs.
QWidget* AccountRemoval::identity()
{
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("removal-identity"));
    auto* column = new QVBoxLayout(box);
    column->setSpacing(2);
    column->addWidget(roleLabel(QStringLiteral("ACCOUNT"), TextRole::labelSmall));
    column->addWidget(roleLabel(removalText(_account, "broker") + QStringLiteral(" · #") + removalText(_account, "login"),
                                TextRole::titleSmall, QStringLiteral("removal-identity-account")));
    column->addWidget(roleLabel(removalText(_account, "server"), TextRole::bodySmall,
                                QStringLiteral("removal-identity-server")));
    return new GlassCard(box);
}

// Dereferences _reviewReply without a test, so it may be called only when a reply is present, as
// render() ensures.
QWidget* AccountRemoval::confirmation()
{
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("removal-confirmation"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    // An account that is not ready gets the service's reason, or a default sentence, and no
    // checkbox or confirm button.
    if (!models::isTrue(*_reviewReply, "ready")) {
        const QString reason = removalText(*_reviewReply, "reason");
        column->addWidget(removalErrorLabel(
            this, reason.isEmpty() ? QStringLiteral("Pause this account’s Bot and settle its broker requests first.") : reason,
            QStringLiteral("removal-reason")));
        return box;
    }
    column->addWidget(roleLabel(
        QStringLiteral("Velk stops and removes this account’s terminal and its Bot from the server. Nothing is closed or "
                       "cancelled at your broker. The account must have no open positions or pending orders, and its "
                       "Bot must be paused. The account stays approved, and its saved history and Bot settings are "
                       "kept. The slot becomes free for another account."),
        TextRole::bodyMedium, QStringLiteral("removal-explanation")));
    auto* approve = new QCheckBox(QStringLiteral("I approve removing this account’s Velk terminal and releasing its slot."));
    approve->setObjectName(QStringLiteral("removal-approve"));
    // Set before the signal is connected; otherwise restoring the tick would call setApproved()
    // and start another redraw from within this one.
    approve->setChecked(_approved);
    approve->setEnabled(!_loading && !_submitting && !expired());
    QPointer<AccountRemoval> self(this);
    connect(approve, &QCheckBox::toggled, this, [self](bool on) {
        if (self)
            self->setApproved(on);
    });
    column->addWidget(approve);
    if (expired())
        column->addWidget(removalErrorLabel(this, expiredSentence, QStringLiteral("removal-expired")));
    auto* confirm = new QPushButton(_submitting ? QStringLiteral("Saving removal…") : QStringLiteral("Remove account"));
    confirm->setObjectName(QStringLiteral("removal-confirm"));
    setButtonKind(confirm, ButtonKind::filled);
    // Reflects the state at the time of drawing; submit() asks canConfirm() again when clicked.
    confirm->setEnabled(canConfirm());
    connect(confirm, &QPushButton::clicked, this, [self] {
        if (self) {
            auto submitting = self->submit();
            Q_UNUSED(submitting);
        }
    });
    column->addWidget(confirm, 0, Qt::AlignLeft);
    return box;
}

// Expects a job to be present. A phase it does not know falls into the last branch and reads like
// a queued request.
QWidget* AccountRemoval::progress()
{
    const Json currentJob = job();
    const QString phase = removalText(currentJob, "phase");
    const QString code = removalText(currentJob, "errorCode");
    QString pill;
    QString text;
    QColor colour = accent::blue;
    const QString saved = QStringLiteral("Your request is saved. The slot is released only after the server confirms "
                                         "that the terminal is stopped and removed. You can close this panel.");
    if (phase == QLatin1String("complete")) {
        pill = QStringLiteral("Account removed");
        colour = accent::green;
        text = QStringLiteral("The Velk terminal is removed and the slot is free. The account stays approved, and its "
                              "saved history and Bot settings are kept. You can connect it again later from Trading "
                              "Accounts.");
    } else if (phase == QLatin1String("cancelled")) {
        pill = QStringLiteral("Removal not completed");
        colour = accent::red;
        text = !code.isEmpty() ? removalIssue(code)
                               : QStringLiteral("This removal did not go through. Your Velk terminal and slot are "
                                                "unchanged.");
    } else if (phase == QLatin1String("cleanup")) {
        pill = QStringLiteral("Removing the terminal");
        text = saved;
    } else {
        pill = QStringLiteral("Removal requested");
        text = saved;
    }
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("removal-progress"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    auto* badge = new Pill(pill, colour);
    badge->setObjectName(QStringLiteral("removal-progress-pill"));
    column->addWidget(badge, 0, Qt::AlignLeft);
    column->addWidget(roleLabel(text, TextRole::bodyMedium, QStringLiteral("removal-progress-text")));
    // A cancelled job already has its code explained in the main text, so the extra line is for
    // the other phases.
    if (phase != QLatin1String("cancelled") && !code.isEmpty())
        column->addWidget(roleLabel(removalIssue(code), TextRole::bodyMedium, QStringLiteral("removal-progress-issue")));
    return box;
}

// ---- the dialog -------------------------------------------------------------------------

AccountRemovalDialog::AccountRemovalDialog(QWidget* context, workspace::VelkStore& store, Json account,
                                           ReviewBot reviewBot, std::shared_ptr<platform::SecureStore> secureStore)
    : QDialog(context ? context->window() : nullptr)
{
    setObjectName(QStringLiteral("account-removal-dialog"));
    setWindowTitle(QStringLiteral("Remove account"));
    setWindowModality(Qt::WindowModal);
    const VelkTheme& theme = themeOf(context);
    applyVelkTheme(this, theme);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    _removal = new AccountRemoval(store, std::move(account), std::move(reviewBot), std::move(secureStore), this);
    column->addWidget(_removal);
    resize(520, 560);
    // The screen asks to be closed instead of closing itself, and the request is ignored during a
    // submission.
    connect(_removal, &AccountRemoval::closeRequested, this, [this] {
        if (!_removal->submitting())
            done(0);
    });
    // Stops the timer and retires outstanding replies as soon as the dialog finishes, without
    // waiting for the widget to be deleted.
    connect(this, &QDialog::finished, _removal, &AccountRemoval::dispose);
}

// Escape arrives here without passing the screen's close button, so the submission check is
// repeated.
void AccountRemovalDialog::reject()
{
    if (_removal->submitting())
        return;
    QDialog::reject();
}

// Closing through the window frame is refused as well during a submission, so the outcome can
// still be shown.
void AccountRemovalDialog::closeEvent(QCloseEvent* event)
{
    if (_removal->submitting()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Opens the dialog and completes once it has been answered. Callers may pass their own secure
// store; with a null one the platform keychain is used.
QCoro::Task<void> showAccountRemoval(QWidget* context, workspace::VelkStore& store, Json account, ReviewBot reviewBot,
                                     std::shared_ptr<platform::SecureStore> secureStore)
{
    if (!secureStore)
        secureStore = std::make_shared<platform::KeychainSecureStore>(accountRemovalKeychainService);
    auto* dialog = new AccountRemovalDialog(context, store, std::move(account), std::move(reviewBot),
                                            std::move(secureStore));
    // The dialog may be destroyed along with its parent window during the wait, so it is reached
    // through this guard afterwards.
    QPointer<AccountRemovalDialog> guard(dialog);
    // Created before open(), so it is in place by the time the dialog can finish.
    DialogAnswer relay(dialog);
    dialog->open();
    co_await qCoro(&relay, &DialogAnswer::answered);
    if (guard) {
        guard->hide();
        // Deferred deletion lets the event that finished the dialog complete first.
        guard->deleteLater();
    }
}

} // namespace velk::ui

#include "moc_account_removal.cpp"
