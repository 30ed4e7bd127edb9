/*
 * Shows the set-up state as one of three contents: a splash before the first answer, an error
 * column while no state has been read, or the onboarding journey. Each refresh() stores its
 * outcome, lets rebuild() swap the content if something changed, and arms a single-shot timer for
 * the next read. Pages go through over(), which lets one be open at a time and refreshes once it
 * has closed. Work that outlasts a wait holds QPointers to the view and the store, because either
 * may be gone when a coroutine resumes. The flags _loading, _active and _pageOpen decide whether a
 * read or a page may start.
 */
#include "app/familiar_ui/workspace_onboarding.h"

#include "workspace/core/models/models.h"
#include "workspace/core/onboarding/onboarding_steps.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/lifecycle.h"
#include "workspace/core/service/async_step.h"
#include "workspace/core/service/velk_api_error.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/account/change_server_page.h"
#include "workspace/ui/chrome/startup_splash.h"
#include "workspace/ui/components/support/role_label.h"
#include "workspace/ui/member/native_tools.h"
#include "workspace/ui/onboarding/onboarding_journey.h"
#include "workspace/ui/shell/workspace_routes.h"
#include "workspace/ui/view/navigator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>

namespace velk::app {

namespace {

const QString setupPath = QStringLiteral("/api/accounts/setup");
const QString accountSlotsKey = QStringLiteral("account-slots");
const QString accountsPath = QStringLiteral("/app/accounts");

// The offer of other trading servers, read on the store's client.
QCoro::Task<Json> readServerOffer(QPointer<workspace::VelkStore> store)
{
    // Throws rather than returning an empty reply, so that the page that asked gets a failure and
    // not an offer without content.
    if (!store)
        throw workspace::VelkApiError(QStringLiteral("This view could not be loaded. Please retry."));
    workspace::Query query;
    query.insert(QStringLiteral("serverChange"), QStringLiteral("1"));
    auto reading = store->api().get(QStringLiteral("/api/mt5"), std::move(query));
    co_return co_await std::move(reading);
}

// The loaded value is not used here: callers want only the store's entry under the slots key
// brought up to date. Without a store there is nothing to update, so it ends quietly.
QCoro::Task<void> reloadSlots(QPointer<workspace::VelkStore> store)
{
    if (!store)
        co_return;
    workspace::LoadOptions options;
    options.force = true;
    options.background = true;
    auto loading = store->load(accountSlotsKey, QStringLiteral("/api/accounts/summary"), options);
    co_await std::move(loading);
}

// The member's confirmed change of the trading server: sent once, never
// repeated; the page shows a failure and nothing is marked changed then.
QCoro::Task<Json> sendServerChange(QPointer<workspace::VelkStore> store, std::shared_ptr<bool> changed,
                                   ui::ServerChangeOffer offer, QString server)
{
    if (!store)
        throw workspace::VelkApiError(QStringLiteral("This view could not be loaded. Please retry."));
    Json body = Json::object();
    body["action"] = "change_server";
    body["login"] = offer.login.toStdString();
    // The server the offer was made on goes along with the new one, so the request names both ends
    // of the change.
    body["previousServer"] = offer.currentServer.toStdString();
    body["server"] = server.toStdString();
    body["confirm"] = true;
    auto sending = store->api().post(QStringLiteral("/api/mt5"), std::move(body));
    // A failed post throws here, so the flag below stays false and no reload starts.
    Json reply = co_await std::move(sending);
    *changed = true;
    // Started without waiting, so the page gets its reply at once. changeServer() reads the slots
    // again after the page has closed.
    static_cast<void>(workspace::AsyncStep::start(reloadSlots(store)));
    co_return reply;
}

// A failure as the sentence the error display puts after its lead.
QString failureText(std::exception_ptr failure, bool& refused)
{
    // `failure` must hold an exception, as rethrowing a null pointer is undefined. refresh() keeps
    // to this: it comes here only without a reply, which means that its catch block ran.
    refused = false;
    try {
        std::rethrow_exception(failure);
    } catch (const workspace::VelkApiError& error) {
        // Only these two statuses count as a refusal, and a refusal adds the button to the trading
        // accounts in errorView(). A 500, for example, gives its message but leaves `refused`
        // false.
        refused = error.status() == 403 || error.status() == 409;
        return error.message();
    } catch (...) {
        // Other exceptions carry no text meant for the member, so a fixed sentence stands in.
        return QStringLiteral("This view could not be loaded. Please retry.");
    }
}

// The button is made without a parent; the caller must put it into a layout, which then gives it
// one.
QWidget* actionButton(const QString& text, ui::ButtonKind kind, const char* key, std::function<void()> action)
{
    auto* button = new ui::JourneyButton(text);
    button->setObjectName(QLatin1String(key));
    ui::setButtonKind(button, kind);
    button->setFocusPolicy(Qt::StrongFocus);
    // The button is also the context object, so the connection and the captured action end with
    // it.
    QObject::connect(button, &QPushButton::clicked, button, [action = std::move(action)] {
        if (action)
            action();
    });
    return button;
}

} // namespace

WorkspaceOnboarding::WorkspaceOnboarding(workspace::VelkStore& store, QString memberName, std::optional<QString> login,
                                         std::optional<QString> server, std::function<void()> onEnterWorkspace,
                                         std::vector<SetupPathPage> pages, std::function<void()> onChat,
                                         std::function<void()> onSignOut, WorkspaceOnboardingServices services,
                                         QWidget* parent)
    : QWidget(parent), _store(&store), _memberName(std::move(memberName)), _login(std::move(login)),
      _serverName(std::move(server)), _onEnterWorkspace(std::move(onEnterWorkspace)), _pages(std::move(pages)),
      _onChat(std::move(onChat)), _onSignOut(std::move(onSignOut)), _services(services)
{
    setObjectName(setupPathKey(store.accountId()));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // A read made earlier (the set-up card's, say) shows at once.
    if (store.holdsResource(key())) {
        const std::shared_ptr<workspace::Resource> cached = store.resource(key());
        // Only a JSON object is taken as set-up state. With anything else `_setup` stays empty and
        // rebuild() below shows the splash.
        if (cached->data && cached->data->is_object())
            _setup = *cached->data;
    }
    if (_services.lifecycle)
        connect(_services.lifecycle, &platform::AppLifecycle::stateChanged, this, [this] { lifecycleChanged(); });
    _timer = _services.timers.createTimer(this);
    // Single shot, because each finished read arms the next one itself: a slow read delays the
    // poll instead of letting reads pile up.
    _timer->setSingleShot(true);
    connect(_timer.get(), &platform::Timer::timeout, this, [this] { launch(refresh()); });
    rebuild();
}

WorkspaceOnboarding::~WorkspaceOnboarding()
{
    // No further poll may start while the members are being taken down.
    _timer->stop();
    // A page opened from the path must not outlive it: once this frame is
    // over, the page stack it was opened on goes back to its first page. The
    // path may be ending as a part of the stack's own end, past its
    // Navigator part: here the stack is held as an object only, and taken as
    // a Navigator in the later turn, when it is either whole or gone.
    if (_pageOpen && !_navigator.isNull()) {
        // The lambda holds its own copy of the guarded pointer and not `this`, which no longer
        // exists when it runs. If the stack is gone by then, the cast gives null and nothing
        // happens.
        QTimer::singleShot(0, [navigator = _navigator] {
            auto* stack = qobject_cast<ui::Navigator*>(navigator.data());
            if (stack && stack->isVisible())
                stack->popToFirst();
        });
    }
}

std::optional<qint64> WorkspaceOnboarding::pollDelayMs() const
{
    // `_pollDelayMs` keeps its last value after the timer has fired or been stopped, so the timer
    // itself must be asked whether a poll is pending.
    if (!_timer->isActive())
        return std::nullopt;
    return _pollDelayMs;
}

QString WorkspaceOnboarding::key() const
{
    return accountSetupKey(_store ? _store->accountId() : QString());
}

Json WorkspaceOnboarding::journey() const
{
    // Before the first answer this is an empty object, so callers can look up fields without a
    // check of their own.
    return _setup ? setupJourneyOf(*_setup) : Json::object();
}

void WorkspaceOnboarding::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only the first show starts a read. When the view is hidden and shown again, the timer goes
    // on with the polling.
    if (_started)
        return;
    _started = true;
    // After the first frame, so that the splash or the cached journey is up
    // before the read starts.
    QTimer::singleShot(0, this, [this] { launch(refresh()); });
}

