/*
 * Shows the state of an account's bot suite for one product and sends the member's select,
 * settings, start, resume and stop requests. The page supplies inputs, while a timer polls the
 * service; both feed one current record, which is replaced only by a newer one or by the reply to
 * the card's own request. Each change derives a fresh set of facts from that record and rebuilds
 * the card's content from them. Requests wait across sheets and network calls, so they check that
 * the card, member, account and engine are still the same before acting. The selector at the end
 * loads the bots list and hosts such a card for the current account.
 */
#include "workspace/ui/bots/suite/bot_suite_card.h"

#include "workspace/core/bots/bot_state.h"
#include "workspace/core/models/models.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/bots/suite/bot_sheets.h"
#include "workspace/ui/bots/suite/bot_suite_actions.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/controls/expansion_tile.h"
#include "workspace/ui/components/overlays/snack_bar.h"
#include "workspace/ui/components/support/role_label.h"
#include "workspace/ui/member/member_failures.h"
#include "workspace/ui/theme/theme.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace velk::ui {

namespace {

const QString suiteCardQuickScalp = QStringLiteral("orvane-quick-scalp");
const QString suiteCardSemiAuto = QStringLiteral("orvane-semi-auto");
const QString suiteCardTradeEngine = QStringLiteral("velk-trade-engine");
const QString suiteCardTessary = QStringLiteral("tessary");
// Also shown when the engine's generation, or the state a resume relied on, changed while the
// sheet was open.
const QString suiteCardAccountChanged =
    QStringLiteral("Account changed during review. Nothing was sent. Reopen the selected account.");
constexpr int suiteCardFeedbackMs = 8000;

// Missing text reads as empty here, which suits comparisons; models::textValue without a default
// is used where a text is shown.
QString suiteCardText(const Json& value, std::string_view key)
{
    return models::textValue(value, key, QString());
}

// A missing, infinite or NaN value gives the fallback, so comparisons and integer casts that use
// the result always have an ordinary number.
double suiteCardNumber(const Json& value, std::string_view key, double fallback = 0)
{
    const std::optional<double> number = models::number(value, key);
    return number && std::isfinite(*number) ? *number : fallback;
}

qint64 suiteCardWhole(const Json& value, std::string_view key)
{
    return qint64(std::trunc(suiteCardNumber(value, key)));
}

// A mode not listed here is returned unchanged, so it appears raw on the card instead of
// vanishing.
QString suiteCardModeWord(const QString& mode)
{
    if (mode == QLatin1String("active"))
        return QStringLiteral("Running");
    if (mode == QLatin1String("paused"))
        return QStringLiteral("Stopped");
    if (mode == QLatin1String("protect"))
        return QStringLiteral("New trades paused");
    if (mode == QLatin1String("stopping"))
        return QStringLiteral("Stopping");
    return mode;
}

QPushButton* suiteCardButton(const QString& text, const QString& key, ButtonKind kind, bool enabled, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(key);
    setButtonKind(button, kind);
    button->setEnabled(enabled);
    return button;
}

// Runs a page's refresh without letting its failure reach the card.
QCoro::Task<void> suiteCardRefresh(std::function<QCoro::Task<void>()> refresh)
{
    try {
        // `refresh` is held by value in this coroutine, so the callable lives until its task ends
        // even if setInputs replaces the page's copy meanwhile.
        QCoro::Task<void> running = refresh();
        co_await std::move(running);
    } catch (...) {
    }
}

// A plain function with a value parameter copies the pointer into the coroutine's frame. The
// refresh callback can therefore return this task without its own captures having to outlive the
// call.
QCoro::Task<void> suiteSelectorLoad(QPointer<TessarySuiteSelector> selector)
{
    if (selector) {
        QCoro::Task<void> loading = selector->load();
        co_await std::move(loading);
    }
}

} // namespace

// Everything the card concludes from its record and inputs at one moment. It is computed afresh by
// derive() and not kept in the card, so after a wait the live members must be read again rather
// than an old copy of this.
struct BotSuiteCard::Derived {
    bool selected = false;
    Json command = Json::object();
    Json draft = Json::object();
    // Zero when no draft has been saved; _send refuses to go on below 1.
    qint64 draftRevision = 0;
    bool saved = false;
    QString profileId;
    QString mode;
    bool confirmed = false;
    // The revision a resume can run without sending the draft, or none. It may be lower than the
    // draft's revision.
    std::optional<qint64> resumeRevision;
    bool resumeRunsOlder = false;
    // The action the main button sends, either "settings" or "select".
    QString actionWord;
    bool pending = false;
    bool ready = false;
    bool startSelects = false;
    bool stopNeedsAttention = false;
    std::optional<QString> stopProgress;
    Json settingsUpdate = Json::object();
    bool ownTradesOnly = false;
    workspace::SuiteDisplay display;
    bool basketStopTooWide = false;
    // A ready-made tail such as " (… open now)" with its leading blank, or empty, so that
    // sentences can append it without a test.
    QString openNow;
    bool waitingForFlat = false;
    std::optional<QString> shownNotice;
    bool changeNotRunning = false;
};

