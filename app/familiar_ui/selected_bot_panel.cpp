/*
 * Shows one trading account's selected bot with a status line and one fitting control, and keeps
 * both in step with a store of server reads. The first show starts open(), which finds or makes
 * the store and gives it to hold(); from then on each change of the store runs rebuild(), which
 * derives the view from the store's rows. refresh() loads into that store and then arms a
 * single-shot timer that calls it again, so reads form a chain in which one runs at a time. A
 * requested pause keeps its revision in _pauseRevision, which makes the chain faster and its reads
 * forced until a status confirms it. After a wait the coroutines check a QPointer before they
 * touch members, since the panel may be gone by then.
 */
#include "app/familiar_ui/selected_bot_panel.h"

#include "app/tessary/tessary_control_api.h"
#include "app/tessary_ui/control_panel.h"
#include "workspace/core/bots/bot_state.h"
#include "workspace/core/bots/tessary_state.h"
#include "workspace/core/models/icon_points.h"
#include "workspace/core/models/models.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/lifecycle.h"
#include "workspace/core/service/async_step.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/bots/bot_controls.h"
#include "workspace/ui/bots/suite/bot_power_switch.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/overlays/action_dialog.h"
#include "workspace/ui/components/support/role_label.h"
#include "workspace/ui/onboarding/onboarding_journey.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>