void WorkspaceOnboarding::lifecycleChanged()
{
    _active = _services.lifecycle->state() == platform::AppLifecycle::State::resumed;
    // The pending poll is dropped on every change of state. On resuming, a read starts at once; if
    // one is still running, refresh() returns early and the running read arms the timer when it
    // ends.
    _timer->stop();
    if (_active)
        launch(refresh());
}

QCoro::Task<void> WorkspaceOnboarding::refresh()
{
    if (!_store || _loading)
        co_return;
    // A read asked for by hand replaces the pending poll, so that the two do not follow each other
    // closely.
    _timer->stop();
    if (!_active)
        co_return;
    // Set before the wait and cleared after it, so that a retry, a poll and a closing page cannot
    // read at the same time.
    _loading = true;
    QPointer<WorkspaceOnboarding> self(this);
    QPointer<workspace::VelkStore> store = _store;
    // Owner and account are noted before the wait, since the store may have moved to another
    // member or account when the reply arrives.
    const QString owner = store->owner();
    const QString account = store->accountId();
    std::optional<Json> reply;
    std::exception_ptr failure;
    try {
        auto reading = store->readView(accountSetupKey(account), setupPath, true, std::chrono::seconds(5));
        reply = co_await std::move(reading);
    } catch (...) {
        failure = std::current_exception();
    }
    // The view may have been destroyed during the wait; from here on members are touched only if
    // it still exists.
    if (!self)
        co_return;
    // A reply for another member or account belongs to a view that is gone.
    if (_store && _store->owner() == owner && _store->accountId() == account) {
        if (reply) {
            // A good answer clears the earlier error. A failure leaves `_setup` as it was, and
            // since rebuild() prefers the journey whenever a state is held, a failed poll does not
            // replace the journey with the error column.
            _setup = std::move(reply);
            _error.reset();
            _refused = false;
        } else {
            bool refused = false;
            _error = failureText(failure, refused);
            _refused = refused;
        }
        rebuild();
    }
    // Reached also when the reply was discarded, so the next poll reads for the store's present
    // account. While not active no timer is armed, and lifecycleChanged() starts the next read.
    _loading = false;
    if (_active)
        arm();
}