// _suite starts as a copy of the page's record and then moves on with polls and replies.
// _inputs.suite stays as the page gave it and serves to notice that the page has switched to
// another engine.
BotSuiteCard::BotSuiteCard(workspace::VelkStore& store, Inputs inputs, QWidget* parent)
    : QWidget(parent), _store(&store), _inputs(std::move(inputs)), _suite(_inputs.suite), _lifecycle(_inputs.lifecycle)
{
    setObjectName(_inputs.key.isEmpty() ? QStringLiteral("bot-suite-card") : _inputs.key);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _content = new QWidget;
    auto* contentLayout = new QVBoxLayout(_content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    _card = new GlassCard(_content, {.key = QStringLiteral("bot-suite-glass")}, this);
    layout->addWidget(_card);
    if (_lifecycle)
        connect(_lifecycle.data(), &platform::AppLifecycle::stateChanged, this, &BotSuiteCard::lifecycleChanged);
    rebuild();
    _schedule();
}

BotSuiteCard::~BotSuiteCard() { cancelTimer(); }

// Takes new inputs without losing a fresher record: the page may hand over data older than the
// last poll, and then only the other inputs take effect.
void BotSuiteCard::setInputs(Inputs inputs)
{
    // Copied first, because `inputs` is moved from on the next line.
    const Json record = inputs.suite;
    _inputs = std::move(inputs);
    if (_lifecycle != _inputs.lifecycle) {
        // Without this the old lifecycle object would go on starting and stopping the polls of
        // this card.
        if (_lifecycle)
            disconnect(_lifecycle.data(), nullptr, this, nullptr);
        _lifecycle = _inputs.lifecycle;
        if (_lifecycle)
            connect(_lifecycle.data(), &platform::AppLifecycle::stateChanged, this, &BotSuiteCard::lifecycleChanged);
    }
    if (newer(record)) {
        // Has to be compared before _suite is overwritten, since the check is made against the old
        // record.
        if (controlChanged(record)) {
            _notice.reset();
            // Leaves the dismissal to the event loop, so the message bar is not closed while the
            // caller is still in the middle of its update.
            _closeFeedback(true);
        }
        _suite = record;
    }
    _schedule();
    // Runs even when the record was not newer, because login, draft or the dirty flag may have
    // changed.
    rebuild();
}

// Has a value only while a poll is waiting to start; none during a poll, in the background or
// after cancelTimer().
std::optional<qint64> BotSuiteCard::scheduledDelay() const
{
    if (_timer && _timer->isActive())
        return _timerDelay;
    return std::nullopt;
}

// Orders records by engine, then command sequence, then lastSeen. Sequence 8 beats 7 whatever the
// times are; at equal sequences the later or equal time wins, so an identical record is accepted
// too. Another engine always counts as newer, because its numbers cannot be compared with these.
// Missing numbers count as 0.
bool BotSuiteCard::newer(const Json& record) const
{
    if (suiteCardText(record, "engineId") != suiteCardText(_suite, "engineId"))
        return true;
    const double a = suiteCardNumber(models::object(record, "command"), "sequence");
    const double b = suiteCardNumber(models::object(_suite, "command"), "sequence");
    if (a != b)
        return a > b;
    return suiteCardNumber(record, "lastSeen") >= suiteCardNumber(_suite, "lastSeen");
}

// Looks only at mode, selection and the command's id, sequence and status. A record that differs
// just in lastSeen is no change of control, so it does not wipe the member's notice.
bool BotSuiteCard::controlChanged(const Json& record) const
{
    for (const char* key : {"mode", "selected"}) {
        if (!models::sameJson(models::field(record, key), models::field(_suite, key)))
            return true;
    }
    const Json a = models::object(record, "command");
    const Json b = models::object(_suite, "command");
    for (const char* key : {"id", "sequence", "status"}) {
        if (!models::sameJson(models::field(a, key), models::field(b, key)))
            return true;
    }
    return false;
}

QString BotSuiteCard::title() const
{
    const QString& product = _inputs.product;
    if (product == suiteCardTradeEngine)
        return QStringLiteral("Velk Trade Engine");
    if (product == suiteCardQuickScalp)
        return QStringLiteral("ORVANE Quick Scalp");
    if (product == suiteCardSemiAuto)
        return QStringLiteral("ORVANE Semi Auto");
    if (product == suiteCardTessary)
        return QStringLiteral("Tessary for Life");
    return QStringLiteral("Bot");
}

// Short names for use within sentences, where title() gives the full product name. An unknown
// selection reads "Another Bot", which fits "In use on this account: ".
QString BotSuiteCard::_botName(const QString& product)
{
    if (product == suiteCardTradeEngine)
        return QStringLiteral("Velk Trade Engine");
    if (product == suiteCardQuickScalp)
        return QStringLiteral("Quick Scalp");
    if (product == suiteCardSemiAuto)
        return QStringLiteral("Semi Auto");
    if (product == suiteCardTessary)
        return QStringLiteral("Tessary");
    return QStringLiteral("Another Bot");
}

// Reads the record, inputs and clock and changes nothing, so it can be called from a rebuild and
// at the start of a request alike.
BotSuiteCard::Derived BotSuiteCard::derive() const
{
    Derived d;
    const Json& suite = _suite;
    const QString& product = _inputs.product;
    const platform::Clock& clock = _store->clock();
    d.selected = suiteCardText(suite, "selected") == product;
    d.command = models::object(suite, "command");
    d.draft = models::object(_inputs.botRecord, "draft");
    // A draft without a usable revision gives 0 and so counts as not saved.
    d.draftRevision = suiteCardWhole(d.draft, "revision");
    d.saved = d.draftRevision > 0;
    d.profileId = models::textValue(_inputs.botRecord, "id");
    d.mode = models::textValue(suite, "mode");
    d.confirmed = workspace::suiteSettingsConfirmed(suite, product, d.profileId, Json(d.draftRevision));
    d.resumeRevision = workspace::suiteAppliedResume(suite, product, d.profileId);
    // With revision 5 resumable and the draft at 7 this is true; with both at 7 it is false, and
    // the resume then uses the ordinary review.
    d.resumeRunsOlder = d.resumeRevision && *d.resumeRevision < d.draftRevision;
    // "settings" needs this product selected, a service that takes settings updates and a last
    // command that was applied. In other cases the module is selected again, even if it is already
    // the selected one.
    d.actionWord = d.selected && models::isTrue(suite, "settingsUpdateReady")
                           && models::isText(models::field(d.command, "status"), "applied")
                       ? QStringLiteral("settings")
                       : QStringLiteral("select");
    d.pending = models::isTrue(suite, "pending");
    d.ready = models::isTrue(suite, "ready");
    d.startSelects = models::isTrue(suite, "startSelects");
    d.stopNeedsAttention = models::isText(models::field(models::object(suite, "stop"), "status"), "needs_attention");
    d.stopProgress = suiteStopProgressText(suite, clock);
    d.settingsUpdate = models::object(suite, "settingsUpdate");
    d.ownTradesOnly = workspace::suiteOwnTradesOnly(suite, product);
    d.display = workspace::suiteDisplay(suite, clock);
    const Json settings = models::object(d.draft, "settings");
    // The -1 default keeps a draft without SL_Mode from matching. The comparison is strict: with
    // the default limit of 5, a value of 5 passes and 5.5 is too wide.
    d.basketStopTooWide = product == suiteCardQuickScalp && suiteCardNumber(settings, "SL_Mode", -1) == 3
                          && suiteCardNumber(settings, "SL_Value") > suiteCardNumber(suite, "maxBasketStopPercent", 5);
    // The count describes the selected module only. Zero or an unknown count leaves the tail
    // empty.
    if (d.selected) {
        const std::optional<qint64> own = workspace::suiteOwnBook(suite);
        if (own && *own >= 1)
            d.openNow = QStringLiteral(" (") + workspace::openTradesText(*own) + QStringLiteral(" open now)");
    }
    // Applies only to a pending settings update. It waits for closed trades either because the
    // service cannot change settings live or because the reason says so.
    d.waitingForFlat = d.pending && !d.settingsUpdate.empty()
                       && (!models::isTrue(suite, "liveSettingsReady")
                           || models::isText(models::field(d.settingsUpdate, "reason"), "WAITING_FOR_FLAT"));
    const QString status = suiteCardText(d.command, "status");
    // The notice is the reply's message, recognised here by its opening words. Once the command is
    // applied, "Selection sent" would be out of date, so a confirmation replaces it; _notice
    // itself is left alone.
    if (status == QLatin1String("applied") && _notice && _notice->startsWith(QLatin1String("Selection sent"))) {
        d.shownNotice = QStringLiteral("MT5 confirmed this. ") + _botName(models::textValue(suite, "selected"))
                        + QStringLiteral(" is ") + suiteCardModeWord(d.mode).toLower() + QLatin1Char('.');
    } else {
        d.shownNotice = _notice;
    }
    // Needs the resumeApplied key to be present, even with an empty value, so a suite that does
    // not report it never shows this claim. For example, a draft at revision 7 while the last
    // applied command for the same profile carried 5 means that the latest change is not running.
    d.changeNotRunning = suite.is_object() && suite.contains("resumeApplied") && !d.resumeRevision && d.selected
                         && d.saved && !d.confirmed && !d.pending && d.mode != QLatin1String("paused")
                         && (product == suiteCardQuickScalp || product == suiteCardSemiAuto)
                         && status == QLatin1String("applied")
                         && models::textValue(d.command, "profileId") == d.profileId
                         && suiteCardWhole(d.command, "revision") < d.draftRevision;
    return d;
}

// Builds a complete new body and then swaps it in, so nothing may be remembered in the widgets.
// What has to survive, such as the notice, the busy flag and the opened result, lives in members.
void BotSuiteCard::rebuild()
{
    const Derived d = derive();
    const Json& suite = _suite;
    const QString& product = _inputs.product;
    const bool orvane = product == suiteCardQuickScalp || product == suiteCardSemiAuto;
    const QString status = suiteCardText(d.command, "status");

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    column->addWidget(roleLabel(d.display.headline, TextRole::titleMedium, QStringLiteral("bot-suite-headline"), body));
    column->addWidget(roleLabel(QLatin1Char('#') + _inputs.login + QStringLiteral(" · ") + _inputs.server,
        TextRole::bodySmall, QStringLiteral("bot-suite-account"), body));

    // The first true case supplies the single status line, from most to least urgent: leftover
    // trades, a stop on its way, other attention, and then the normal state or the wait for a
    // connection.
    QString line;
    if (d.stopNeedsAttention) {
        line = models::textValue(models::object(suite, "stop"), "reason");
    } else if (d.stopProgress) {
        line = *d.stopProgress;
    } else if (d.display.needsAttention) {
        // Replaces the general attention text, because the member has to know which settings
        // Resume will run before pressing it.
        if (d.resumeRunsOlder) {
            line = workspace::suiteRefusedDraft(suite, Json(d.draftRevision))
                       ? QStringLiteral("New entries are paused. MT5 refused your saved change (")
                             + workspace::suiteRefusalText(suite)
                             + QStringLiteral(") and runs the settings before it. Resume runs those; your change "
                                              "stays saved and is not sent.")
                       : QStringLiteral("New entries are paused. The Bot runs settings from before your saved "
                                        "changes. Resume runs those; your saved changes are not applied and stay "
                                        "saved.");
        } else {
            line = d.display.attentionText;
        }
    } else if (d.display.online) {
        // "stopping" is checked before `pending`, since closing trades says more than a general
        // wait for MT5.
        if (d.mode == QLatin1String("stopping")) {
            line = QStringLiteral("Closing your trades, then stopping the Bot");
        } else if (d.pending) {
            // A pending command without a settings update is a plain control command. With one,
            // the text depends on whether it waits for trades to close.
            if (d.settingsUpdate.empty())
                line = QStringLiteral("Waiting for MT5 to confirm");
            else if (models::isText(models::field(d.settingsUpdate, "reason"), "WAITING_FOR_FLAT"))
                line = d.ownTradesOnly
                           ? QStringLiteral("Settings saved · they apply when this Bot’s own trades are closed")
                           : QStringLiteral("Settings saved · they apply when no trades are open");
            else
                line = QStringLiteral("Applying saved settings");
        } else if (d.selected) {
            if (product == suiteCardTessary)
                line = title() + QStringLiteral(" · selected");
            else if (product == suiteCardTradeEngine)
                line = workspace::suiteModuleStatus(suite, product, _store->clock());
            else
                line = title() + QStringLiteral(" · ") + suiteCardModeWord(d.mode);
        } else {
            line = QStringLiteral("In use on this account: ") + _botName(models::textValue(suite, "selected"));
        }
    } else {
        line = QStringLiteral("Waiting for MT5 to connect");
    }
    column->addWidget(roleLabel(line, TextRole::bodyMedium, QStringLiteral("bot-suite-status"), body));

    if (d.selected && product == suiteCardTradeEngine && !d.pending && d.display.online && !d.display.needsAttention)
        column->addWidget(roleLabel(QStringLiteral("Terminal orders use this connector. Risk Manager has "
                                                   "separate controls for automatic protection."),
            TextRole::bodySmall, QStringLiteral("bot-suite-engine-note"), body));
    if (d.selected && product == suiteCardTessary && !d.pending)
        column->addWidget(roleLabel(QStringLiteral("Check Tessary’s automatic entry status and controls below."),
            TextRole::bodySmall, QStringLiteral("bot-suite-tessary-note"), body));
    // Complements the status line with what happens in the meantime: the old settings keep running
    // and Stop stays usable, which matches the rule for the Stop button below.
    if (d.waitingForFlat)
        column->addWidget(roleLabel(d.ownTradesOnly
                ? QStringLiteral("The Bot keeps its current settings until then") + d.openNow
                    + QStringLiteral(". Your other trades do not count. You can still stop it from the "
                                     "Bot button.")
                : QStringLiteral("The Bot keeps its current settings until this account has no open "
                                 "trades or orders")
                    + d.openNow + QStringLiteral(". You can still stop it from the Bot button."),
            TextRole::bodySmall, QStringLiteral("bot-suite-settings-wait"), body));
    if (d.changeNotRunning)
        column->addWidget(roleLabel(QStringLiteral("Your latest saved settings are not running yet: the Bot "
                                                   "runs earlier ones. Apply saved settings sends them."),
            TextRole::bodySmall, QStringLiteral("bot-suite-change-not-running"), body));
    if (suiteCardText(d.settingsUpdate, "status") == QLatin1String("applied")) {
        const QString tail = d.selected && product == suiteCardTradeEngine
                                 ? QStringLiteral("Automatic Bot entries remain off.")
                                 : _botName(models::textValue(suite, "selected")) + QStringLiteral(" is ")
                                       + suiteCardModeWord(d.mode).toLower() + QLatin1Char('.');
        column->addWidget(roleLabel(QStringLiteral("MT5 confirmed your saved settings. ") + tail, TextRole::bodySmall,
            QStringLiteral("bot-suite-settings-applied"), body));
    }
    if (d.pending || _busy) {
        auto* bar = new QProgressBar(body);
        bar->setObjectName(QStringLiteral("bot-suite-progress"));
        // Equal minimum and maximum make QProgressBar show a moving busy indicator instead of a
        // percentage.
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setFixedHeight(4);
        column->addWidget(bar);
    }
    if (!d.saved)
        column->addWidget(roleLabel(QStringLiteral("Review and save ") + title()
                + QStringLiteral(" settings below, then select it here. Saving does not "
                                 "start trading."),
            TextRole::bodySmall, QStringLiteral("bot-suite-not-saved"), body));
    if (d.basketStopTooWide)
        column->addWidget(roleLabel(QStringLiteral("Connector update needed for this basket stop. Your saved "
                                                   "settings are kept; select or start this Bot after its update "
                                                   "is confirmed."),
            TextRole::bodySmall, QStringLiteral("bot-suite-basket-stop"), body));

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    const QPointer<BotSuiteCard> self(this);
    // Offered only while the saved draft is unconfirmed and nothing is pending. If a revision can
    // be resumed, the button stays just for "settings", so a module that is ready to resume is not
    // offered a new selection.
    if (d.saved && !d.confirmed && !d.pending && (!d.resumeRevision || d.actionWord != QLatin1String("select"))) {
        QPushButton* main = suiteCardButton(
            d.selected ? QStringLiteral("Apply saved settings") : QStringLiteral("Use ") + title(),
            QStringLiteral("bot-suite-main"), ButtonKind::filled,
            !_busy && d.ready && !_inputs.dirty && !d.basketStopTooWide, body);
        // Copied for the click, so the button sends what it stood for when it was built, even if
        // the record has changed since.
        const QString action = d.actionWord;
        // QCoro starts the task at once and lets it run on after this local handle is gone, so the
        // click returns without waiting for the service.
        connect(main, &QPushButton::clicked, this, [self, action] {
            if (self)
                auto sending = self->_send(action);
        });
        buttons->addWidget(main);
    }
    // Only the two ORVANE modules are started from this card. Where the service selects on start,
    // Start also appears for a module that is not selected yet.
    if ((d.selected || d.startSelects) && orvane) {
        const bool protect = d.mode == QLatin1String("protect");
        // Settings must be confirmed or resumable unless a start also selects; resuming a selected
        // module from "protect" always needs one of the two. A basket stop that is too wide does
        // not block running an already applied revision, because the draft is not sent then. A
        // module that is not selected can start only while the suite is "paused".
        const bool startOff = (!d.confirmed && !d.resumeRevision && (!d.startSelects || (d.selected && protect)))
                              || !d.saved || !d.ready || _busy || d.pending || _inputs.dirty || d.stopNeedsAttention
                              || (d.basketStopTooWide && !d.resumeRevision) || d.mode == QLatin1String("active")
                              || (!d.selected && d.mode != QLatin1String("paused"));
        QPushButton* start =
            suiteCardButton(d.selected && protect ? QStringLiteral("Resume") : QStringLiteral("Start"),
                            QStringLiteral("bot-suite-start"), ButtonKind::outlined, !startOff, body);
        connect(start, &QPushButton::clicked, this, [self] {
            if (self)
                auto sending = self->_send(QStringLiteral("start"));
        });
        buttons->addWidget(start);
        if (d.selected) {
            // A pending settings update leaves Stop enabled, since it may wait a long time for
            // trades to close; another pending command disables it. A paused suite has nothing to
            // stop unless trades remain from an earlier stop.
            const bool stopOff = _busy || (d.pending && d.settingsUpdate.empty())
                                 || (d.mode == QLatin1String("paused") && !d.stopNeedsAttention);
            QPushButton* stop = suiteCardButton(
                d.stopNeedsAttention ? QStringLiteral("Review remaining trades") : QStringLiteral("Stop"),
                QStringLiteral("bot-suite-stop"), ButtonKind::outlined, !stopOff, body);
            connect(stop, &QPushButton::clicked, this, [self] {
                if (self)
                    auto sending = self->_send(QStringLiteral("stop"));
            });
            buttons->addWidget(stop);
        }
    }
    if (buttons->count() > 0) {
        buttons->addStretch(1);
        column->addLayout(buttons);
    } else {
        // An empty layout was never added to the column, so no parent would delete it.
        delete buttons;
    }

    const Json result = models::object(models::object(suite, "stop"), "result");
    if (!result.empty()) {
        // A count the result lacks reads "—", so an unknown count never reads as none.
        auto* heading = roleLabel(models::textValue(result, "closed") + QStringLiteral(" closed · ")
                + models::textValue(result, "rejected") + QStringLiteral(" rejected · ")
                + models::textValue(result, "unknown") + QStringLiteral(" uncertain"),
            TextRole::titleSmall, QStringLiteral("bot-suite-stop-result-title"), nullptr);
        auto* subtitle = roleLabel(QStringLiteral("Remaining positions: ")
                + models::textValue(result, "remaining", QStringLiteral("checking")) + QStringLiteral(" · ")
                + models::textValue(result, "pendingOrdersKept") + QStringLiteral(" pending orders kept"),
            TextRole::bodySmall, QStringLiteral("bot-suite-stop-result-subtitle"), nullptr);
        QList<QWidget*> rows;
        for (const Json& position : models::objects(result, "positions")) {
            auto* row = new QWidget;
            row->setObjectName(QStringLiteral("bot-suite-stop-result-row"));
            auto* rowLayout = new QVBoxLayout(row);
            rowLayout->setContentsMargins(0, 2, 0, 2);
            rowLayout->setSpacing(2);
            rowLayout->addWidget(roleLabel(QLatin1Char('#') + models::textValue(position, "ticket")
                    + QStringLiteral(" · ") + models::textValue(position, "symbol") + QStringLiteral(" · ")
                    + models::textValue(position, "status"),
                TextRole::bodyMedium, QStringLiteral("bot-suite-stop-result-position"), row));
            const Json& message = models::field(position, "message");
            // The message may be a text or a number. An empty text or another type keeps the
            // placeholder, so the row has a second line in each case.
            QString detail = models::noText;
            if (message.is_string() && !suiteCardText(position, "message").isEmpty())
                detail = suiteCardText(position, "message");
            else if (message.is_number())
                detail = models::numberText(message).value_or(models::noText);
            rowLayout->addWidget(
                roleLabel(detail, TextRole::bodySmall, QStringLiteral("bot-suite-stop-result-message"), row));
            rows << row;
        }
        // The tile is made anew on each rebuild, and a poll can trigger one. Without _resultOpen a
        // list the member had opened would fold up again.
        auto* tile = new VelkExpansionTile(heading, rows,
                                           {.subtitle = subtitle,
                                            .initiallyExpanded = _resultOpen,
                                            .dense = true,
                                            .key = QStringLiteral("bot-suite-stop-result")},
                                           body);
        tile->setObjectName(QStringLiteral("bot-suite-stop-result"));
        connect(tile, &VelkExpansionTile::expansionChanged, this, [this](bool open) { _resultOpen = open; });
        column->addWidget(tile);
    }

    // Stays out of the way while the status line reports attention or a stop on its way. A command
    // that was rejected or expired gets a notice even if the card has none of its own.
    if (!d.display.needsAttention && !d.stopProgress
        && (d.shownNotice || status == QLatin1String("rejected") || status == QLatin1String("expired"))) {
        // The reason is a code turned into words: "WAITING_FOR_FLAT" would read "waiting for
        // flat".
        const QString text = d.shownNotice ? *d.shownNotice
                                           : QStringLiteral("MT5 did not confirm the last change (")
                                                 + models::textValue(d.command, "reason")
                                                       .replace(QLatin1Char('_'), QLatin1Char(' '))
                                                       .toLower()
                                                 + QStringLiteral(").");
        QLabel* notice = roleLabel(text, TextRole::bodyMedium, QStringLiteral("bot-suite-notice"), body);
        // Announced as it changes.
        notice->setAccessibleDescription(QStringLiteral("live"));
        column->addWidget(notice);
    }

    column->addStretch(1);

    QLayout* holder = _content->layout();
    // takeAt() hands over the layout item but not its widget, so the two are released separately.
    while (QLayoutItem* item = holder->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            // A button of the old content may be running its own click: it
            // leaves the card now and is deleted once that has returned.
            old->hide();
            old->setParent(nullptr);
            old->deleteLater();
        }
        delete item;
    }
    holder->addWidget(body);
    // Shown now rather than on the layout's next turn, so the card never
    // reads as empty in between.
    body->show();
}

