/*
 * Draws the panel from member state, and when that state changes it normally throws the body away
 * and builds it again, so the widgets keep no state of their own. A button click goes through
 * action and runAction to perform, which calls the API, stores the returned snapshot and leaves
 * the redraw to runAction. Selecting and starting take two steps: a prepare operation opens a
 * timed review, and a second operation sends the request if consent was given before the time ran
 * out. Refreshes and actions each take a number from _epoch, so an overtaken run can tell that it
 * must not finish its work. Between them a one-shot timer polls the status while no review is
 * open.
 */
#include "app/tessary_ui/control_panel.h"

#include "app/accounts/readiness.h"
#include "app/tessary_ui/signal_test_page.h"
#include "workspace/ui/bots/strategy/strategy_rules_review.h"
#include "workspace/ui/components/overlays/action_dialog.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/theme/theme.h"
#include "app/tessary_ui/tessary_widgets.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace velk::app {

using account_api::member;

namespace {

// A check box whose text wraps: the box without text, its sentence in a
// wrapping label beside it.
QWidget* panelConsent(QCheckBox* box, const QString& text, QWidget* parent)
{
    // The layout moves the box under this row, whatever parent it was created with, so the row
    // owns both box and label.
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    // The box has no text of its own, so the sentence is also given as its accessible name;
    // without it a screen reader would meet an unnamed check box.
    box->setAccessibleName(text);
    box->setFocusPolicy(Qt::StrongFocus);
    auto* label = ui::plainLabel(text, row);
    label->setWordWrap(true);
    label->setBuddy(box);
    layout->addWidget(box, 0, Qt::AlignTop);
    layout->addWidget(label, 1);
    QObject::connect(box, &QCheckBox::toggled, label, [label, box] { label->setEnabled(box->isEnabled()); });
    // Takes over the state the box has now, so callers must enable or disable the box before
    // passing it in. Later the label follows on toggled, not at the moment the enabled state
    // changes.
    label->setEnabled(box->isEnabled());
    return row;
}

// A small grey label above its value in bold.
QWidget* panelFact(const QString& label, const QString& value, QWidget* parent)
{
    auto* cell = new QWidget(parent);
    auto* layout = new QVBoxLayout(cell);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    QLabel* caption = tessaryLabel(label, ui::TextRole::labelSmall, cell);
    ui::setTextColour(caption, ui::themeOf(parent).muted());
    layout->addWidget(caption);
    layout->addWidget(tessaryLabel(value, ui::TextRole::titleSmall, cell));
    return cell;
}

// Two decimals with a point and no thousands separator, whatever the system locale: 1234.5 becomes
// "1234.50". The caller appends the currency.
QString panelMoney(double value)
{
    return QString::number(value, 'f', 2);
}

} // namespace