void WorkspaceOnboarding::arm()
{
    // The pause depends on the journey and on whether a page is open at this moment; a page opened
    // later changes it only from the next arming on. A pause of 30 seconds becomes 30000 ms.
    _pollDelayMs = qint64(setupPollSeconds(journey(), _pageOpen)) * 1000;
    _timer->start(*_pollDelayMs);
}

QCoro::Task<void> WorkspaceOnboarding::open(QString path)
{
    const std::optional<QString> title = setupPathPageTitle(path);
    // A path without a title is not a page of the set-up path, so the member is sent to the
    // workspace and the polling state stays untouched.
    if (!title) {
        if (_onEnterWorkspace)
            _onEnterWorkspace();
        co_return;
    }
    // The lambda is no coroutine itself. It hands copies to the static openOn(), whose frame owns
    // them, so the running page depends neither on the captures nor on this view.
    Opening opening = [store = _store, title = *title, path](QWidget* context) {
        return openOn(context, store, title, path);
    };
    auto over = this->over(std::move(opening));
    co_await std::move(over);
}

QCoro::Task<void> WorkspaceOnboarding::openOn(QWidget* context, QPointer<workspace::VelkStore> store, QString title,
                                              QString path)
{
    if (!store)
        co_return;
    auto opening = ui::openWorkspace(context, *store, std::move(title), std::move(path));
    co_await std::move(opening);
}

QCoro::Task<void> WorkspaceOnboarding::openPage(SetupPathPage page)
{
    // A page's own action comes before its path. It does not pass through over(), so it neither
    // marks a page as open nor causes a refresh afterwards.
    if (page.onOpen) {
        page.onOpen();
        co_return;
    }
    if (!page.path)
        co_return;
    Opening opening = [store = _store, title = page.title, path = *page.path](QWidget* context) {
        return openOn(context, store, title, path);
    };
    auto over = this->over(std::move(opening));
    co_await std::move(over);
}