// Dropping the timer as well as stopping it makes scheduledDelay() report none.
void BotSuiteCard::cancelTimer()
{
    if (_timer) {
        _timer->stop();
        _timer.reset();
    }
}

// Without a lifecycle object the card counts as in the foreground and keeps polling.
bool BotSuiteCard::foreground() const
{
    return !_lifecycle || _lifecycle->state() == platform::AppLifecycle::State::resumed;
}

// Returning to the foreground polls at once, and the end of that poll starts the timer again.
// Leaving it removes the waiting timer.
void BotSuiteCard::lifecycleChanged(platform::AppLifecycle::State state)
{
    if (state == platform::AppLifecycle::State::resumed)
        auto polling = _poll();
    else
        cancelTimer();
}

// Polls every 1.5 s while a command is pending and every 5 s otherwise. The timer fires once and
// is set again when a poll ends, so a slow answer cannot make polls pile up. Cancelling first
// keeps it to one timer.
void BotSuiteCard::_schedule()
{
    cancelTimer();
    _timerDelay = models::isTrue(_suite, "pending") ? 1500 : 5000;
    _timer = _store->timers().createTimer(this);
    _timer->setSingleShot(true);
    connect(_timer.get(), &platform::Timer::timeout, this, [this] { auto polling = _poll(); });
    _timer->start(_timerDelay);
}