// _settings is read from _inputs because the parameter has already been moved from; this needs
// _inputs to be declared before _settings in the class. Nothing is requested here: the first load
// waits for showEvent.
TessaryControlPanel::TessaryControlPanel(const VelkTessaryControlApi& api, TessaryControlPanelInputs inputs,
                                         ChangedCallback onChanged, bool reviewStart, platform::TimerFactory& timers,
                                         platform::AppLifecycle& lifecycle, QWidget* parent)
    : QWidget(parent), _api(&api), _inputs(std::move(inputs)), _onChanged(std::move(onChanged)),
      _reviewStart(reviewStart), _timers(&timers), _lifecycle(&lifecycle), _settings(_inputs.settings)
{
    setObjectName(QStringLiteral("tessary-control-panel"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new ui::GlassCard(nullptr, ui::GlassCardOptions{.key = QStringLiteral("tessary-panel-card")}, this);
    auto* inner = new QWidget(card);
    _column = new QVBoxLayout(inner);
    _column->setContentsMargins(0, 0, 0, 0);
    card->setChild(inner);
    outer->addWidget(card);
    outer->addStretch(1);
    // Needs _column, which receives the body, so it comes after the card is put together.
    rebuild();
}

// Raising _epoch makes the token of a run that is still suspended stale. The QPointer held by each
// run covers the time after the panel is gone.
TessaryControlPanel::~TessaryControlPanel()
{
    ++_epoch;
    if (_refreshTimer) {
        _refreshTimer->stop();
    }
    stopExpiry();
}

// Worked out afresh on each call, because the result depends on the clock as well as on the
// status. A status that cannot be parsed becomes a "Confirming" state instead of an exception, so
// rebuild can still draw the panel.
TessaryReadiness TessaryControlPanel::readiness() const
{
    try {
        return TessaryReadiness::parse(_settings->status(), _api->clock());
    } catch (const FormatError&) {
        TessaryReadiness unknown;
        unknown.title = QStringLiteral("Confirming");
        unknown.message = QStringLiteral("Refresh this account’s Tessary status first.");
        return unknown;
    }
}

// Just the JSON boolean true counts as pending. A null or a text such as "true" compares unequal
// and reads as not pending.
bool TessaryControlPanel::statusPending() const
{
    return member(_settings->status(), "pending") == Json(true);
}

// A widget can be shown many times. _started keeps the lifecycle connection and the first load to
// one time; otherwise each show would add another connection and another refresh on resume.
void TessaryControlPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (_started) {
        return;
    }
    _started = true;
    if (_lifecycle) {
        connect(_lifecycle.data(), &platform::AppLifecycle::stateChanged, this,
                [this](platform::AppLifecycle::State state) {
                    if (state == platform::AppLifecycle::State::resumed) {
                        // Refreshes just on the change from suspended to active, so a repeated
                        // resumed signal does not start a second load.
                        if (!_active) {
                            _active = true;
                            refresh();
                        }
                    } else {
                        suspend();
                    }
                });
    }
    refresh();
}

// Stops further polls but does not cancel a request that is under way. When that request returns,
// schedule sees _active false and sets no new timer. The countdown of an open review keeps
// running.
void TessaryControlPanel::suspend()
{
    _active = false;
    if (_refreshTimer) {
        _refreshTimer->stop();
    }
}

// The new settings are compared with _settings, not with the previous inputs. An owner that passes
// back the snapshot it got from _onChanged therefore counts as unchanged, and an open review
// survives.
void TessaryControlPanel::setInputs(TessaryControlPanelInputs inputs)
{
    // Sessions are values here: an equal one is the same sign-in.
    const bool same = inputs.session == _inputs.session && inputs.settings == _settings;
    // Stored even when session and settings are the same, so that later calls use the newest
    // catalog. It must follow the comparison, which still needs the old session.
    _inputs = std::move(inputs);
    if (same) {
        return;
    }
    // A run in flight now finds its token stale and returns before it clears the busy flags. They
    // are cleared here instead; if _busy stayed true, the refresh at the end would return at once.
    ++_epoch;
    _busy = false;
    _statusRefreshing = false;
    _review.reset();
    _consent = false;
    _selecting = false;
    stopExpiry();
    _settings = _inputs.settings;
    _pendingMessage = PendingMessage::none;
    rebuild();
    refresh();
}

// The callback receives the _settings field, so call this after the new snapshot has been
// assigned.
void TessaryControlPanel::changed()
{
    if (_onChanged) {
        _onChanged(_settings);
    }
}

// The task is dropped on purpose: the coroutine runs at once up to its first suspension and goes
// on without an owner. That is why runRefresh guards itself with a QPointer.
void TessaryControlPanel::refresh(bool statusOnly)
{
    (void)runRefresh(statusOnly);
}

// Has two modes. With statusOnly it reads the status quietly and keeps the buttons usable;
// otherwise it reads the full evidence, with the progress bar shown and the controls disabled.
QCoro::Task<void> TessaryControlPanel::runRefresh(bool statusOnly)
{
    // One refresh at a time, and none during an action, while suspended or with a session that is
    // no longer valid. The call is dropped, not queued.
    if (_busy || _statusRefreshing || !_active || !_inputs.session.valid(_api->clock())) {
        co_return;
    }
    const quint64 token = ++_epoch;
    if (statusOnly) {
        _statusRefreshing = true;
    } else {
        _busy = true;
        _message.reset();
        rebuild();
    }
    // The panel may be destroyed or given new inputs during the await. The call therefore works on
    // copies in the coroutine frame, and members are touched again only after self has been
    // checked.
    const QPointer<TessaryControlPanel> self(this);
    const TessaryControlPanelInputs inputs = _inputs;
    const VelkTessaryControlApi* api = _api;
    std::optional<QString> failure;
    try {
        if (statusOnly) {
            auto task = api->refreshStatus(inputs.session, inputs.catalog, _settings);
            TessarySettingsSnapshot fresh = co_await std::move(task);
            if (self && current(token)) {
                _settings = std::move(fresh);
                acknowledgeControlMessage();
                // Counts the status polls in a row that still report pending, and falls back to 0
                // once one does not. statusPending reads _settings, so the new snapshot has to be
                // assigned first.
                _pendingPolls = statusPending() ? _pendingPolls + 1 : 0;
                changed();
            }
        } else {
            auto task = api->controls(inputs.session, inputs.catalog, _settings->account());
            TessaryControlSnapshot fresh = co_await std::move(task);
            if (self && current(token)) {
                _evidence = std::move(fresh);
                // The settings are taken from the evidence itself, so that both fields describe
                // the same read.
                _settings = _evidence->settings();
                acknowledgeControlMessage();
                changed();
            }
        }
    } catch (const AuthFailure& refused) {
        // An AuthFailure brings a text for the member; any other exception is shown as one general
        // sentence.
        failure = refused.error();
    } catch (...) {
        failure = controlRefreshFailure;
    }
    // self is tested first because current needs a living panel. A stale run leaves the flags and
    // the timer alone, since they now belong to whoever raised _epoch.
    if (!self || !current(token)) {
        co_return;
    }
    if (failure) {
        _message = failure;
    }
    _busy = false;
    _statusRefreshing = false;
    schedule();
    // Opens the Start review unasked, at most once per panel. The flag is set before the checks,
    // so a blocker found now is not tried again after later refreshes. "enabled" must be exactly
    // false; an unknown value does not open the review.
    if (_reviewStart && !_autoReviewTried && _evidence) {
        _autoReviewTried = true;
        if (member(_settings->status(), "enabled") == Json(false) && !_evidence->startBlocker(_api->clock())) {
            // _busy is already false here, otherwise runAction would return at once. It also
            // redraws the panel, so the rebuild below is skipped.
            action(Operation::prepareStart);
            co_return;
        }
    }
    rebuild();
}

// Sets a single poll, and each finished run sets the next one, so polls do not pile up behind a
// slow answer. None is set during a review, because its result would replace _settings underneath
// it.
void TessaryControlPanel::schedule()
{
    if (_refreshTimer) {
        _refreshTimer->stop();
    }
    if (!_active || _review || _selecting) {
        return;
    }
    if (!_refreshTimer) {
        _refreshTimer = _timers->createTimer(this);
        _refreshTimer->setSingleShot(true);
        connect(_refreshTimer.get(), &platform::Timer::timeout, this, [this] { refresh(true); });
    }
    // Polls each second while a change is pending, but gives up the fast pace after 20 pending
    // answers: at a count of 19 the wait is 1 s, at 20 it is 15 s. runAction sets the count back
    // to 0.
    _refreshTimer->start(statusPending() && _pendingPolls < 20 ? 1'000 : 15'000);
}

void TessaryControlPanel::action(Operation operation)
{
    (void)runAction(operation);
}

// Runs one operation from the first redraw to the last. It returns at once if another action or a
// full refresh is busy, but it overtakes a quiet status poll.
QCoro::Task<void> TessaryControlPanel::runAction(Operation operation)
{
    if (_busy) {
        co_return;
    }
    if (_refreshTimer) {
        _refreshTimer->stop();
    }
    // The poll that was overtaken will not clear this flag itself, because the new token below
    // makes it stale.
    _statusRefreshing = false;
    _pendingPolls = 0;
    const quint64 token = ++_epoch;
    _busy = true;
    _message.reset();
    _pendingMessage = PendingMessage::none;
    rebuild();

    const bool activation = operation == Operation::start;
    const QPointer<TessaryControlPanel> self(this);
    // Failures are kept in locals so that the members are not touched until self and the token
    // have been checked.
    std::optional<AuthFailure> refused;
    bool failed = false;
    try {
        auto task = perform(operation);
        co_await std::move(task);
    } catch (const AuthFailure& failure) {
        refused = failure;
    } catch (...) {
        failed = true;
    }
    if (!self || !current(token)) {
        co_return;
    }
    if (refused) {
        _message = refused->error();
        // A failed Start also opens a dialog, because the member must know whether it may have
        // reached the engine. The error code separates an unknown result from a Start that was not
        // sent; an unexpected exception counts as unknown.
        if (activation) {
            (void)outcome(refused->code() == tessaryStartUnknownCode ? QStringLiteral("Start result not confirmed")
                                                                      : QStringLiteral("Start was not sent"),
                          refused->error());
        }
    } else if (failed) {
        _message = controlActionFailure;
        if (activation) {
            (void)outcome(QStringLiteral("Start result not confirmed"), controlActionFailure);
        }
    }
    // Also reached when perform stopped at one of its own checks and sent nothing, so the controls
    // come back in that case too.
    _busy = false;
    _statusRefreshing = false;
    schedule();
    rebuild();
}

// Carries out one operation and stores its result. Failures leave as exceptions, and the caller
// turns them into messages. Inputs and account are copied first, since the members may change
// during an await.
QCoro::Task<void> TessaryControlPanel::perform(Operation operation)
{
    const QPointer<TessaryControlPanel> self(this);
    const TessaryControlPanelInputs inputs = _inputs;
    const VelkTessaryControlApi* api = _api;
    const VelkAccount account = _settings->account();
    switch (operation) {
    case Operation::prepareSelection: {
        auto task = api->controls(inputs.session, inputs.catalog, account);
        TessaryControlSnapshot fresh = co_await std::move(task);
        // The blocker text travels as an AuthFailure so that runAction shows it as it is. Nothing
        // has been stored yet, so a blocked attempt leaves the earlier evidence in place.
        if (const std::optional<QString> blocker = fresh->selectionBlocker(api->clock())) {
            throw AuthFailure(*blocker);
        }
        if (self) {
            _evidence = fresh;
            _settings = fresh->settings();
            _selecting = true;
            _consent = false;
            _review.reset();
            changed();
            // _review has been cleared above, so this opens the shorter window of 30 seconds.
            armExpiry();
        }
        break;
    }
    case Operation::select: {
        // Checks again what the button already required, since the state may have changed since it
        // was drawn. The operation then ends without a message.
        if (!_selecting || !_consent || _expired || !_evidence) {
            break;
        }
        auto task = api->selectPaused(inputs.session, inputs.catalog, _evidence);
        TessaryControlSnapshot result = co_await std::move(task);
        if (self) {
            _evidence = result;
            _settings = result->settings();
            _selecting = false;
            _consent = false;
            stopExpiry();
            // A successful call does not prove that the engine has taken over the selection, so
            // the wording depends on what the returned evidence shows.
            _message = result->selected(api->clock())
                           ? QStringLiteral("Tessary selected · entries paused.")
                           : QStringLiteral("Selection sent · waiting for the engine. Refresh to check its result.");
            changed();
        }
        break;
    }
    case Operation::prepareStart: {
        auto task = api->prepareStart(inputs.session, inputs.catalog, account);
        TessaryStartReviewHandle review = co_await std::move(task);
        if (self) {
            _review = review;
            // The evidence comes out of the review handle, so the facts on screen are those that
            // confirmStart later receives.
            _evidence = review->state();
            _settings = _evidence->settings();
            _consent = false;
            _selecting = false;
            changed();
            // _review must be set before this call, because it selects the window of 120 seconds.
            armExpiry();
        }
        break;
    }
    case Operation::start: {
        if (!_review || !_consent || _expired) {
            break;
        }
        // Stops the countdown first, so that the review cannot expire while the request is on its
        // way.
        stopExpiry();
        // The handle is taken out of the member, so one review can send one Start. A second
        // attempt finds _review empty and ends at the check above. After a failure a new review
        // has to be prepared.
        TessaryStartReviewHandle review = std::move(_review);
        _review.reset();
        _consent = false;
        // runAction drew the panel while the review was still open; this build replaces it with
        // the ordinary controls for the time of the request.
        rebuild();
        auto task = api->confirmStart(inputs.session, inputs.catalog, std::move(review));
        TessarySettingsSnapshot result = co_await std::move(task);
        if (self) {
            _settings = result;
            // The evidence was read before the Start and no longer describes the account. The next
            // full refresh or review brings a new one.
            _evidence.reset();
            _pendingMessage = PendingMessage::start;
            _message = QStringLiteral("Start sent · waiting for exact engine confirmation.");
            // Comes after the message has been set: if the returned status already confirms the
            // Start, the waiting text is removed again before it is drawn.
            acknowledgeControlMessage();
            changed();
        }
        break;
    }
    // Needs neither consent nor evidence, so it can be sent from any state in which its button is
    // enabled. An open review is closed first.
    case Operation::pause: {
        closeReviews();
        rebuild();
        auto task = api->pauseEntries(inputs.session, inputs.catalog, _settings);
        TessarySettingsSnapshot result = co_await std::move(task);
        if (self) {
            _settings = result;
            _evidence.reset();
            _pendingMessage = PendingMessage::pause;
            _message = QStringLiteral("Pause requested. Existing trades are not closed. Follow the engine "
                                      "confirmation.");
            acknowledgeControlMessage();
            changed();
        }
        break;
    }
    }
}

// Title and text are taken by value because they must outlive the caller, which does not wait for
// the dialog. No member is used after the await, so no guard is needed there.
QCoro::Task<void> TessaryControlPanel::outcome(QString title, QString text)
{
    auto* dialog = new ui::ActionDialog(this, title);
    dialog->setObjectName(QString::fromLatin1(control_panel_keys::dialog));
    dialog->addText(text);
    dialog->addAction(QStringLiteral("Close"), QStringLiteral("tessary-panel-dialog-close"), 0, true);
    auto shown = ui::awaitActionDialog(dialog);
    co_await std::move(shown);
}

// Removes a "waiting" message once the engine's state matches the request. After a Start, a
// current status with enabled set clears it, while one that shows paused leaves it standing. A
// pending or outdated status proves nothing and changes nothing.
void TessaryControlPanel::acknowledgeControlMessage()
{
    if (statusPending()) {
        return;
    }
    const TessaryReadiness state = readiness();
    if (!state.current) {
        return;
    }
    if ((_pendingMessage == PendingMessage::start && state.enabled)
        || (_pendingMessage == PendingMessage::pause && state.paused)) {
        _message.reset();
        _pendingMessage = PendingMessage::none;
    }
}

// Changes state without redrawing or polling, so callers must do both. _expired keeps its value
// until armExpiry resets it for the next review.
void TessaryControlPanel::closeReviews()
{
    _review.reset();
    _selecting = false;
    _consent = false;
    stopExpiry();
}

void TessaryControlPanel::stopExpiry()
{
    if (_expiryTimer) {
        _expiryTimer->stop();
    }
}

// Starts the countdown for the review just opened. _review must already be set or cleared, as it
// decides between 120 and 30 seconds.
void TessaryControlPanel::armExpiry()
{
    stopExpiry();
    _expired = false;
    const int window = _review ? 120 : 30;
    _secondsLeft = window;
    _ticks = 0;
    if (!_expiryTimer) {
        _expiryTimer = _timers->createTimer(this);
        _expiryTimer->setSingleShot(false);
        connect(_expiryTimer.get(), &platform::Timer::timeout, this, [this] {
            // Chosen anew on each tick, because the timer and this handler are created once and
            // then serve both kinds of review. After 45 ticks a Start review has 120 - 45 = 75
            // seconds left.
            const int span = _review ? 120 : 30;
            ++_ticks;
            _secondsLeft = std::clamp(span - _ticks, 0, span);
            // Ticks can arrive late or be held back while the device sleeps, so a Start review is
            // also measured against the device clock and may expire before the count reaches 0.
            if (_secondsLeft == 0 || (_review && !_review->inTime(_api->clock().device()))) {
                _expired = true;
            }
            if (_expired) {
                // Consent given to the expired review must not carry over, so it is withdrawn
                // together with the countdown.
                _consent = false;
                stopExpiry();
            }
            // Redraws each second to show the remaining time. This is why tick and focus have to
            // survive a rebuild.
            rebuild();
        });
    }
    _expiryTimer->start(1'000);
}

// Replaces the whole body. It may be called from a signal of one of the body's own controls, as
// the consent boxes do.
void TessaryControlPanel::rebuild()
{
    // The focused control is found again by its name in the new build.
    QString focused;
    if (QWidget* focus = QApplication::focusWidget(); focus && isAncestorOf(focus)) {
        focused = focus->objectName();
    }
    if (_body) {
        // A control of the old build may be the one whose signal is running:
        // it goes later, but out of the panel at once.
        _body->hide();
        _column->removeWidget(_body);
        _body->setParent(nullptr);
        _body->deleteLater();
    }
    _body = new QWidget(this);
    auto* column = new QVBoxLayout(_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    _column->addWidget(_body);

    const Json& configuration = _settings->configuration();
    // For such an account the build ends here: no controls, message or progress bar are shown, so
    // this panel offers no way to change the other strategy.
    if (configuration.is_object() && !member(configuration, "customVelk").is_null()) {
        column->addWidget(tessaryLabel(QStringLiteral("This account uses a different saved strategy. Review its existing "
                                                    "controls before changing it."),
                                     ui::TextRole::bodyMedium, _body));
        return;
    }
    const TessaryReadiness state = readiness();
    auto* header = new QHBoxLayout;
    header->addWidget(new ui::IconGlyph(0xe8ac, 22, ui::velkTone(this, ui::accent::blue), _body));
    header->addWidget(tessaryLabel(QStringLiteral("Automatic entries · ")
                                     + (_review ? QStringLiteral("Review") : state.title),
                                 ui::TextRole::titleMedium, _body, control_panel_keys::title),
                      1);
    column->addLayout(header);
    column->addWidget(tessaryLabel(_review ? QStringLiteral("This review does not enable trading. Confirming checks this "
                                                          "account and engine again.")
                                         : state.message,
                                 ui::TextRole::bodyMedium, _body));
    if (state.enabled) {
        column->addWidget(tessaryLabel(
            QStringLiteral("The Bot waits for qualifying new setups. Enabling does not force a trade."),
            ui::TextRole::bodyMedium, _body));
    }
    if (_busy) {
        auto* progress = new QProgressBar(_body);
        progress->setObjectName(QString::fromLatin1(control_panel_keys::progress));
        // Minimum and maximum both 0 make the bar run without a percentage, as the length of a
        // request is unknown.
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setMaximumHeight(3);
        column->addWidget(progress);
    }
    if (_message) {
        QLabel* message = tessaryLabel(*_message, ui::TextRole::bodyMedium, _body, control_panel_keys::message);
        message->setAccessibleName(*_message);
        column->addWidget(message);
        // The label is new in each build, so an alert is raised to have assistive technology
        // announce its text.
        QAccessibleEvent alert(message, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
    }
    // perform lets just one review be open: preparing a selection clears _review, and preparing a
    // Start clears _selecting. Without either, the ordinary controls are shown.
    if (_selecting && _evidence) {
        column->addWidget(buildSelectionReview());
    } else if (!_review) {
        column->addWidget(buildControls(state));
    } else {
        column->addWidget(buildStartReview());
    }

    if (!focused.isEmpty()) {
        // Consent and confirm use the same names in both reviews, which works because one of them
        // is built at a time. A control that is now disabled or missing does not get the focus
        // back.
        if (auto* target = _body->findChild<QWidget*>(focused); target && target->isEnabled()) {
            target->setFocus();
        }
    }
}

// Select and Start appear while entries are not enabled; Pause and Refresh are offered in either
// state.
QWidget* TessaryControlPanel::buildControls(const TessaryReadiness& state)
{
    auto* box = new QWidget(_body);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout;
    if (!state.enabled) {
        // Without evidence this is false and Select is offered. That is also the case after a
        // Start or Pause, which drop the evidence, until a full refresh loads it again; status
        // polls do not.
        const bool matches = _evidence && _evidence->selectionMatches();
        column->addWidget(tessaryLabel(matches ? QStringLiteral("Last confirmed selection: Tessary. Start checks the "
                                                              "engine again.")
                                             : QStringLiteral("Use Tessary on this account before reviewing Start. The "
                                                              "existing connector and all Bots stay installed."),
                                     ui::TextRole::bodyMedium, box));
        if (!matches) {
            QPushButton* select = tessaryButton(QStringLiteral("Select Tessary · keep paused"), control_panel_keys::select,
                                              ui::ButtonKind::outlined, box);
            select->setEnabled(!_busy);
            connect(select, &QPushButton::clicked, this, [this] { action(Operation::prepareSelection); });
            row->addWidget(select);
        }
        // The doubled ampersand shows as a single one; alone it would mark a keyboard shortcut.
        QPushButton* start = tessaryButton(QStringLiteral("Review && Start"), control_panel_keys::reviewStart,
                                         ui::ButtonKind::filled, box);
        // Start also waits for a pending change to settle. Pause below does not, so entries can
        // still be paused in the meantime.
        start->setEnabled(!_busy && !statusPending());
        connect(start, &QPushButton::clicked, this, [this] { action(Operation::prepareStart); });
        row->addWidget(start);
    }
    QPushButton* pause = tessaryButton(QStringLiteral("Pause new entries"), control_panel_keys::pause,
                                     ui::ButtonKind::outlined, box);
    pause->setEnabled(!_busy);
    connect(pause, &QPushButton::clicked, this, [this] { action(Operation::pause); });
    row->addWidget(pause);
    row->addStretch(1);
    column->addLayout(row);
    column->addWidget(tessaryLabel(QStringLiteral("Pause does not close positions. Existing strategy trades keep their "
                                                "broker protection and management."),
                                 ui::TextRole::bodySmall, box));
    QPushButton* refreshButton = tessaryButton(QStringLiteral("Refresh engine confirmation"), control_panel_keys::refresh,
                                             ui::ButtonKind::text, box);
    refreshButton->setEnabled(!_busy);
    // The lambda drops the checked flag that clicked sends, which would otherwise arrive as
    // statusOnly.
    connect(refreshButton, &QPushButton::clicked, this, [this] { refresh(); });
    column->addWidget(refreshButton, 0, Qt::AlignLeft);
    return box;
}

// Requires an open _review. The facts are read from its evidence rather than from _settings, so
// the member consents to what the review holds.
QWidget* TessaryControlPanel::buildStartReview()
{
    auto* box = new QWidget(_body);
    box->setObjectName(QString::fromLatin1(control_panel_keys::startReview));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    const TessaryControlState& evidence = *_review->state();
    const TessarySettings& settings = *evidence.settings();
    const Json& configuration = settings.configuration();
    const Json& rules = evidence.liveRules();
    const Json& preferences = member(configuration, "preferences");
    // The currency is used if it is a string of at most 4 bytes. "USD" is shown; a longer text or
    // another type leaves the amounts without a unit.
    const Json& currencyValue = member(settings.status(), "currency");
    const QString cur = currencyValue.is_string() && currencyValue.get<std::string>().size() <= 4
                            ? receivedNumber(currencyValue)
                            : QString();
    const VelkAccount& account = settings.account();
    const auto text = [](const Json& value) { return receivedNumber(value); };

    column->addWidget(tessaryLabel(QStringLiteral("Review live automatic trading"), ui::TextRole::titleMedium, box));
    column->addWidget(tessaryLabel(QStringLiteral("Review valid for ") + QString::number(_secondsLeft)
                                     + QStringLiteral(" seconds. Account and limits are checked again before Start."),
                                 ui::TextRole::bodySmall, box, control_panel_keys::validity));

    const auto add = [&](const QString& label, const QString& value) { column->addWidget(panelFact(label, value, box)); };
    add(QStringLiteral("Account"), account.login() + QStringLiteral(" · ") + account.server());
    add(QStringLiteral("Strategy"), QStringLiteral("Quenzar Tessary For Life · ") + text(member(preferences, "instrument"))
                                        + u' ' + text(member(preferences, "timeframe")));
    add(QStringLiteral("Current balance"), panelMoney(evidence.balance()) + u' ' + cur);
    // With the mode "percent" and a value of 0.5 this reads "0.5% of live balance"; any other mode
    // shows the fixed amount with its currency. The explicit QString gives both branches one type,
    // even where + yields a string builder.
    const QString planned = member(rules, "riskMode") == Json("percent")
                                ? QString(text(member(rules, "riskPercent")) + QStringLiteral("% of live balance"))
                                : QString(text(member(rules, "riskAmount")) + u' ' + cur);
    // Shows the rule and the amount it comes to at the balance of this review, as a percentage
    // alone would not tell the member the sum at stake.
    add(QStringLiteral("Risk per setup"),
        planned + QStringLiteral(" · currently ") + panelMoney(evidence.riskAmount()) + u' ' + cur);
    add(QStringLiteral("Final target"), text(member(rules, "rr")) + u'R');
    const Json& advanced = member(rules, "advancedRules");
    if (advanced.is_object()) {
        column->addWidget(new ui::StrategyRulesReview(advanced, box));
    }
    add(QStringLiteral("Daily loss limit"),
        member(configuration, "dailyLossMode") == Json("percent")
            ? QString(text(member(configuration, "dailyLoss")) + QStringLiteral("% of UTC+7 day-start balance"))
            : QString(text(member(configuration, "dailyLoss")) + u' ' + cur));
    add(QStringLiteral("Broker symbol & execution limits"),
        text(member(configuration, "symbol")) + QStringLiteral(" · spread ≤ ")
            + text(member(configuration, "maxSpreadPoints")) + QStringLiteral(" broker points · deviation ")
            + text(member(configuration, "deviationPoints")) + QStringLiteral(" points · drift ")
            + text(member(configuration, "maxDriftR")) + QStringLiteral("R · commission ")
            + text(member(configuration, "commissionPerLot")) + u' ' + cur + QStringLiteral("/lot"));
    QString partial = QStringLiteral("Off");
    // Levels of 50 percent at 1 and 25 percent at 2 read "50% at 1R, 25% at 2R".
    if (member(rules, "partialEnabled") == Json(true)) {
        QStringList levels;
        const Json& list = member(rules, "partialLevels");
        if (list.is_array()) {
            for (const Json& level : list) {
                levels << text(member(level, "percent")) + QStringLiteral("% at ") + text(member(level, "rr"))
                              + u'R';
            }
        }
        partial = levels.join(QStringLiteral(", "));
    }
    add(QStringLiteral("Partial closes"), partial);
    add(QStringLiteral("Break-even"), member(rules, "breakevenEnabled") == Json(true)
                                          ? QString(text(member(rules, "breakevenRR")) + u'R')
                                          : QStringLiteral("Off"));

    column->addWidget(tessaryLabel(
        QStringLiteral("Enabling this Bot allows real Buy or Sell orders whenever your saved strategy qualifies, "
                       "without another order confirmation. Percentage risk follows the live balance. Gaps and "
                       "execution costs can exceed planned risk."),
        ui::TextRole::bodyMedium, box));
    auto* consent = new QCheckBox(box);
    const QString consentText = QStringLiteral("I reviewed this exact account, strategy, live risk and daily limit and "
                                               "want automatic trading enabled.");
    consent->setObjectName(QString::fromLatin1(control_panel_keys::consent));
    // The tick is restored before the handler is connected. In the other order, setChecked would
    // call the handler during the build and start another rebuild inside this one.
    consent->setChecked(_consent);
    consent->setEnabled(!_busy && !_expired);
    connect(consent, &QCheckBox::toggled, this, [this](bool checked) {
        // The limits are tested again at the click, so a tick cannot count during a request or
        // after expiry. The rebuild then enables or disables the confirm button.
        _consent = checked && !_busy && !_expired;
        rebuild();
    });
    column->addWidget(panelConsent(consent, consentText, box));
    if (_expired) {
        column->addWidget(tessaryLabel(QStringLiteral("This Start review expired. No Start was sent. Refresh it to check "
                                                    "the account again."),
                                     ui::TextRole::bodyMedium, box, control_panel_keys::expired));
    }
    auto* row = new QHBoxLayout;
    // One button has two roles: it sends the Start, or after expiry fetches a new review.
    QPushButton* confirm =
        tessaryButton(_expired ? QStringLiteral("Refresh Start review") : QString(QStringLiteral("Enable on ") + account.login()),
                    control_panel_keys::confirm, ui::ButtonKind::filled, box);
    // Fetching a new review sends no Start and so needs no consent; enabling does.
    confirm->setEnabled(_expired ? !_busy : (_consent && !_busy));
    connect(confirm, &QPushButton::clicked, this,
            [this] { action(_expired ? Operation::prepareStart : Operation::start); });
    QPushButton* cancel = tessaryButton(QStringLiteral("Cancel"), control_panel_keys::cancel, ui::ButtonKind::text, box);
    cancel->setEnabled(!_busy);
    connect(cancel, &QPushButton::clicked, this, [this] {
        // Must come before schedule, which sets no timer while a review is open.
        closeReviews();
        schedule();
        rebuild();
    });
    row->addWidget(confirm);
    row->addWidget(cancel);
    row->addStretch(1);
    column->addLayout(row);
    return box;
}

// Requires _evidence, which rebuild checks before calling.
QWidget* TessaryControlPanel::buildSelectionReview()
{
    auto* box = new QWidget(_body);
    box->setObjectName(QString::fromLatin1(control_panel_keys::selectionReview));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    const VelkAccount& account = _evidence->settings()->account();
    column->addWidget(tessaryLabel(QStringLiteral("Select with trading paused"), ui::TextRole::titleMedium, box));
    // The statement that the account is flat is fixed text and is not checked here. It relies on
    // prepareSelection, which sets _selecting only after selectionBlocker found nothing.
    column->addWidget(tessaryLabel(account.login() + QStringLiteral(" · ") + account.server()
                                     + QStringLiteral("\nNo open positions or pending orders were found in the fresh "
                                                      "account review."),
                                 ui::TextRole::bodyMedium, box));
    auto* consent = new QCheckBox(box);
    const QString consentText =
        QStringLiteral("I reviewed this account and confirm it is flat. Selection keeps entries paused.");
    consent->setObjectName(QString::fromLatin1(control_panel_keys::consent));
    consent->setChecked(_consent);
    consent->setEnabled(!_busy && !_expired);
    connect(consent, &QCheckBox::toggled, this, [this](bool checked) {
        // Consent is kept in the member because this box is replaced by the rebuild that follows.
        _consent = checked && !_busy && !_expired;
        rebuild();
    });
    column->addWidget(panelConsent(consent, consentText, box));
    // Unlike the Start review, this one is not renewed in place: confirm stays disabled, and the
    // member cancels and selects again.
    if (_expired) {
        column->addWidget(tessaryLabel(QStringLiteral("This selection review expired. Cancel and refresh it."),
                                     ui::TextRole::bodyMedium, box, control_panel_keys::expired));
    }
    auto* row = new QHBoxLayout;
    QPushButton* confirm = tessaryButton(QStringLiteral("Confirm selection · keep paused"), control_panel_keys::confirm,
                                       ui::ButtonKind::filled, box);
    confirm->setEnabled(!_busy && _consent && !_expired);
    connect(confirm, &QPushButton::clicked, this, [this] { action(Operation::select); });
    QPushButton* cancel = tessaryButton(QStringLiteral("Cancel"), control_panel_keys::cancel, ui::ButtonKind::text, box);
    cancel->setEnabled(!_busy);
    connect(cancel, &QPushButton::clicked, this, [this] {
        closeReviews();
        schedule();
        rebuild();
    });
    row->addWidget(confirm);
    row->addWidget(cancel);
    row->addStretch(1);
    column->addLayout(row);
    return box;
}

} // namespace velk::app

#include "moc_control_panel.cpp"