QCoro::Task<void> WorkspaceOnboarding::over(Opening action)
{
    // One page over the set-up path at a time.
    if (_pageOpen)
        co_return;
    _pageOpen = true;
    // Noted now for the destructor, which can no longer look up the stack reliably.
    _navigator = ui::Navigator::of(this);
    QPointer<WorkspaceOnboarding> self(this);
    std::exception_ptr failure;
    try {
        auto acting = action(this);
        co_await std::move(acting);
    } catch (...) {
        // Held back until `_pageOpen` is cleared below; otherwise one failed opening would block
        // every later page.
        failure = std::current_exception();
    }
    if (self)
        _pageOpen = false;
    if (failure)
        std::rethrow_exception(failure);
    if (!self || !_store)
        co_return;
    // The host decides from "billing" whether the path still stands.
    workspace::LoadOptions billing;
    billing.force = true;
    billing.background = true;
    // Runs beside the refresh: its outcome is not needed here, so the set-up read does not wait
    // for it.
    static_cast<void>(workspace::AsyncStep::start(_store->load(QStringLiteral("billing"), QStringLiteral("/api/billing"), billing)));
    // Reads at once instead of waiting for the timer, as the page may have changed the set-up
    // state. It also arms the timer again, now with no page open.
    auto refreshing = refresh();
    co_await std::move(refreshing);
}

QCoro::Task<void> WorkspaceOnboarding::changeServer(bool signInRefused)
{
    // Both flags are shared with the page's callbacks, which may still run when this view is gone.
    // If over() turns the request away, both stay false and nothing follows.
    auto changed = std::make_shared<bool>(false);
    auto openAccounts = std::make_shared<bool>(false);
    QPointer<WorkspaceOnboarding> self(this);
    Opening showing = [store = _store, changed, openAccounts, signInRefused](QWidget* context) {
        return showServerChange(context, store, changed, openAccounts, signInRefused);
    };
    auto over = this->over(std::move(showing));
    co_await std::move(over);
    if (!self)
        co_return;
    if (*changed)
        launch(reloadSlots(_store));
    // The accounts page can open only now: while the server page is up, over() has `_pageOpen` set
    // and would turn a second page away.
    if (*openAccounts && self) {
        auto opening = open(accountsPath);
        co_await std::move(opening);
    }
}

QCoro::Task<void> WorkspaceOnboarding::showServerChange(QWidget* context, QPointer<workspace::VelkStore> store,
                                                        std::shared_ptr<bool> changed,
                                                        std::shared_ptr<bool> openAccounts, bool signInRefused)
{
    ui::Navigator* navigator = ui::Navigator::of(context);
    if (!navigator || !store)
        co_return;
    // The close callback needs the route, but the route is made from the builder that holds this
    // callback. The shared holder breaks the circle: it is filled as soon as the route exists.
    auto shown = std::make_shared<QPointer<ui::Route>>();
    ui::Route* route = ui::workspacePageRoute(context, [=](QWidget* parent) -> QWidget* {
        return new ui::ChangeServerPage(
            [store] { return readServerOffer(store); },
            [store, changed](ui::ServerChangeOffer offer, QString server) {
                return sendServerChange(store, changed, std::move(offer), std::move(server));
            },
            [shown, openAccounts] {
                *openAccounts = true;
                // The route may have been destroyed or have left its stack already. Popping this
                // very route, and not simply the top one, leaves other pages alone.
                if (ui::Route* open = *shown; open && open->navigator())
                    open->navigator()->popRoute(open);
            },
            signInRefused, parent);
    });
    *shown = route;
    navigator->push(route);
    // Waiting for the route's result keeps over() waiting too, so the page counts as open until
    // the route has ended.
    auto closed = ui::routeResult(route);
    co_await std::move(closed);
}

void WorkspaceOnboarding::launch(QCoro::Task<void> task)
{
    static_cast<void>(workspace::AsyncStep::start(std::move(task)));
}