// Compares with the store as it is now, so the arguments must have been copied before the wait.
bool BotSuiteCard::sameAsker(const QString& owner, const QString& accountId) const
{
    return _store->owner() == owner && _store->accountId() == accountId;
}

// Not awaited: the card goes on at once, and the page's new data comes back through setInputs.
void BotSuiteCard::runRefresh()
{
    if (_inputs.refresh)
        auto refreshing = suiteCardRefresh(_inputs.refresh);
}

// Reads the suite, takes the answer if it is newer and asks the page to refresh when something
// that concerns it has changed.
QCoro::Task<void> BotSuiteCard::_poll()
{
    // Neither case sets a timer here. A running poll schedules the next one when it ends, and in
    // the background lifecycleChanged starts again on return.
    if (_polling || !foreground())
        co_return;
    _polling = true;
    const QPointer<BotSuiteCard> self(this);
    workspace::VelkStore* store = _store;
    // Taken from the page's inputs, so that a switch to another engine during the request is
    // noticed below and the answer dropped.
    const QString engineId = suiteCardText(_inputs.suite, "engineId");
    const QString owner = store->owner();
    const QString accountId = store->accountId();
    std::optional<Json> reply;
    try {
        QCoro::Task<Json> reading = store->api().get(
            QStringLiteral("/api/bots/suite"), {{QStringLiteral("id"), models::textValue(_suite, "engineId")}});
        reply = co_await std::move(reading);
    } catch (...) {
        // A failed poll is silent; the card keeps its last record.
    }
    // Members may be touched only after this check, because the card can be destroyed while the
    // request is out.
    if (!self)
        co_return;
    if (reply && suiteCardText(_inputs.suite, "engineId") == engineId && sameAsker(owner, accountId)) {
        // Both this and the key comparison have to read the old record before it is replaced
        // below.
        const bool wasPending = models::isTrue(_suite, "pending");
        bool keysChanged = false;
        for (const char* key : {"mode", "ready", "nativeReason", "selected"}) {
            if (!models::sameJson(models::field(*reply, key), models::field(_suite, key)))
                keysChanged = true;
        }
        if (newer(*reply)) {
            if (controlChanged(*reply)) {
                _closeFeedback();
                _notice.reset();
            }
            _suite = *reply;
            rebuild();
        }
        // Independent of newer(): the page is refreshed whenever the answer differs in one of
        // these keys, or when the pending command has ended.
        if (keysChanged || (wasPending && !models::isTrue(*reply, "pending")))
            runRefresh();
    }
    // Reached after failures and dropped answers too, so one bad poll does not end the polling.
    _polling = false;
    _schedule();
}

