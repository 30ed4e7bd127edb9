/*
 * Polls the set-up status of the selected account and redraws the card from what comes back. Timer
 * ticks, button presses, a return to the foreground and an account change go through start() into
 * refresh(), which lets one read run at a time, puts the outcome in _data and _error, calls
 * rebuild() when the view must change and arms the single-shot timer for the next pass. rebuild()
 * drops the old widgets and chooses a view from those two fields. A read suspends, so the account,
 * the store or the card itself can change meanwhile, and refresh() checks for each before it
 * touches members.
 */
#include "workspace/ui/onboarding/account_setup.h"

#include "workspace/core/onboarding/onboarding_steps.h"

#include "workspace/core/models/models.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/lifecycle.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/service/velk_api_error.h"
#include "workspace/core/store/resource.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/controls/expansion_tile.h"
#include "workspace/ui/components/desktop_sections.h"
#include "workspace/ui/components/resource_view.h"
#include "workspace/ui/components/support/retire_widget.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/navigator.h"
#include "workspace/ui/view/post_frame.h"
#include "workspace/ui/view/route_of.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace velk::ui {

namespace {

// Green stands for confirmed, blue for whatever is not complete yet; the header chip of
// buildFull() and the marks of buildEvidence() share the pair.
const QColor setupCardGreen = QColor::fromRgba(0xFF087D74);
const QColor setupCardBlue = QColor::fromRgba(0xFF2864ED);

// Counts are truncated toward zero; a missing or unreadable count takes the default.
int setupCardCount(const Json& journey, std::string_view key, int fallback)
{
    const std::optional<double> value = models::number(journey, key);
    if (!value) {
        return fallback;
    }
    // The clamp comes before the cast because converting a double outside int's range is
    // undefined. A count of 2.9 gives 2, and 5e12 gives 1000000000.
    return int(std::clamp(std::trunc(*value), -1e9, 1e9));
}

QLabel* setupCardText(const QString& text, QWidget* parent, TextRole role = TextRole::bodyMedium)
{
    QLabel* label = plainLabel(text, parent);
    label->setWordWrap(true);
    setTextRole(label, role);
    return label;
}

// A button text from the service: "&" is a character, not a mnemonic.
QString setupCardButtonText(const QString& text)
{
    // "Save & exit" becomes "Save && exit", which Qt draws with a single "&" and without an
    // underlined shortcut letter.
    QString escaped = text;
    return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// Buttons of the card act on Enter as well as on Space.
void setupCardKeyboard(QPushButton* button)
{
    button->setFocusPolicy(Qt::StrongFocus);
    // Outside a dialog a QPushButton ignores Enter unless auto-default is switched on.
    button->setAutoDefault(true);
}

// The first step whose state is "current", or an empty object.
Json setupCardCurrentStep(const Json& journey)
{
    // If several steps claim to be current, the first in the service's order wins. Callers test
    // the result with empty() to learn that there was none.
    for (const Json& step : models::objects(journey, "steps")) {
        if (models::isText(models::field(step, "state"), "current")) {
            return step;
        }
    }
    return Json::object();
}

} // namespace

// Fills the card from the store's cached copy first, so rebuild() can show known progress before
// any read. The scope and the lifecycle state are noted before the signals are connected, because
// both handlers compare against them.
AccountSetupCard::AccountSetupCard(workspace::VelkStore& store, OpenRoute openRoute, AccountSetupCardOptions options,
                                   QWidget* parent)
    : ThemedWidget(parent),
      _store(&store),
      _openRoute(std::move(openRoute)),
      _options(std::move(options)),
      _trailing(_options.trailing),
      _active(_options.active)
{
    setObjectName(_options.key.isEmpty() ? QStringLiteral("account-setup-card") : _options.key);
    // The card owns the trailing widget from here on and keeps it hidden until rebuild() finds a
    // place for it.
    if (_trailing) {
        _trailing->setParent(this);
        _trailing->hide();
    }
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(12);

    _scope = currentScope();
    _data = store.resource(storeKey())->data;
    _timer = store.api().timers().createTimer(this);
    // One shot per pass: the next delay is set only after a read has ended, so a slow reply cannot
    // make ticks pile up.
    _timer->setSingleShot(true);
    connect(_timer.get(), &platform::Timer::timeout, this, [this] { start(true); });
    platform::AppLifecycle& lifecycle = store.api().lifecycle();
    _resumed = lifecycle.state() == platform::AppLifecycle::State::resumed;
    connect(&lifecycle, &platform::AppLifecycle::stateChanged, this,
            [this](platform::AppLifecycle::State state) {
                lifecycleChanged(state == platform::AppLifecycle::State::resumed);
            });
    connect(&store, &workspace::VelkStore::changed, this, &AccountSetupCard::scopeChanged);

    rebuild();
    if (!store.preview()) {
        // A cached journey that is already complete is read without force, anything else with
        // force. The sample workspace starts no read at all.
        const bool cachedComplete = _data && isComplete(journey(*_data));
        postFrame(this, [this, cachedComplete] { start(!cachedComplete); });
    }
}

// The store may be gone before the card, hence the test of the guarded pointer. Disconnecting here
// keeps scopeChanged() from being called on a half-destroyed card.
AccountSetupCard::~AccountSetupCard()
{
    cancelTimer();
    if (_store) {
        disconnect(_store, nullptr, this, nullptr);
    }
}

// The owner is part of the scope so that the same account id under another owner still counts as a
// change: owner "a" with account "7" gives "a:7".
QString AccountSetupCard::currentScope() const
{
    return _store ? _store->owner() + QLatin1Char(':') + _store->accountId() : QString();
}

// Holds the account id without the owner, unlike currentScope(). refresh() builds the same text
// from the account it noted, so the prefix must stay identical in both places.
QString AccountSetupCard::storeKey() const
{
    return QStringLiteral("account-setup:") + (_store ? _store->accountId() : QString());
}

bool AccountSetupCard::timerArmed() const { return _timer && _timer->isActive(); }

// Lets callers treat a wrapped and a bare reply alike: {"journey":{"state":"complete"}} and
// {"state":"complete"} give the same object. The result is a copy, so it stays valid after _data
// is replaced.
Json AccountSetupCard::journey(const Json& reply)
{
    const Json& inner = models::field(reply, "journey");
    if (inner.is_object() && !inner.empty()) {
        return inner;
    }
    return models::object(reply);
}

bool AccountSetupCard::isComplete(const Json& journey) { return models::isText(models::field(journey, "state"), "complete"); }

// The journey's own "pollAfter" goes before one beside it in the reply. The fraction is cut before
// the clamp: 12.9 gives 12, 2.7 gives 5 and 90 gives 60.
int AccountSetupCard::pollSeconds(const std::optional<Json>& reply)
{
    if (!reply) {
        return 30;
    }
    std::optional<double> seconds = models::number(journey(*reply), "pollAfter");
    if (!seconds) {
        seconds = models::number(*reply, "pollAfter");
    }
    const double chosen = seconds ? std::trunc(*seconds) : 30.0;
    return int(std::clamp(chosen, 5.0, 60.0));
}

// Switching off stops the timer but not a read already under way; refresh() drops that reply when
// it arrives and arms nothing.
void AccountSetupCard::setActive(bool active)
{
    if (active == _active) {
        return;
    }
    _active = active;
    if (!active) {
        cancelTimer();
        return;
    }
    postFrame(this, [this] {
        // The host may have switched the card off again before the frame came.
        if (_active) {
            start(true);
        }
    });
}

void AccountSetupCard::start(bool force)
{
    // A QCoro task starts running at once and goes on after its handle is dropped, so the refresh
    // outlives this call. It catches the read's exceptions itself, since nobody awaits it here.
    auto running = refresh(force);
    Q_UNUSED(running);
}

void AccountSetupCard::cancelTimer()
{
    if (_timer) {
        _timer->stop();
    }
}

// Replaces a pending tick, so at most one is outstanding. The widening to qint64 happens before
// the multiplication, which keeps the milliseconds from overflowing int.
void AccountSetupCard::arm(int seconds)
{
    cancelTimer();
    _timer->start(qint64(seconds) * 1000);
}

// A card that sits in no route counts as visible, so it polls normally.
bool AccountSetupCard::covered() const
{
    const Route* route = routeOf(this);
    return route && !route->isCurrent();
}

QCoro::Task<void> AccountSetupCard::refresh(bool force)
{
    // A call during a running read is dropped, not queued. The tail of the running pass makes up
    // for an account change that was turned away here.
    if (_busy || !_store || _store->disposed()) {
        co_return;
    }
    if (!_active || _store->preview()) {
        co_return;
    }
    // A manual refresh takes the place of the scheduled one; each path below that should go on
    // polling arms the timer again.
    cancelTimer();
    // Nothing is read in the background or under another page, but the card looks again in 30
    // seconds, so polling picks up even if no signal tells it that the covering page has closed.
    if (!_resumed || covered()) {
        arm(30);
        co_return;
    }
    _busy = true;
    // Noted before the wait, to tell afterwards whether the reply still belongs to the selected
    // account.
    const QString owner = _store->owner();
    const QString account = _store->accountId();
    const bool heldComplete = _data && isComplete(journey(*_data));
    // Finished set-up rarely needs a fresh answer, so a copy up to 60 seconds old will do; while
    // steps are open the limit is 5 seconds.
    const std::chrono::milliseconds maxAge = heldComplete ? std::chrono::seconds(60) : std::chrono::seconds(5);
    // These guards live in the coroutine's own frame, so they can still be read after the wait
    // even if the card or the store has been destroyed.
    QPointer<AccountSetupCard> self(this);
    QPointer<workspace::VelkStore> store = _store;

    const QString key = QStringLiteral("account-setup:") + account;
    std::optional<Json> reply;
    std::optional<Json> kept;
    std::optional<QString> failure;
    // Stays 0 for failures that carry no service status, so they never match the refusal codes
    // below and progress already on show is kept.
    int status = 0;
    try {
        QCoro::Task<Json> read = store->readView(key, path, force, maxAge);
        Json value = co_await std::move(read);
        // A failure that is no refusal leaves the store's last good copy in
        // place, and the store answers with it: the resource still carries
        // the failure.
        const std::shared_ptr<workspace::Resource> held = store ? store->resource(key) : nullptr;
        if (held && held->error) {
            failure = held->error->message();
            status = held->error->status();
            kept = std::move(value);
        } else {
            reply = std::move(value);
        }
    } catch (const workspace::VelkApiError& error) {
        failure = error.message();
        status = error.status();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        failure = QStringLiteral("This view could not be loaded. Please retry.");
    }
    // The card died during the wait: from here no member may be touched, not even _busy.
    if (!self) {
        co_return;
    }
    const bool sameScope = store && store->owner() == owner && store->accountId() == account;
    if (reply) {
        if (_active && sameScope) {
            // An identical reply leaves the widgets alone, so polling does not disturb focus or
            // the view. An error on show forces a rebuild, since its line has to go.
            const bool changed = !_data || !models::sameJson(*_data, *reply) || _error;
            _data = std::move(reply);
            _error.reset();
            if (changed) {
                rebuild();
            }
            // Runs for unchanged replies too, not just on the step to complete. The callback may
            // delete the card, so self is tested again before any further member is used.
            if (isComplete(journey(*_data)) && _options.onComplete) {
                _options.onComplete();
                if (!self) {
                    co_return;
                }
            }
        }
    } else if (sameScope) {
        _error = failure;
        // A refusal (401, 403 or 409) means the held progress may no longer be shown, so rebuild()
        // falls back to the error card. Other failures keep it, or adopt the store's last good
        // copy when the card has none.
        if (status == 401 || status == 403 || status == 409) {
            _data.reset();
        } else if (kept && !_data) {
            _data = std::move(kept);
        }
        rebuild();
    }
    // Cleared only after the rebuild and the callback, so a start() from inside either is ignored.
    // It must come before the start() below, which would otherwise be turned away as well.
    _busy = false;
    // The account changed during the wait, and the read that scopeChanged() asked for was refused
    // because this one was busy; it is made up for here.
    if (!store || store->owner() != owner || store->accountId() != account) {
        start(false);
        co_return;
    }
    // Failures re-arm as well. With no data held, the next try comes after 30 seconds.
    if (_active && _resumed) {
        arm(pollSeconds(_data));
    }
}

void AccountSetupCard::scopeChanged()
{
    if (!_store) {
        return;
    }
    const QString scope = currentScope();
    // The store's signal also arrives when neither owner nor account has moved; without this test
    // each such signal would rebuild the card and start a read.
    if (scope == _scope) {
        return;
    }
    _scope = scope;
    // The new account's cached copy, or nothing, replaces the old data before the rebuild, so one
    // account's progress is never drawn for another.
    _data = _store->resource(storeKey())->data;
    _error.reset();
    rebuild();
    cancelTimer();
    start(false);
}

void AccountSetupCard::lifecycleChanged(bool resumed)
{
    // The lifecycle announces repeated states too; a repeated "resumed"
    // leaves the card polling at its pace.
    if (resumed && _resumed) {
        return;
    }
    _resumed = resumed;
    cancelTimer();
    if (resumed) {
        start(true);
    }
}

// ------------------------------------------------------------------- view

void AccountSetupCard::rebuild()
{
    // The trailing widget belongs to the host's content and must outlive each view. It is taken
    // out first, because retiring _content would take its children along.
    if (_trailing) {
        _trailing->hide();
        _trailing->setParent(this);
    }
    if (_content) {
        _layout->removeWidget(_content);
        retireWidget(_content);
        _content = nullptr;
    }
    // These all point into the view just retired. Clearing them keeps applyTheme() and the
    // accessors from reaching dead widgets; the builders set again only what the new view has.
    _bar = nullptr;
    _actionButton = nullptr;
    _refreshButton = nullptr;
    _retryButton = nullptr;
    _errorLine = nullptr;
    _evidenceTile = nullptr;
    _splitPane = nullptr;

    const std::optional<Json> held = _data ? std::optional<Json>(journey(*_data)) : std::nullopt;
    if (_options.compact && held && isComplete(*held)) {
        // Nothing to show, yet the card goes on polling.
        setMaximumHeight(0);
        updateGeometry();
        return;
    }
    // Undoes the zero height of a finished compact card, for instance when another account with
    // open steps is selected.
    setMaximumHeight(QWIDGETSIZE_MAX);
    QWidget* progress = buildProgress();
    // Until data is present the trailing widget stays hidden on the card, so it never appears
    // under a skeleton or an error card.
    if (_options.compact && _trailing && _data) {
        auto* column = new QWidget(this);
        auto* layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(16);
        progress->setParent(column);
        layout->addWidget(progress);
        _trailing->setParent(column);
        layout->addWidget(_trailing);
        _trailing->show();
        _content = column;
    } else {
        _content = progress;
    }
    _layout->addWidget(_content);
    _content->show();
    updateGeometry();
}

QWidget* AccountSetupCard::buildProgress()
{
    // The sample reads no set-up status: one sentence in place of a
    // placeholder that would wait for ever.
    if (!_data && _store && _store->preview()) {
        QLabel* message = setupCardText(signInSentence, nullptr);
        message->setObjectName(QStringLiteral("setup-sign-in"));
        return new GlassCard(message, GlassCardOptions{.key = QStringLiteral("setup-sign-in-card")}, this);
    }
    if (!_data && !_error) {
        return new ReadViewSkeleton(true, QStringLiteral("setup-read-skeleton"), this);
    }
    if (!_data) {
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(10);
        // _error is certain to hold a value here: the branch above has already returned for the
        // case without data and without error.
        QLabel* message = setupCardText(*_error, body);
        message->setObjectName(QStringLiteral("setup-error-message"));
        column->addWidget(message);
        _retryButton = new QPushButton(QStringLiteral("Retry setup status"), body);
        _retryButton->setObjectName(QStringLiteral("setup-retry"));
        setButtonKind(_retryButton, ButtonKind::text);
        setupCardKeyboard(_retryButton);
        connect(_retryButton, &QPushButton::clicked, this, [this] { start(true); });
        column->addWidget(_retryButton, 0, Qt::AlignLeft);
        auto* card = new GlassCard(body, GlassCardOptions{.key = QStringLiteral("setup-error-card")}, this);
        return card;
    }
    const Json j = journey(*_data);
    return _options.compact ? buildCompact(j) : buildFull(j);
}

// Scales progress to thousandths: 2 of 6 gives 333. A total below 1 gives an empty bar, and 7 of 6
// a full one, though the text still says 7 of 6. The bar has no parent yet; the caller must set
// one.
QProgressBar* AccountSetupCard::makeBar(const Json& journey)
{
    const int completed = setupCardCount(journey, "completed", 0);
    const int total = setupCardCount(journey, "total", 6);
    const double ratio = total >= 1 ? std::clamp(double(completed) / double(total), 0.0, 1.0) : 0.0;
    auto* bar = new QProgressBar;
    bar->setObjectName(QStringLiteral("setup-progress"));
    bar->setRange(0, 1000);
    bar->setValue(int(std::lround(ratio * 1000)));
    bar->setTextVisible(false);
    bar->setFixedHeight(6);
    const QString value = QStringLiteral("%1 of %2 steps confirmed").arg(completed).arg(total);
    // The bar draws no text, but buildFull() reads this format back for its visible line, so both
    // always say the same.
    bar->setFormat(value);
    bar->setAccessibleName(barName);
    bar->setAccessibleDescription(value);
    return bar;
}

// Returns null when the service offers no action, and callers lay out without it. An action whose
// target is refused still shows its label, as a disabled button with no click handler.
QPushButton* AccountSetupCard::makeAction(const Json& journey, QWidget* parent)
{
    const Json action = models::object(journey, "action");
    if (action.empty()) {
        return nullptr;
    }
    const QString href = models::textValue(action, "href", QString());
    auto* button = new QPushButton(setupCardButtonText(models::textValue(action, "label")), parent);
    button->setObjectName(QStringLiteral("setup-action"));
    setButtonKind(button, ButtonKind::filled);
    button->setIcon(glyphIcon(icons::arrowRight, themeOf(this).scheme.onPrimary));
    setupCardKeyboard(button);
    // Only a workspace path is opened: anything else could lead the member
    // away from the account's set-up.
    const bool opens = onboarding::isWorkspacePath(href);
    button->setEnabled(opens);
    button->setProperty("setupHref", href);
    if (opens) {
        // The path is captured by value because the journey it came from is gone by the time of
        // the click.
        connect(button, &QPushButton::clicked, this, [this, href] {
            if (_openRoute) {
                _openRoute(href);
            }
        });
    }
    return button;
}

// Used only by the views that have data, which is why the text can say that earlier progress is
// still visible. Without an error it returns null and no row is added.
QLabel* AccountSetupCard::makeErrorLine(QWidget* parent)
{
    if (!_error) {
        return nullptr;
    }
    QLabel* line = setupCardText(*_error + QStringLiteral(" Last confirmed progress remains visible."), parent,
                                 TextRole::bodySmall);
    line->setObjectName(QStringLiteral("setup-error-line"));
    setTextColour(line, velkTone(this, QColor::fromRgba(0xFFC3465B)));
    return line;
}

QWidget* AccountSetupCard::buildCompact(const Json& journey)
{
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    const Json current = setupCardCurrentStep(journey);
    // With no current step the journey's own title takes the heading, so the line does not depend
    // on the steps alone.
    const QString heading = current.empty() ? models::textValue(journey, "title") : models::textValue(current, "label");
    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    QLabel* title = setupCardText(heading, body, TextRole::titleSmall);
    title->setObjectName(QStringLiteral("setup-compact-title"));
    top->addWidget(title, 1);
    QLabel* count = plainLabel(QStringLiteral("%1/%2")
                                   .arg(setupCardCount(journey, "completed", 0))
                                   .arg(setupCardCount(journey, "total", 6)),
                               body);
    count->setObjectName(QStringLiteral("setup-compact-count"));
    setTextRole(count, TextRole::labelLarge);
    top->addWidget(count, 0, Qt::AlignTop);
    column->addLayout(top);

    _bar = makeBar(journey);
    _bar->setParent(body);
    column->addWidget(_bar);
    QLabel* detail = setupCardText(models::textValue(journey, "detail"), body, TextRole::bodySmall);
    detail->setObjectName(QStringLiteral("setup-detail"));
    column->addWidget(detail);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    _actionButton = makeAction(journey, body);
    if (_actionButton) {
        actions->addWidget(_actionButton, 1);
    } else {
        // Without an action button the stretch keeps the refresh button at the right edge.
        actions->addStretch(1);
    }
    _refreshButton = new QPushButton(body);
    _refreshButton->setObjectName(QStringLiteral("setup-refresh"));
    _refreshButton->setToolTip(QStringLiteral("Refresh progress"));
    // The button shows only an icon, so a screen reader depends on this name.
    _refreshButton->setAccessibleName(QStringLiteral("Refresh progress"));
    _refreshButton->setIcon(glyphIcon(icons::refreshCw, themeOf(this).textButton.foreground));
    setButtonKind(_refreshButton, ButtonKind::text);
    setupCardKeyboard(_refreshButton);
    connect(_refreshButton, &QPushButton::clicked, this, [this] { start(true); });
    actions->addWidget(_refreshButton);
    column->addLayout(actions);

    _errorLine = makeErrorLine(body);
    if (_errorLine) {
        column->addWidget(_errorLine);
    }
    return new GlassCard(body, GlassCardOptions{.key = QStringLiteral("setup-compact-card")}, this);
}

// Adds one row per step in the service's order. A state other than "complete" or "current", or
// none at all, gets the plain blue circle. The list has no parent; buildFull() hands it to the
// tile or the split pane.
QWidget* AccountSetupCard::buildEvidence(const Json& journey)
{
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("setup-evidence"));
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    for (const Json& step : models::objects(journey, "steps")) {
        const Json& state = models::field(step, "state");
        char32_t mark = icons::circle;
        QColor colour = setupCardBlue;
        if (models::isText(state, "complete")) {
            mark = icons::checkCircle2;
            colour = setupCardGreen;
        } else if (models::isText(state, "current")) {
            mark = icons::clock;
        }
        auto* row = new QWidget(list);
        row->setObjectName(QStringLiteral("setup-evidence-row"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(10);
        auto* glyph = new IconGlyph(mark, 18, velkTone(this, colour), row);
        glyph->setObjectName(QStringLiteral("setup-evidence-mark"));
        line->addWidget(glyph, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        // Semi-bold in the on-surface colour (set by applyTheme, also after a theme switch).
        QLabel* label = plainLabel(models::textValue(step, "label"), row);
        label->setWordWrap(true);
        // applyTheme() finds these labels by this name, so a rename here must be made there too.
        label->setObjectName(QStringLiteral("setup-evidence-label"));
        label->setFont(velkFont(themeOf(this), 13, 600));
        setTextColour(label, themeOf(this).scheme.onSurface);
        texts->addWidget(label);
        QLabel* detail = setupCardText(models::textValue(step, "detail"), row, TextRole::bodySmall);
        detail->setObjectName(QStringLiteral("setup-evidence-detail"));
        texts->addWidget(detail);
        line->addLayout(texts, 1);
        column->addWidget(row);
    }
    return list;
}

// Both forms share the header, bar and buttons. A complete journey folds its evidence into a tile
// that can be opened, while an open one shows it beside the current step.
QWidget* AccountSetupCard::buildFull(const Json& journey)
{
    const bool complete = isComplete(journey);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    // Header: the accent tile, eyebrow, title and account line.
    auto* header = new QHBoxLayout;
    header->setSpacing(14);
    header->addWidget(new IconChip(complete ? icons::shieldCheck : icons::flag, 22, 11, 12,
                                   complete ? setupCardGreen : setupCardBlue, 0.12, body),
                      0, Qt::AlignTop);
    auto* headings = new QVBoxLayout;
    headings->setSpacing(4);
    auto* eyebrow = new Eyebrow(complete ? QStringLiteral("Verified account setup") : QStringLiteral("Your next step"),
                                body);
    eyebrow->setObjectName(QStringLiteral("setup-eyebrow"));
    headings->addWidget(eyebrow);
    QLabel* title = setupCardText(models::textValue(journey, "title"), body, TextRole::headlineSmall);
    title->setObjectName(QStringLiteral("setup-title"));
    headings->addWidget(title);
    const QString login = models::textValue(journey, "login", QString());
    // A login of 123 on server "Demo" reads "#123 · Demo"; without a login the line asks for an
    // account instead.
    const QString account = login.isEmpty()
                                ? QStringLiteral("Select or submit your trading account to begin.")
                                : QStringLiteral("#") + login + QStringLiteral(" · ") + models::textValue(journey, "server");
    QLabel* accountLine = setupCardText(account, body, TextRole::bodySmall);
    accountLine->setObjectName(QStringLiteral("setup-account-line"));
    headings->addWidget(accountLine);
    header->addLayout(headings, 1);
    column->addLayout(header);

    _bar = makeBar(journey);
    _bar->setParent(body);
    column->addWidget(_bar);
    QLabel* steps = setupCardText(_bar->format(), body, TextRole::bodySmall);
    steps->setObjectName(QStringLiteral("setup-steps-confirmed"));
    column->addWidget(steps);

    if (complete) {
        QLabel* detail = setupCardText(models::textValue(journey, "detail"), body);
        detail->setObjectName(QStringLiteral("setup-detail"));
        column->addWidget(detail);
        // The open state lives above the tile, so a rebuild keeps it.
        PageStorageBucket* bucket = PageStorageBucket::of(this);
        if (!bucket) {
            // With no bucket further up, the card makes its own. Its parent is the card and not
            // body, so it survives when rebuild() retires the view.
            bucket = new PageStorageBucket(this);
        }
        QPointer<PageStorageBucket> storage(bucket);
        VelkExpansionTileOptions options;
        options.key = evidenceStorageKey;
        options.initiallyExpanded = bucket->read(evidenceStorageKey).toBool();
        QLabel* tileTitle = plainLabel(QStringLiteral("View verified setup steps"));
        setTextRole(tileTitle, TextRole::titleSmall);
        _evidenceTile = new VelkExpansionTile(tileTitle, {buildEvidence(journey)}, options, body);
        connect(_evidenceTile, &VelkExpansionTile::expansionChanged, this, [storage](bool expanded) {
            // The bucket may belong to an ancestor and have its own lifetime, so it is tested
            // before each write.
            if (storage) {
                storage->write(evidenceStorageKey, expanded);
            }
        });
        column->addWidget(_evidenceTile);
    } else {
        const Json current = setupCardCurrentStep(journey);
        auto* side = new QWidget;
        auto* sideColumn = new QVBoxLayout(side);
        sideColumn->setContentsMargins(0, 0, 0, 0);
        sideColumn->setSpacing(6);
        if (!current.empty()) {
            QLabel* label = setupCardText(models::textValue(current, "label"), side, TextRole::titleSmall);
            label->setObjectName(QStringLiteral("setup-current-label"));
            sideColumn->addWidget(label);
        }
        QLabel* detail = setupCardText(models::textValue(journey, "detail"), side);
        detail->setObjectName(QStringLiteral("setup-detail"));
        sideColumn->addWidget(detail);
        // Keeps the texts at the top when the evidence beside them is taller.
        sideColumn->addStretch(1);
        _splitPane = new DesktopSplitPane(buildEvidence(journey), side, 340, false, body);
        _splitPane->setObjectName(QStringLiteral("setup-split-pane"));
        column->addWidget(_splitPane);
    }

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    _actionButton = makeAction(journey, body);
    if (_actionButton) {
        buttons->addWidget(_actionButton);
    }
    _refreshButton = new QPushButton(QStringLiteral("Refresh progress"), body);
    _refreshButton->setObjectName(QStringLiteral("setup-refresh"));
    _refreshButton->setIcon(glyphIcon(icons::refreshCw, themeOf(this).textButton.foreground));
    setButtonKind(_refreshButton, ButtonKind::text);
    setupCardKeyboard(_refreshButton);
    // Reads without force, so the age limit set in refresh() goes along with the request: 5
    // seconds, or 60 once complete. The compact card's button forces its read.
    connect(_refreshButton, &QPushButton::clicked, this, [this] { start(false); });
    buttons->addWidget(_refreshButton);
    buttons->addStretch(1);
    column->addLayout(buttons);

    _errorLine = makeErrorLine(body);
    if (_errorLine) {
        column->addWidget(_errorLine);
    }
    return new GlassCard(body, GlassCardOptions{.key = QStringLiteral("desktop-setup-summary")}, this);
}

void AccountSetupCard::applyTheme()
{
    const VelkTheme& theme = themeOf(this);
    // Evidence labels carry a font and colour set by hand, which have to be worked out again for
    // the new theme. The search covers the whole card and finds nothing in views without evidence.
    for (QLabel* label : findChildren<QLabel*>(QStringLiteral("setup-evidence-label"))) {
        label->setFont(velkFont(theme, 13, 600));
        setTextColour(label, theme.scheme.onSurface);
    }
    if (_errorLine) {
        setTextColour(_errorLine, velkTone(this, QColor::fromRgba(0xFFC3465B)));
    }
}

// Out of line: the type is complete only here.
workspace::VelkStore* AccountSetupCard::store() const
{
    // Null once the store has been destroyed, because _store is a guarded pointer.
    return _store;
}

} // namespace velk::ui

#include "moc_account_setup.cpp"