namespace velk::app {

namespace {

namespace keys = selected_bot_panel_keys;
const QString tessaryId = QStringLiteral("tessary");
// Opens in the settings route when no bot is selected yet.
const QString defaultSettingsBot = QStringLiteral("velk-trade-engine");
constexpr std::chrono::seconds botsMaxAge{15};

// Gives an empty text for a value that is not a string, so callers treat a wrongly typed id like
// an empty one.
QString textOf(const Json& row, const char* key)
{
    const Json& value = models::field(row, key);
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

// The first row of a list whose fields equal the given texts.
std::optional<Json> firstRow(const Json& data, const char* list, std::initializer_list<std::pair<const char*, QString>> match)
{
    // Each pair must match exactly; with duplicate rows the first in list order wins.
    for (const Json& row : models::objects(data, list)) {
        bool all = true;
        for (const auto& [key, wanted] : match)
            all = all && textOf(row, key) == wanted;
        if (all)
            return row;
    }
    return std::nullopt;
}

// The key becomes the object name, by which the control can be found in the widget tree.
QPushButton* keyedPush(const QString& text, ui::ButtonKind kind, const char* key, QWidget* parent)
{
    // Acts on Enter and Return as on Space, like the journey's controls.
    auto* button = new ui::JourneyButton(text, parent);
    button->setObjectName(QLatin1String(key));
    button->setFocusPolicy(Qt::StrongFocus);
    ui::setButtonKind(button, kind);
    return button;
}

} // namespace

SelectedBotPanel::SelectedBotPanel(std::shared_ptr<const AuthSession> session, VelkAccount account,
                                   AccountCatalog catalog, std::function<bool()> isCurrent,
                                   std::function<void(const QString&)> openRoute,
                                   const VelkTessaryControlApi* controlApi, std::shared_ptr<FamiliarStore> store,
                                   SelectedBotStoreFactory storeFactory, bool locked, bool compact,
                                   bool stopPauseOnly, SelectedBotPanelServices services, QWidget* parent)
    : ui::AdaptiveWidget(parent), _session(std::move(session)), _account(std::move(account)),
      _catalog(std::move(catalog)), _isCurrent(std::move(isCurrent)), _openRoute(std::move(openRoute)),
      _controlApi(controlApi), _givenStore(std::move(store)), _storeFactory(std::move(storeFactory)), _locked(locked),
      _compact(compact), _stopPauseOnly(stopPauseOnly), _services(std::move(services))
{
    // The rest of the class uses the lifecycle pointer without a null check, so a panel given none
    // makes and keeps its own.
    if (!_services.lifecycle) {
        _ownLifecycle = std::make_unique<platform::AppLifecycle>();
        _services.lifecycle = _ownLifecycle.get();
    }
    connect(_services.lifecycle, &platform::AppLifecycle::stateChanged, this, [this] { lifecycleChanged(); });
    _timer = _services.timers.createTimer(this);
    // Single shot, because each finished refresh decides afresh whether and when the next one
    // runs.
    _timer->setSingleShot(true);
    connect(_timer.get(), &platform::Timer::timeout, this, [this] { launch(refresh(_pollForced)); });
    // The order matters: buildParts() makes the control slot and labels, rearrange() places them,
    // and rebuild() fills them.
    buildParts();
    rearrange(true);
    rebuild();
}

SelectedBotPanel::~SelectedBotPanel()
{
    // Set first, so that a rebuild or refresh reached during the teardown returns at once.
    _disposed = true;
    _timer->stop();
    if (_dialog)
        _dialog->deleteLater();
    // Cut before the store is disposed, so that a change it reports while ending cannot reach a
    // half-destroyed panel.
    disconnect(_storeConnection);
    // Only a store the panel made is its own to end.
    if (_panelStore && _ownsStore)
        _panelStore->dispose();
}

bool SelectedBotPanel::current() const
{
    // A panel made without the callback counts as current for its whole life.
    return !_isCurrent || _isCurrent();
}

void SelectedBotPanel::showEvent(QShowEvent* event)
{
    ui::AdaptiveWidget::showEvent(event);
    // A widget can be shown many times, for example after being hidden; only the first show opens
    // the store.
    if (_started)
        return;
    _started = true;
    // Deferred to the event loop, so the store work starts after the show event has been handled.
    // With the panel as context, the call is dropped if the panel is destroyed first.
    QTimer::singleShot(0, this, [this] { launch(open()); });
}

QCoro::Task<void> SelectedBotPanel::open()
{
    if (_panelStore)
        co_return;
    // Turns null when the panel is destroyed, which can happen during any wait below; the locals
    // live on in the coroutine's frame, the members do not.
    QPointer<SelectedBotPanel> self(this);
    std::shared_ptr<FamiliarStore> store = _givenStore;
    bool own = false;
    try {
        if (!store && _storeFactory) {
            // A copy, because the factory may itself be a coroutine lambda whose captures live in
            // the function object; the member could vanish with the panel in the middle of the
            // wait.
            SelectedBotStoreFactory factory = _storeFactory;
            auto lending = factory();
            store = co_await std::move(lending);
        }
        if (!self)
            co_return;
        if (!store) {
            // Neither given nor lent: the panel makes its own, which follows
            // no account switch.
            if (!_services.storeServices)
                throw std::runtime_error("no store");
            own = true;
            auto making = createFamiliarStore(_account, _isCurrent, [](const QString&) {}, _session,
                                              FamiliarStoreOptions{}, *_services.storeServices);
            store = co_await std::move(making);
        }
    } catch (...) {
        // The note is the whole error handling: without a store no poll is armed, and since
        // _started stays set a later show does not try again.
        if (self) {
            _message = selected_bot_notes::storeFailed;
            rebuild();
        }
        co_return;
    }
    // A store made here was not yet handed to hold(), so the destructor would not end it; it must
    // be disposed on this path. A given or lent store is left alone.
    if (!self || !current()) {
        if (own && store)
            store->dispose();
        co_return;
    }
    hold(std::move(store), own);
    auto refreshing = refresh(false);
    co_await std::move(refreshing);
}

// Takes the store for the rest of the panel's life. open() returns early once one is held, so the
// connection is made once.
void SelectedBotPanel::hold(std::shared_ptr<FamiliarStore> store, bool own)
{
    _panelStore = std::move(store);
    _ownsStore = own;
    _storeConnection = connect(_panelStore.get(), &workspace::VelkStore::changed, this, [this] { rebuild(); });
    rebuild();
}

QCoro::Task<void> SelectedBotPanel::refresh(bool force)
{
    // A call during a running read returns without queueing another; the running one arms the next
    // poll when it ends. An inactive application arms nothing, and lifecycleChanged() restarts the
    // chain.
    if (_disposed || !_panelStore || _refreshing || !_active)
        co_return;
    _refreshing = true;
    QPointer<SelectedBotPanel> self(this);
    // Keeps the store alive across the waits, even if the panel releases its own reference
    // meanwhile.
    const std::shared_ptr<FamiliarStore> store = _panelStore;
    const QString accountId = _account.id();
    workspace::LoadOptions options;
    options.force = force;
    options.maxAge = botsMaxAge;
    options.background = true;
    bool failed = false;
    try {
        auto bots = store->load(QStringLiteral("bots"), QStringLiteral("/api/bots"), options);
        co_await std::move(bots);
        if (self && current()) {
            // Asked only after the bots have loaded, because the selection comes from that very
            // data. A switch to Tessary is thus followed by its status in the same pass.
            if (selected() == tessaryId) {
                auto tessary = store->load(QStringLiteral("tessary:") + accountId, QStringLiteral("/api/tessary"), options);
                co_await std::move(tessary);
            }
            if (self) {
                // Ends the follow-up once the held status confirms the requested revision. The
                // data check keeps the empty stand-by object of tessaryStatus() from being judged
                // as a report.
                if (_pauseRevision && store->holdsResource(QStringLiteral("tessary:") + accountId)
                    && store->resource(QStringLiteral("tessary:") + accountId)->data
                    && workspace::tessaryPauseConfirmed(tessaryStatus(), *_pauseRevision, _services.clock))
                    _pauseRevision.reset();
                // Runs after the confirmation check, since a revision still pending decides which
                // note is shown.
                setNote();
                rebuild();
            }
        }
    } catch (...) {
        failed = true;
    }
    if (!self)
        co_return;
    // A failed read keeps the store's earlier data on show and only changes the note; the code
    // below still arms the next poll.
    if (failed) {
        _message = selected_bot_notes::refreshFailed;
        rebuild();
    }
    // Cleared on success and failure alike; left set, it would turn every later refresh away and
    // end the polling.
    _refreshing = false;
    // pause() may have armed the timer while this read was running; schedule() now decides anew,
    // and may decide on no poll at all.
    cancel();
    schedule();
}

// A pending pause outranks a read error. With neither, the note is cleared, so an earlier failure
// or pause note lasts until the next refresh that gets through.
void SelectedBotPanel::setNote()
{
    if (_pauseRevision) {
        _message = selected_bot_notes::pauseWaiting;
        return;
    }
    const bool failed = _panelStore && _panelStore->holdsResource(QStringLiteral("bots"))
                        && _panelStore->resource(QStringLiteral("bots"))->error.has_value();
    _message = failed ? std::optional<QString>(selected_bot_notes::lastConfirmed) : std::nullopt;
}

void SelectedBotPanel::schedule()
{
    // Without a suite row the selection is unknown and polling goes on; only a loaded row naming
    // another bot, or none, stops it here.
    if (_disposed || !_active)
        return;
    // The power pill polls the other bots on its own.
    if (suite() && selected() != tessaryId)
        return;
    qint64 delay = pollMs;
    // pause() arms the first one-second wait itself with the count at 0. Counts 0 to 19 here give
    // up to 20 more, and from count 20 on the wait is 15 seconds, still forced, until the revision
    // is confirmed.
    if (_pauseRevision) {
        if (_pausePolls < followPolls)
            delay = followMs;
        ++_pausePolls;
    }
    arm(delay, _pauseRevision.has_value());
}

// Starting a running timer restarts it, so there is at most one pending poll. The forced flag is
// read when the timer fires, so the latest call decides.
void SelectedBotPanel::arm(qint64 ms, bool forced)
{
    _pollDelayMs = ms;
    _pollForced = forced;
    _timer->start(ms);
}

void SelectedBotPanel::cancel()
{
    _timer->stop();
}

std::optional<qint64> SelectedBotPanel::pollDelayMs() const
{
    // cancel() leaves the last delay stored, so the timer itself is asked whether that value still
    // means anything.
    if (!_timer->isActive())
        return std::nullopt;
    return _pollDelayMs;
}

// Leaving the resumed state stops the pending poll, and a read already under way arms no new one
// because _active is false. Coming back reads at once and forced, as the held data may be old.
void SelectedBotPanel::lifecycleChanged()
{
    _active = _services.lifecycle->state() == platform::AppLifecycle::State::resumed;
    cancel();
    if (_active)
        launch(refresh(true));
}

QCoro::Task<void> SelectedBotPanel::tessaryReview()
{
    // _reviewing stays set from here until the action ends, which for the start review includes
    // the time its dialog is open, so a second click cannot start another action.
    if (_reviewing || _locked || !_controlApi)
        co_return;
    _reviewing = true;
    rebuild();
    QPointer<SelectedBotPanel> self(this);
    bool failed = false;
    try {
        // The condition is "enabled or stop-only" as a whole. An enabled Tessary gets the pause,
        // and a stop-only panel can never reach the start review, even when Tessary is off.
        auto action = models::isTrue(tessaryStatus(), "enabled") || _stopPauseOnly ? pause() : startReview();
        co_await std::move(action);
    } catch (...) {
        failed = true;
    }
    if (!self)
        co_return;
    // Exceptions from pause() and startReview() end here; both leave the error note to this place.
    if (failed)
        _message = selected_bot_notes::controlsFailed;
    _reviewing = false;
    rebuild();
}

// Sends the pause, puts the returned status into the store and follows its revision. It throws
// when the revision is unusable, since nothing could then be confirmed.
QCoro::Task<void> SelectedBotPanel::pause()
{
    QPointer<SelectedBotPanel> self(this);
    auto pausing = _controlApi->pauseAccount(*_session, _catalog, _account);
    const Json status = co_await std::move(pausing);
    if (!self || !current())
        co_return;
    const std::optional<qint64> revision = account_api::wholeNumber(models::field(status, "revision"));
    if (!revision)
        throw std::runtime_error("pause revision is not a whole number");
    // Stored before the store is updated, so that a rebuild set off by that update already finds
    // the pause pending and keeps the button disabled.
    _pauseRevision = revision;
    _pausePolls = 0;
    if (_panelStore)
        _panelStore->updateResource(QStringLiteral("tessary:") + _account.id(), status);
    // Updating the store runs other listeners' code, which may have destroyed the panel.
    if (!self)
        co_return;
    // The answer may already carry the confirmation; then the follow-up ends here without waiting
    // for a poll.
    const bool confirmed = workspace::tessaryPauseConfirmed(status, *revision, _services.clock);
    _message = confirmed ? selected_bot_notes::paused : selected_bot_notes::pauseWaiting;
    if (confirmed)
        _pauseRevision.reset();
    // Replaces a slower poll that may be pending. One forced read follows after a second even when
    // the pause is already confirmed.
    cancel();
    if (_active)
        arm(followMs, true);
}

// Reads fresh controls before showing anything, so the dialog opens on the server's present
// settings rather than on the store's possibly older status.
QCoro::Task<void> SelectedBotPanel::startReview()
{
    QPointer<SelectedBotPanel> self(this);
    auto reading = _controlApi->controls(*_session, _catalog, _account);
    const TessaryControlSnapshot state = co_await std::move(reading);
    if (!self || !current())
        co_return;
    const TessarySettingsSnapshot settings = state->settings();
    const bool enabled = models::isTrue(settings->status(), "enabled");
    auto* dialog = new ui::ActionDialog(
        this, enabled ? QStringLiteral("Tessary controls") : QStringLiteral("Start Tessary For Life"), 640);
    dialog->setObjectName(QLatin1String(keys::dialog));
    // Weak, so that the dialog's callback does not keep a store alive after its owners have let it
    // go.
    std::weak_ptr<FamiliarStore> store = _panelStore;
    const QString key = QStringLiteral("tessary:") + _account.id();
    auto* panel = new TessaryControlPanel(
        *_controlApi, TessaryControlPanelInputs{*_session, _catalog, settings},
        [self, store, key, last = std::make_shared<qint64>(settings->revision())](TessarySettingsSnapshot reported) {
            // Only a newer snapshot goes into the store.
            const std::shared_ptr<FamiliarStore> held = store.lock();
            if (!self || !held || !reported || reported->revision() < *last)
                return;
            *last = reported->revision();
            held->updateResource(key, reported->status());
        },
        !enabled, _services.timers, *_services.lifecycle);
    panel->setFixedWidth(600);
    dialog->body()->addWidget(panel);
    dialog->addAction(QStringLiteral("Close"), QLatin1String(keys::dialogClose), 0);
    _dialog = dialog;
    // Waits until the dialog closes; the forced refresh below then picks up whatever was changed
    // in it.
    auto closing = ui::awaitActionDialog(dialog);
    co_await std::move(closing);
    if (!self)
        co_return;
    auto refreshing = refresh(true);
    co_await std::move(refreshing);
}

// Starts a task without waiting for it, for signal handlers, which cannot await.
void SelectedBotPanel::launch(QCoro::Task<void> task)
{
    static_cast<void>(workspace::AsyncStep::start(std::move(task)));
}

// ---- What it shows -------------------------------------------------------------

std::optional<Json> SelectedBotPanel::suite() const
{
    // The resource is looked up only after the store says it holds it; a held one may still have
    // no data, before its first load.
    if (!_panelStore || !_panelStore->holdsResource(QStringLiteral("bots")))
        return std::nullopt;
    const std::optional<Json>& data = _panelStore->resource(QStringLiteral("bots"))->data;
    if (!data)
        return std::nullopt;
    return firstRow(*data, "suites", {{"accountId", _account.id()}});
}

QString SelectedBotPanel::selected() const
{
    const std::optional<Json> row = suite();
    return row ? textOf(*row, "selected") : QString();
}

// Matches both account and bot, since the licenses list can hold rows of several bots for one
// account.
std::optional<Json> SelectedBotPanel::profile() const
{
    const QString bot = selected();
    if (bot.isEmpty() || !_panelStore || !_panelStore->holdsResource(QStringLiteral("bots")))
        return std::nullopt;
    const std::optional<Json>& data = _panelStore->resource(QStringLiteral("bots"))->data;
    if (!data)
        return std::nullopt;
    return firstRow(*data, "licenses", {{"accountId", _account.id()}, {"botId", bot}});
}

// Returns a copy, so the result stays valid when the store replaces its data.
Json SelectedBotPanel::tessaryStatus() const
{
    const QString key = QStringLiteral("tessary:") + _account.id();
    if (!_panelStore || !_panelStore->holdsResource(key))
        return Json::object();
    const std::optional<Json>& data = _panelStore->resource(key)->data;
    return data ? *data : Json::object();
}

QString SelectedBotPanel::title() const
{
    const QString bot = selected();
    return bot.isEmpty() ? QStringLiteral("Checking selection…") : ui::botTitle(bot);
}

// Tessary is judged by its own status, which needs no suite row beyond the selection; other bots
// need the row and also the Tessary status.
QString SelectedBotPanel::statusLine() const
{
    const QString bot = selected();
    if (bot == tessaryId)
        return workspace::tessaryEntryLabel(tessaryStatus());
    const std::optional<Json> row = suite();
    if (!row)
        return QStringLiteral("Checking selected Bot…");
    return workspace::suiteModuleStatus(*row, bot, _services.clock, tessaryStatus());
}

void SelectedBotPanel::buildParts()
{
    _controlSlot = new QWidget(this);
    auto* slotLayout = new QHBoxLayout(_controlSlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    // A compact panel consists of the control slot alone. The card, rows and labels stay null, so
    // code that uses them must check _compact first.
    if (_compact)
        return;

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    _headerRow = new QHBoxLayout;
    _headerRow->setSpacing(12);
    _headerRow->addWidget(new ui::IconGlyph(icons::bot, 22), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new ui::Eyebrow(QStringLiteral("SELECTED BOT")));
    _titleLabel = ui::roleLabel(QString(), ui::TextRole::titleMedium, QLatin1String(keys::title));
    _statusLabel = ui::roleLabel(QString(), ui::TextRole::bodySmall, QLatin1String(keys::status));
    // Plain text keeps Qt from reading markup in a bot title or status that comes from data.
    for (QLabel* label : {_titleLabel, _statusLabel}) {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
    }
    texts->addWidget(_titleLabel);
    texts->addWidget(_statusLabel);
    _headerRow->addLayout(texts, 1);
    column->addLayout(_headerRow);
    _underRow = new QHBoxLayout;
    column->addLayout(_underRow);
    _messageLabel = ui::roleLabel(QString(), ui::TextRole::bodySmall, QLatin1String(keys::message));
    _lockedLabel = ui::roleLabel(selected_bot_notes::locked, ui::TextRole::bodySmall, QLatin1String(keys::locked));
    for (QLabel* label : {_messageLabel, _lockedLabel}) {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        column->addWidget(label);
    }
    // "&&": a single ampersand would mark a shortcut letter.
    _settingsButton = keyedPush(QStringLiteral("Bot settings && selection"), ui::ButtonKind::text, keys::settings, body);
    _settingsButton->setAccessibleName(QStringLiteral("Bot settings & selection"));
    connect(_settingsButton, &QPushButton::clicked, this, [this] {
        const QString bot = selected();
        if (_openRoute)
            _openRoute(QStringLiteral("/app/bots?bot=") + (bot.isEmpty() ? defaultSettingsBot : bot));
    });
    column->addWidget(_settingsButton, 0, Qt::AlignLeft);
    _card = new ui::GlassCard(body, ui::GlassCardOptions{.key = QLatin1String(keys::card)}, this);
}

// Arrangement 0 puts the control in the header row, 1 under it. A width of 519 gives 1; 520 gives
// 0 unless the text scale is 1.4 or more.
int SelectedBotPanel::arrangementFor(int width) const
{
    if (_compact)
        return 0;
    return width < rowFrom || textScale() >= 1.4 ? 1 : 0;
}

// Builds a new top-level layout, so the old one must be gone when this runs. The card and the slot
// are reused, which keeps the control and its state across a change of width.
void SelectedBotPanel::arrange(int arrangement)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (_compact) {
        layout->addWidget(_controlSlot);
        return;
    }
    layout->addWidget(_card);
    layout->addStretch(1);
    _controlInRow = arrangement == 0;
    // A widget sits in one layout at a time, so adding the slot to one row takes it out of the
    // other.
    if (_controlInRow)
        _headerRow->addWidget(_controlSlot, 0, Qt::AlignTop);
    else
        _underRow->addWidget(_controlSlot, 0, Qt::AlignLeft);
}

void SelectedBotPanel::applyTheme()
{
    // The button's glyph is drawn in the theme's colours.
    rebuild();
}

// Brings the view in line with the store and the flags, and may be called at any time and
// repeatedly. The control is replaced only when its kind or record changes; otherwise its texts
// and state are updated in place.
void SelectedBotPanel::rebuild()
{
    if (_disposed)
        return;
    const QString bot = selected();
    const Json status = tessaryStatus();
    const bool enabled = models::isTrue(status, "enabled");
    QPointer<SelectedBotPanel> self(this);
    // Guarded by the QPointer, because the switch keeps this action as a plain function that no Qt
    // connection cuts off.
    auto review = [self] {
        if (self)
            self->launch(self->tessaryReview());
    };

    // Stays set-up when nothing is selected, no store is held yet, or the selected bot has no
    // license row for this account.
    ControlKind kind = ControlKind::setUp;
    Json identity;
    const std::optional<Json> row = profile();
    if (bot == tessaryId) {
        kind = _compact ? ControlKind::tessarySwitch : ControlKind::tessaryButton;
    } else if (_panelStore && row) {
        // The pill follows its record's live state in the store by the
        // record's id; it is made again only for another record, so that a
        // stop it is following survives the store's updates.
        kind = ControlKind::pill;
        identity = Json::array({bot.toStdString(), textOf(*row, "id").toStdString()});
    }
    // _controlKind starts as none, which is never chosen above, so the first pass always makes a
    // control and _control is not null below.
    if (kind != _controlKind || (kind == ControlKind::pill && identity != _controlIdentity)) {
        if (_control) {
            // deleteLater() works only once the event loop runs, so the old control is hidden now
            // to not show beside the new one. It is not deleted directly because its own click may
            // have led here.
            _control->hide();
            _control->deleteLater();
        }
        _control = nullptr;
        _controlKind = kind;
        _controlIdentity = identity;
        switch (kind) {
        case ControlKind::tessaryButton: {
            auto* button = keyedPush(QString(), ui::ButtonKind::filled, keys::tessary, _controlSlot);
            connect(button, &QPushButton::clicked, this, review);
            _control = button;
            break;
        }
        case ControlKind::tessarySwitch:
            // Made blank; the state, texts and action are set further down on this and every later
            // pass.
            _control = new ui::BotPowerSwitch(false, false, QString(), QString(), {}, _controlSlot);
            _control->setObjectName(QLatin1String(keys::tessary));
            break;
        case ControlKind::setUp: {
            auto* button = keyedPush(QStringLiteral("Set up all Bots"), ui::ButtonKind::outlined, keys::setUp,
                                     _controlSlot);
            connect(button, &QPushButton::clicked, this, [this] {
                if (_openRoute)
                    _openRoute(QStringLiteral("/app/setup"));
            });
            _control = button;
            break;
        }
        case ControlKind::pill: {
            ui::BotPowerPill::Options options;
            // The bot id is copied into the link. That holds because another selected bot changes
            // the identity and so gets a new pill.
            options.open = [self, bot] {
                if (self && self->_openRoute)
                    self->_openRoute(QStringLiteral("/app/bots?bot=") + bot);
            };
            options.botRecord = row;
            options.stoppingOnly = _stopPauseOnly;
            options.lifecycle = _services.lifecycle;
            _control = new ui::BotPowerPill(*_panelStore, std::move(options), _controlSlot);
            _control->setObjectName(QLatin1String(keys::control));
            break;
        }
        }
        _controlSlot->layout()->addWidget(_control);
    }

    if (kind == ControlKind::tessaryButton) {
        auto* button = static_cast<QPushButton*>(_control);
        // The first match wins: a running review hides the enabled state, and "Entries paused" is
        // shown only when Tessary is off and may not be started from here.
        const QString label = _reviewing           ? QStringLiteral("Loading review…")
                              : enabled            ? QStringLiteral("Pause new entries")
                              : _stopPauseOnly     ? QStringLiteral("Entries paused")
                                                   : QStringLiteral("Start");
        button->setText(label);
        button->setIcon(ui::glyphIcon(enabled ? icons::pause : icons::play, ui::themeOf(button).filledButton.foreground));
        // Disabled while a pause awaits confirmation, so it is not sent twice, and when stop-only
        // mode leaves nothing to pause.
        button->setEnabled(!_locked && !_reviewing && !_pauseRevision && _controlApi
                           && !(_stopPauseOnly && !enabled));
    } else if (kind == ControlKind::tessarySwitch) {
        // Follows the entry label rather than the "enabled" field, so the switch shows on only for
        // the status that reads "AUTO ON".
        const bool on = workspace::tessaryEntryLabel(status) == QLatin1String("AUTO ON");
        const bool busy = _reviewing || models::isTrue(status, "pending");
        std::function<void()> action;
        // Left empty while locked, reviewing or without a control API, so the switch is then given
        // no action to run.
        if (!_locked && !_reviewing && _controlApi)
            action = review;
        static_cast<ui::BotPowerSwitch*>(_control)->setState(
            on, busy, on ? QStringLiteral("Pause") : QStringLiteral("Start"),
            QStringLiteral("Review Tessary For Life on ") + _account.login(), std::move(action));
    } else if (kind == ControlKind::setUp) {
        _control->setEnabled(!_locked);
    } else {
        // The pill takes no input while the page around has unsaved edits.
        _control->setEnabled(!_locked);
    }

    // The labels below exist only in the card form.
    if (_compact)
        return;
    _titleLabel->setText(title());
    _statusLabel->setText(statusLine());
    _messageLabel->setText(_message.value_or(QString()));
    // Hidden rather than left empty, so that no blank line remains in the column.
    _messageLabel->setVisible(_message.has_value());
    _lockedLabel->setVisible(_locked);
}

} // namespace velk::app

#include "moc_selected_bot_panel.cpp"