// Handles each button click. It copies what the request depends on, asks the member where a review
// is due, checks that nothing has moved meanwhile, and only then posts. A stop is handed to
// sendStop().
QCoro::Task<void> BotSuiteCard::_send(QString action)
{
    const Derived d = derive();
    workspace::VelkStore* store = _store;
    // Checked for stops as well: without a saved draft, in a preview or during another request,
    // nothing is sent.
    if (_busy || d.draftRevision < 1 || store->preview())
        co_return;
    if (action == QLatin1String("stop")) {
        QCoro::Task<void> stopping = sendStop();
        co_await std::move(stopping);
        co_return;
    }
    const QPointer<BotSuiteCard> self(this);
    const QString product = _inputs.product;
    const QString owner = store->owner();
    const QString accountId = store->accountId();
    const QString engineId = models::textValue(_suite, "engineId");
    const QString generation = models::textValue(_suite, "generation");
    const QString profileId = d.profileId;
    const qint64 draftRevision = d.draftRevision;
    // Start and Resume are the same button action; a selected module in "protect" makes it a
    // resume.
    const bool isResume = action == QLatin1String("start") && d.selected && d.mode == QLatin1String("protect");
    const std::optional<qint64> resumeRevision = isResume ? d.resumeRevision : std::nullopt;

    // Stays true for "settings", which is sent without a sheet.
    bool reviewed = true;
    if (action == QLatin1String("start")) {
        const bool runsOlder = resumeRevision && *resumeRevision < draftRevision;
        QCoro::Task<bool> review = confirmSuiteStart(this, runsOlder, d.draft, _inputs.login, product, isResume,
                                                     _inputs.server, _suite);
        reviewed = co_await std::move(review);
    } else if (action == QLatin1String("select")) {
        const QString name = title();
        QCoro::Task<std::optional<bool>> sheet = showBotSheet<bool>(
            this, {{QStringLiteral("Use ") + name, true, false}}, botStartFacts(product, d.draft),
            QStringLiteral("Switches this account to ") + name
                + QStringLiteral(". It stays stopped until you start it, and no trade is placed. The account must "
                                 "have no open trades or orders; MT5 checks this."),
            QLatin1Char('#') + _inputs.login + QStringLiteral(" · ") + _inputs.server + QStringLiteral(" · ")
                + models::textValue(d.draft, "symbol") + QStringLiteral(" · ")
                + models::textValue(d.draft, "timeframe"),
            QStringLiteral("Use ") + name + QLatin1Char('?'));
        const std::optional<bool> answer = co_await std::move(sheet);
        reviewed = answer.value_or(false);
    }
    // `self` is tested first, since the comparisons after it read members.
    if (!self || !reviewed)
        co_return;
    // The generation is compared as well as the engine id, so a review made for one generation is
    // not sent to the next.
    if (!sameAsker(owner, accountId) || models::textValue(_suite, "engineId") != engineId
        || models::textValue(_suite, "generation") != generation) {
        _feedback(suiteCardAccountChanged);
        co_return;
    }
    // A resume was reviewed for particular settings. The suite must still be in "protect", with
    // the same resumable revision or, if there was none, with the reviewed draft still confirmed.
    if (isResume) {
        const bool stillProtect = models::isText(models::field(_suite, "mode"), "protect");
        const bool stillSame =
            resumeRevision ? workspace::suiteAppliedResume(_suite, product, profileId) == resumeRevision
                           : workspace::suiteSettingsConfirmed(_suite, product, profileId, Json(draftRevision));
        if (!stillProtect || !stillSame) {
            _feedback(suiteCardAccountChanged);
            co_return;
        }
    }
    // Skipped when an applied revision is resumed, because a newer draft does not alter what will
    // run. Otherwise a draft saved during the review, say 8 after 7 was shown, stops the request.
    if (!resumeRevision && suiteCardWhole(models::object(_inputs.botRecord, "draft"), "revision") != draftRevision) {
        _feedback(QStringLiteral("Saved settings changed during review. Nothing was sent. Review the latest settings "
                                 "again."));
        co_return;
    }

    // Set after the review and cleared at the end. The rebuild below shows the progress bar and
    // disables the buttons, and sendStop() uses the same flag.
    _busy = true;
    _notice.reset();
    if (action == QLatin1String("start"))
        _feedback(QStringLiteral("Sending your reviewed request. Waiting for MT5 confirmation."));
    rebuild();
    const QString sentAction = isResume ? QStringLiteral("resume") : action;
    const qint64 sentRevision = resumeRevision.value_or(draftRevision);
    // The engine and its generation belong to the key: an identity is never
    // reused for a request that goes to another engine.
    const QString key = sentAction + QLatin1Char('|') + models::textValue(_inputs.botRecord, "id") + QLatin1Char('|')
                        + QString::number(draftRevision) + QLatin1Char('|') + QString::number(sentRevision)
                        + QLatin1Char('|') + engineId + QLatin1Char('|') + generation;
    // An unchanged key after a failure keeps the old id, so a second try is recognisable as the
    // same request. A change of action, draft, sent revision, engine or generation makes a new id.
    if (_requestKey != key) {
        _requestId.reset();
        _requestKey = key;
    }
    if (!_requestId)
        _requestId = workspace::commandId();
    Json body = Json::object();
    body["id"] = models::field(_suite, "engineId");
    body["product"] = product.toStdString();
    body["profileId"] = models::field(_inputs.botRecord, "id");
    // May be lower than the draft's revision: resuming applied revision 5 with a draft at 7 sends
    // 5.
    body["revision"] = sentRevision;
    body["requestId"] = _requestId->toStdString();
    body["action"] = sentAction.toStdString();
    body["confirm"] = true;
    // A resume leaves trades open, so it must not declare the account empty; the other actions do.
    body["flatConfirmed"] = !isResume;
    // Only a settings update carries the whole draft. The other actions name it by profile and
    // revision.
    if (action == QLatin1String("settings"))
        body["configuration"] = d.draft;

    std::optional<Json> reply;
    QString failure;
    try {
        QCoro::Task<Json> sending = store->api().post(QStringLiteral("/api/bots/suite"), std::move(body));
        reply = co_await std::move(sending);
    } catch (...) {
        // Has to be read inside the handler, since current_exception() is empty once the handler
        // has ended.
        failure = failureSentence(std::current_exception());
    }
    if (!self)
        co_return;
    // After a switch of member, account or engine the outcome is not shown, because it belongs to
    // another page.
    if (sameAsker(owner, accountId) && models::textValue(_inputs.suite, "engineId") == engineId) {
        if (reply) {
            // Taken without the newer() check, as it answers the card's own request. The id is
            // dropped only on this path; a failure keeps it for the next try.
            _suite = *reply;
            _notice = models::textValue(*reply, "message");
            _requestId.reset();
            _feedback(*_notice);
            runRefresh();
        } else {
            _notice = failure;
            _feedback(failure);
        }
    }
    _busy = false;
    rebuild();
    _schedule();
}