void WorkspaceOnboarding::rebuild()
{
    // `_built` is needed for the first call: with no state and no error the shown values equal the
    // current ones, and the splash would never be made.
    if (_built && _shownSetup == _setup && _shownError == _error && _shownRefused == _refused)
        return;
    _built = true;
    _shownSetup = _setup;
    _shownError = _error;
    _shownRefused = _refused;
    QWidget* next = nullptr;
    if (!_setup && !_error) {
        next = new ui::VelkStartupSplash(ui::VelkStartupSplash::checkingSetupMessage, _services.window);
    } else if (!_setup) {
        // The error column appears only while no set-up state is held.
        next = errorView();
    } else {
        next = journeyView();
    }
    if (_content) {
        _content->hide();
        // Deletion waits for the event loop, so a button in the old content whose click led here
        // can finish its signal. Hiding first keeps old and new content from showing together.
        _content->deleteLater();
    }
    _content = next;
    layout()->addWidget(_content);
}

QWidget* WorkspaceOnboarding::errorView()
{
    auto* view = new QWidget;
    auto* outer = new QHBoxLayout(view);
    // A column of readable width in the middle of the page.
    auto* column = new QWidget;
    column->setMaximumWidth(520);
    auto* rows = new QVBoxLayout(column);
    rows->setSpacing(12);
    rows->addStretch(1);
    QLabel* text = ui::roleLabel(errorLead + _error.value_or(QString()), ui::TextRole::bodyLarge,
                                 QLatin1String(workspace_onboarding_keys::error));
    // The message can come from the service, so markup in it is shown as plain characters.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    rows->addWidget(text);
    QPointer<WorkspaceOnboarding> self(this);
    rows->addWidget(actionButton(QStringLiteral("Try again"), ui::ButtonKind::filled, workspace_onboarding_keys::retry,
                                 [self] {
                                     if (self)
                                         launch(self->refresh());
                                 }),
                    0, Qt::AlignHCenter);
    if (_refused) {
        rows->addWidget(actionButton(QStringLiteral("Open Trading accounts"), ui::ButtonKind::outlined,
                                     workspace_onboarding_keys::openAccounts,
                                     [self] {
                                         if (self)
                                             launch(self->open(accountsPath));
                                     }),
                        0, Qt::AlignHCenter);
    }
    rows->addWidget(actionButton(QStringLiteral("Sign out"), ui::ButtonKind::text, workspace_onboarding_keys::signOut,
                                 [self] {
                                     if (self && self->_onSignOut)
                                         self->_onSignOut();
                                 }),
                    0, Qt::AlignHCenter);
    rows->addStretch(1);
    outer->addStretch(1);
    // The stretches 1, 2 and 1 give the column about half the width: roughly 400 of 800 pixels.
    // From about 1040 on, its maximum of 520 holds and the sides take the rest.
    outer->addWidget(column, 2);
    outer->addStretch(1);
    return view;
}

QWidget* WorkspaceOnboarding::journeyView()
{
    const Json shown = journey();
    QPointer<WorkspaceOnboarding> self(this);
    const QString login = models::textValue(shown, "login", QString());
    const QString server = models::textValue(shown, "server", QString());
    const bool refused = onboarding::signInRefused(shown);
    // Login and server from the answer come first; the values given to the constructor fill in
    // only where the answer has none.
    onboarding::OnboardingJourneyData data = onboarding::setupJourney(
        shown, login.isEmpty() ? _login.value_or(QString()) : login,
        server.isEmpty() ? _serverName.value_or(QString()) : server, _memberName,
        [self, refused] {
            if (self)
                launch(self->changeServer(refused));
        },
        [self] {
            if (self && self->_onEnterWorkspace)
                self->_onEnterWorkspace();
        },
        [self](const QString& path) {
            if (self)
                launch(self->open(path));
        });
    std::vector<onboarding::JourneyOpenPage> openNow;
    for (const SetupPathPage& page : _pages) {
        // Each callback owns a copy of its page, so it does not refer to the loop variable or to
        // `_pages`.
        openNow.push_back({page.title, page.detail, page.icon, [self, page] {
                               if (self)
                                   launch(self->openPage(page));
                           }});
    }
    // Stays empty without a chat callback, so the journey gets no help action.
    ui::JourneyAction help;
    if (_onChat)
        help = _onChat;
    return new ui::OnboardingJourney(
        std::move(data), std::move(openNow),
        [self] {
            if (self)
                launch(self->open(QStringLiteral("/app/fund")));
        },
        std::move(help),
        [self] {
            if (self && self->_onSignOut)
                self->_onSignOut();
        });
}

} // namespace velk::app

#include "moc_workspace_onboarding.cpp"