// Asks how to stop, then runs the matching flow. A cancelled close-all gives no result, and the
// card just becomes usable again.
QCoro::Task<void> BotSuiteCard::sendStop()
{
    const Derived d = derive();
    const QPointer<BotSuiteCard> self(this);
    workspace::VelkStore* store = _store;
    const QString owner = store->owner();
    const QString accountId = store->accountId();
    std::optional<SuiteStopChoice> choice;
    // With trades left over from an earlier stop, keeping them is no longer the question, so the
    // choice is skipped. confirmSuiteStop still asks before it closes anything.
    if (d.stopNeedsAttention) {
        choice = SuiteStopChoice::closeAll;
    } else {
        QCoro::Task<std::optional<SuiteStopChoice>> choosing = chooseSuiteStop(
            this, _inputs.login, _inputs.product, _inputs.server, models::object(d.draft, "settings"));
        choice = co_await std::move(choosing);
    }
    if (!choice || !self || !sameAsker(owner, accountId))
        co_return;
    _busy = true;
    _notice.reset();
    rebuild();
    // Fixed copies for the whole flow. The review callback below replaces _suite halfway, and the
    // confirmation has to be built from the same record as the review.
    const Json suite = _suite;
    const Json record = _inputs.botRecord;
    std::optional<Json> result;
    try {
        if (*choice == SuiteStopChoice::keepTrades) {
            QCoro::Task<Json> sending = sendSuiteStopKeepingTrades(*store, suite, record);
            result = co_await std::move(sending);
        } else {
            QCoro::Task<std::optional<Json>> closing =
                confirmSuiteStop(this, *store, suite, record, [self](const Json& review) {
                    // Shows the reviewed state behind the dialog. The pointer is checked because
                    // the callback is kept across a request.
                    if (self) {
                        self->_suite = review;
                        self->rebuild();
                    }
                });
            result = co_await std::move(closing);
        }
        // The account is compared again, so a reply that arrives after a switch does not overwrite
        // the new account's record.
        if (self && result && sameAsker(owner, accountId)) {
            _suite = *result;
            runRefresh();
        }
    } catch (...) {
        // A stop's failure is its notice only: the stop flow has its own review.
        if (self)
            _notice = failureSentence(std::current_exception());
    }
    if (!self)
        co_return;
    // Also reached after a failure, a cancel or a switch of account; otherwise the buttons would
    // stay disabled.
    _busy = false;
    rebuild();
    _schedule();
}

// Replaces the bar still on screen, so messages do not stack. An empty text leaves the current bar
// alone.
void BotSuiteCard::_feedback(const QString& text)
{
    if (text.isEmpty())
        return;
    _closeFeedback();
    _feedbackBar = VelkSnackBar::show(this, text, suiteCardFeedbackMs, &_store->timers());
}

// The member is cleared before the dismissal, so nothing that happens during it can find the old
// bar. In the deferred case the bar itself is the context, and the call is dropped if the bar is
// gone by then.
void BotSuiteCard::_closeFeedback(bool afterBuild)
{
    QPointer<VelkSnackBar> closer = _feedbackBar;
    _feedbackBar.clear();
    if (!closer)
        return;
    if (afterBuild)
        QTimer::singleShot(0, closer.data(), &VelkSnackBar::dismiss);
    else
        closer->dismiss();
}

// Loading begins here, and the widget stays empty until the first reply brings a suite for the
// account.
TessarySuiteSelector::TessarySuiteSelector(workspace::VelkStore& store, QString key,
                                           platform::AppLifecycle* lifecycle, QWidget* parent)
    : QWidget(parent), _store(&store), _key(std::move(key)), _lifecycle(lifecycle), _layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("tessary-suite-selector"));
    _layout->setContentsMargins(0, 0, 0, 0);
    auto loading = load();
}

// Fetches the list and rebuilds from it; a failure leaves both the old reply and the card in
// place. It also serves as the card's refresh, so it can run on behalf of the card it updates.
QCoro::Task<void> TessarySuiteSelector::load()
{
    const QPointer<TessarySuiteSelector> self(this);
    workspace::VelkStore* store = _store;
    std::optional<Json> reply;
    try {
        QCoro::Task<Json> reading = store->api().get(QStringLiteral("/api/bots"));
        reply = co_await std::move(reading);
    } catch (...) {
        // The old reply stays.
    }
    if (!self || !reply)
        co_return;
    _reply = models::object(*reply);
    rebuild();
}

// Picks the rows of the store's current account from the last reply and creates, updates or
// removes the one card to match. The first matching row wins in each list.
void TessarySuiteSelector::rebuild()
{
    const QString accountId = _store->accountId();
    std::optional<Json> suite;
    for (const Json& row : models::objects(_reply, "suites")) {
        if (models::textValue(row, "accountId", QString()) == accountId) {
            suite = row;
            break;
        }
    }
    // Hidden at once but deleted later, since this may run from a refresh the card itself started.
    // Clearing the pointer lets a later reply create a new card.
    if (!suite) {
        if (_card) {
            _card->hide();
            _card->deleteLater();
            _card = nullptr;
        }
        return;
    }
    // The card shows Tessary, but its profile and draft come from the account's
    // "velk-trade-engine" licence. Without such a row the record stays an empty object, so the
    // card treats the draft as not saved.
    Json record = Json::object();
    for (const Json& row : models::objects(_reply, "licenses")) {
        if (models::textValue(row, "accountId", QString()) == accountId
            && models::isText(models::field(row, "botId"), "velk-trade-engine")) {
            record = row;
            break;
        }
    }
    Json account = Json::object();
    for (const Json& row : models::objects(_reply, "accounts")) {
        if (models::textValue(row, "id", QString()) == accountId) {
            account = row;
            break;
        }
    }
    // The refresh callback is handed to the card and may be called late, so it holds a guarded
    // pointer instead of `this`.
    const QPointer<TessarySuiteSelector> self(this);
    BotSuiteCard::Inputs inputs{.suite = *suite,
                                .botRecord = record,
                                .product = suiteCardTessary,
                                .login = models::textValue(account, "login"),
                                .server = models::textValue(account, "server"),
                                .refresh = [self] { return suiteSelectorLoad(self); },
                                .dirty = false,
                                .key = accountId,
                                .lifecycle = _lifecycle};
    // The card's key is the account id. The same account keeps its card, with notice, opened
    // result and running poll; another account gets a new card, so none of that carries over.
    if (_card && _card->inputs().key == accountId) {
        _card->setInputs(std::move(inputs));
        return;
    }
    if (_card) {
        _card->hide();
        _card->deleteLater();
    }
    _card = new BotSuiteCard(*_store, std::move(inputs), this);
    _layout->addWidget(_card);
}

} // namespace velk::ui

#include "moc_bot_suite_card.cpp"
