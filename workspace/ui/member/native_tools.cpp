/*
 * Builds and drives the account tools page, and turns workspace paths into the pages pushed for
 * them. openWorkspace hands a path to the shell's navigation when there is one; otherwise it
 * pushes a route whose builder comes from routeBuilder. The page keeps its text fields, message
 * and busy flag outside its sections, which may be rebuilt after a read, and announces changes to
 * them through stateChanged. Its main read sits in the store under a key made from the API path.
 * firstLoad fetches that read, a single-shot timer repeats it, and action() sends account changes
 * and then rereads what they may have altered.
 */
#include "workspace/ui/member/native_tools.h"

#include "workspace/core/bots/bot_state.h"
#include "workspace/core/chat/chat_controller.h"
#include "workspace/core/models/models.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/lifecycle.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/service/velk_api_error.h"
#include "workspace/core/shell/velk_page.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/layouts/refresh_list.h"
#include "workspace/ui/components/resource_view.h"
#include "workspace/ui/components/overlays/snack_bar.h"
#include "workspace/ui/account/mt5_server_picker.h"
#include "workspace/ui/broker_referral_card/broker_referral_card.h"
#include "workspace/ui/chat/chat_scope.h"
#include "workspace/ui/member/member_failures.h"
#include "workspace/ui/member/native_tools_sections.h"
#include "workspace/ui/member/quenzar_originals.h"
#include "workspace/ui/privacy/account_deletion_page.h"
#include "workspace/ui/privacy/privacy_policy_page.h"
#include "workspace/ui/shell/workspace_exit.h"
#include "workspace/ui/shell/workspace_navigation.h"
#include "workspace/ui/shell/workspace_pages.h"
#include "workspace/ui/shell/workspace_routes.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/updates/workspace_update_scope.h"
#include "workspace/ui/view/navigator.h"
#include "workspace/ui/view/post_frame.h"
#include "workspace/ui/view/route_of.h"

#include <QComboBox>
#include <QCoroTimer>
#include <QHBoxLayout>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <tuple>

namespace velk::ui {

namespace {

const QString fundPath = QStringLiteral("/app/fund");
const QString updatesPath = QStringLiteral("/app/updates");
const QString botsPath = QStringLiteral("/app/bots");
const QString setupPath = QStringLiteral("/app/setup");
const QString accountPath = QStringLiteral("/app/account");
const QString accountsPath = QStringLiteral("/app/accounts");
const QString automationPath = QStringLiteral("/app/automation");
const QString strategyPath = QStringLiteral("/app/strategy");
const QString customVelkPath = QStringLiteral("/app/custom-velk");
const QString tessaryBot = QStringLiteral("tessary");
// Store keys paired with the API paths they are loaded from. firstLoad, statusTick and action must
// use the same pairs, or one entry would hold the reply of another path.
const QString billingKey = QStringLiteral("billing");
const QString billingPath = QStringLiteral("/api/billing");
const QString slotsKey = QStringLiteral("account-slots");
const QString slotsPath = QStringLiteral("/api/accounts/summary");
const QString accountApi = QStringLiteral("/api/account");
const QString mt5Api = QStringLiteral("/api/mt5");

// Load options for the places where the answer has to be current: after a write, on a status tick
// and when the member asks for a reload.
workspace::LoadOptions forcedRead()
{
    workspace::LoadOptions options;
    options.force = true;
    return options;
}

// A page of another area from the table above `context` (its stand-in when
// there is no table or the table gives none), as the route table asks for it:
// not embedded, active, no close action.
QWidget* tablePage(const QPointer<WorkspacePages>& table, WorkspacePageId id, WorkspacePageRequest request,
                   QWidget* parent)
{
    // The request is a copy, so these settings do not reach the one a route builder keeps and may
    // use again.
    request.parent = parent;
    request.embedded = false;
    request.active = true;
    request.close = nullptr;
    QWidget* page = table ? table->build(id, request, nullptr) : WorkspacePageStandIn::build(id, request, nullptr);
    if (!page)
        page = WorkspacePageStandIn::build(id, request, nullptr);
    return page;
}

// `inner` runs when the route builds its page, not here, and gets the frame's body as its parent.
// The returned closure owns it, so it may hold whatever the page needs by value.
Route::Builder titledBuilder(const QString& title, std::function<QWidget*(QWidget* parent)> inner)
{
    return [title, inner = std::move(inner)](QWidget* parent) -> QWidget* {
        auto* frame = new TitledPage(title, parent);
        frame->setPage(inner(frame->body()));
        return frame;
    };
}

// The page a route pushes outside the shell, first matching row first.
// `chat` goes to the private fund, which stands outside the chat's scope.
Route::Builder routeBuilder(QWidget* context, workspace::VelkStore& store, const QString& title, const QString& path,
                            chat::ChatController* chat)
{
    // Rows are matched on the path part, while request.path keeps the path as it was given, so a
    // page can still read its query.
    const QString part = workspace::workspacePathPart(path);
    // The builders below run after this function has returned, so they hold the store and the page
    // table through weak pointers instead of the references passed in.
    QPointer<workspace::VelkStore> storeRef(&store);
    QPointer<WorkspacePages> table(WorkspacePages::of(context));
    WorkspacePageRequest request;
    request.store = &store;
    request.path = path;
    request.title = title;

    static const QList<std::pair<QString, WorkspacePageId>> titled{
        {QStringLiteral("/app/affiliates"), WorkspacePageId::affiliates},
        {QStringLiteral("/app/scale-up"), WorkspacePageId::scaleUp},
    };
    // Pages whose app bar is the titled frame's, under their own name.
    static const QList<std::tuple<QString, WorkspacePageId, QString>> named{
        {QStringLiteral("/app/smart-calendar"), WorkspacePageId::smartCalendar, QStringLiteral("Smart Calendar")},
    };
    // Pages pushed without the titled frame around them; `title` reaches them through the request
    // alone.
    static const QList<std::pair<QString, WorkspacePageId>> bare{
        {QStringLiteral("/app/order-flow"), WorkspacePageId::orderFlow},
    };
    static const QList<std::pair<QString, WorkspacePageId>> titledLater{
        {QStringLiteral("/app/academy"), WorkspacePageId::academy},
        {QStringLiteral("/app/feed"), WorkspacePageId::feed},
    };
    // Makes a builder for one page id. The table pointer and the request are copied into it,
    // because the locals here are gone by the time it runs.
    auto fromTable = [table, request](WorkspacePageId id) {
        return [table, request, id](QWidget* parent) { return tablePage(table, id, request, parent); };
    };

    if (part == fundPath) {
        // The controller belongs to the opener's place and may go before the page is built; the
        // fund page then gets a null chat.
        const QPointer<chat::ChatController> held(chat);
        return titledBuilder(title, [table, request, held](QWidget* parent) {
            WorkspacePageRequest withChat = request;
            withChat.chat = held.data();
            return tablePage(table, WorkspacePageId::fund, withChat, parent);
        });
    }
    for (const auto& [rowPath, id] : titled) {
        if (part == rowPath)
            return titledBuilder(title, fromTable(id));
    }
    for (const auto& [rowPath, id, name] : named) {
        if (part == rowPath)
            return titledBuilder(name, fromTable(id));
    }
    for (const auto& [rowPath, id] : bare) {
        if (part == rowPath)
            return fromTable(id);
    }
    if (part == updatesPath) {
        // The page comes from the program's root, which knows the updater.
        QPointer<WorkspaceUpdateScope> updates = WorkspaceUpdateScope::of(context);
        // An empty builder tells openWorkspace that there is nothing to push.
        if (!updates || !updates->hasPage())
            return {};
        return [updates](QWidget* parent) -> QWidget* {
            // The scope may have gone, or give no page, by the time the route is built; a blank
            // widget keeps the builder from returning null.
            QWidget* page = updates ? updates->buildPage(parent) : nullptr;
            return page ? page : new QWidget(parent);
        };
    }
    for (const auto& [rowPath, id] : titledLater) {
        if (part == rowPath)
            return titledBuilder(title, fromTable(id));
    }
    if (part == QLatin1String("/app/assistant")) {
        return [storeRef](QWidget* parent) -> QWidget* { return new VelkAssistantPage(storeRef, false, parent); };
    }
    if (part == botsPath) {
        WorkspacePageRequest bots = request;
        // The bot is settled when the route is opened. With "orvane-quick-scalp" selected,
        // "/app/bots" becomes "/app/bots?bot=orvane-quick-scalp", while "/app/bots?bot=tessary"
        // keeps its own bot whatever is selected.
        bots.path = botsPath + QStringLiteral("?bot=") + routeBotId(path, store.selectedBot());
        return [table, bots](QWidget* parent) { return tablePage(table, WorkspacePageId::bots, bots, parent); };
    }
    if (part == QLatin1String("/app/terminal"))
        return titledBuilder(title, fromTable(WorkspacePageId::terminal));
    if (part == strategyPath)
        return titledBuilder(title, fromTable(WorkspacePageId::strategy));
    // From here on the query is dropped: a member page gets the bare path part.
    if (const std::optional<workspace::VelkPage> member = memberPageOfPath(part)) {
        WorkspacePageRequest memberRequest = request;
        memberRequest.path = part;
        // Journal and calendar are matched by name. The other member pages are cast by number,
        // which holds only while positions, history and analytics have the same values in both
        // enums; renumbering either one would open the wrong page.
        const auto id = WorkspacePageId(*member == workspace::VelkPage::journal    ? int(WorkspacePageId::journal)
                                        : *member == workspace::VelkPage::calendar ? int(WorkspacePageId::calendar)
                                                                                   : int(*member));
        return titledBuilder(title, [table, memberRequest, storeRef, id](QWidget* parent) -> QWidget* {
            // The member page asks to show another member page: pushed over it.
            auto place = std::make_shared<QPointer<QWidget>>();
            // The callback has to be in the request before the page exists, yet it needs the page
            // as the place to open from. The shared pointer bridges this: it is empty during the
            // build, filled right after it, and turns null when the page is deleted.
            WorkspacePageRequest withNavigate = memberRequest;
            withNavigate.navigate = [place, storeRef](workspace::VelkPage page) {
                const std::optional<QString> target = memberPagePath(page);
                if (!target || !*place || !storeRef)
                    return;
                // QCoro tasks start at once and run on after their handle is dropped, so the route
                // opens without anyone waiting for it to close.
                auto opening = openWorkspace(*place, *storeRef, workspace::velkPageName(page), *target);
                Q_UNUSED(opening);
            };
            QWidget* page = tablePage(table, id, withNavigate, parent);
            *place = page;
            return page;
        });
    }
    if (part == setupPath) {
        return titledBuilder(QStringLiteral("Getting started"), [table, request, storeRef](QWidget* parent) -> QWidget* {
            auto* content = new QWidget;
            auto* column = new QVBoxLayout(content);
            column->setContentsMargins(20, 16, 20, 24);
            column->setSpacing(16);
            // Both cards open their routes from this content widget; once it is deleted their
            // callbacks do nothing.
            auto place = std::make_shared<QPointer<QWidget>>(content);
            // Makes an open callback with a fixed title. The title the card passes is ignored, so
            // whatever the guide opens is called "Velk guide".
            auto opener = [place, storeRef](const QString& openerTitle) {
                return [place, storeRef, openerTitle](const QString&, const QString& route) {
                    if (!*place || !storeRef)
                        return;
                    auto opening = openWorkspace(*place, *storeRef, openerTitle, route);
                    Q_UNUSED(opening);
                };
            };
            WorkspacePageRequest card = request;
            // The titled frame already carries the heading, so both cards are asked for without
            // one.
            card.title.clear();
            card.open = opener(QStringLiteral("Account setup"));
            column->addWidget(tablePage(table, WorkspacePageId::accountSetup, card, content));
            WorkspacePageRequest guide = request;
            guide.title.clear();
            guide.open = opener(QStringLiteral("Velk guide"));
            column->addWidget(tablePage(table, WorkspacePageId::onboardingTour, guide, content));
            column->addStretch(1);
            // The reload function is left empty because this page has no read of its own; the two
            // cards come from the page table.
            return new RefreshList(content, {}, parent);
        });
    }
    // Any other path: the account tools page on the bare path.
    return [storeRef, title, part](QWidget* parent) -> QWidget* {
        return new NativeTools(storeRef, title, part, NativeToolsOptions{}, parent);
    };
}

} // namespace

// Completes when the pushed route closes, or at once when the shell takes the path or there is
// nothing to push. `context` and `store` are used only before the first suspension. Keep it that
// way, since nothing here holds them while the route is open.
QCoro::Task<void> openWorkspace(QWidget* context, workspace::VelkStore& store, QString title, QString path)
{
    const QString part = workspace::workspacePathPart(path);
    // The fund page is for a signed-in member: in the preview or without a session the call ends
    // silently, even inside a shell.
    if (part == fundPath && (store.preview() || !store.signedIn()))
        co_return;
    // Inside a shell the page is shown there instead of being pushed over it, and the shell gets
    // the whole path with its query.
    if (const WorkspaceNavigation* navigation = WorkspaceNavigation::maybeOf(context)) {
        navigation->openDesktop(title, path);
        co_return;
    }
    // The page is pushed over the workspace, outside the chat's scope: the
    // fund page takes the chat of the opener's place.
    chat::ChatController* chat = part == fundPath ? ChatScope::read(context) : nullptr;
    Navigator* navigator = Navigator::of(context);
    if (!navigator)
        co_return;
    Route::Builder builder = routeBuilder(context, store, title, path, chat);
    if (!builder)
        co_return;
    Route* route = navigator->push(workspacePageRoute(context, std::move(builder)));
    auto closed = routeResult(route);
    co_await std::move(closed);
}

// Wraps openWorkspace as a value, for code that is handed its way of opening routes. The store
// still goes by reference, so the rule about its use above applies here too.
WorkspaceRouteOpener workspaceRouteOpener()
{
    return [](QWidget* context, workspace::VelkStore& store, QString title, QString path) {
        return openWorkspace(context, store, std::move(title), std::move(path));
    };
}

// One table serves both directions of the lookup. Each path and each page stands in it once, which
// makes memberPageOfPath and memberPagePath exact inverses; a repeated entry would be hidden by
// the first.
const QList<std::pair<QString, workspace::VelkPage>>& memberPagePaths()
{
    static const QList<std::pair<QString, workspace::VelkPage>> paths{
        {QStringLiteral("/app/positions"), workspace::VelkPage::positions},
        {QStringLiteral("/app/history"), workspace::VelkPage::history},
        {QStringLiteral("/app/analytics"), workspace::VelkPage::analytics},
        {QStringLiteral("/app/journal"), workspace::VelkPage::journal},
        {QStringLiteral("/app/calendar"), workspace::VelkPage::calendar},
    };
    return paths;
}

// Matches the whole string, so a path that still has a query, such as "/app/history?x=1", finds
// nothing. Callers pass the path part.
std::optional<workspace::VelkPage> memberPageOfPath(const QString& pathPart)
{
    for (const auto& [path, page] : memberPagePaths()) {
        if (path == pathPart)
            return page;
    }
    return std::nullopt;
}

// A page outside the table gives nullopt, and the navigate callback in routeBuilder then opens
// nothing.
std::optional<QString> memberPagePath(workspace::VelkPage page)
{
    for (const auto& [path, value] : memberPagePaths()) {
        if (value == page)
            return path;
    }
    return std::nullopt;
}

// The order matters: the first id is the one routeBotId falls back to. The "tessary" bot is not
// listed and is accepted there separately, so a user of this list alone will not see it.
const QStringList& knownBotIds()
{
    static const QStringList ids{QStringLiteral("velk-trade-engine"), QStringLiteral("orvane-quick-scalp"),
                                 QStringLiteral("orvane-semi-auto")};
    return ids;
}

// The bot in the route wins over `selected`, and the result is always a known id or "tessary".
// `selected` counts only when the route has no bot item at all: "/app/bots?bot=nope" with
// "tessary" selected gives "velk-trade-engine", and so does an empty "?bot=".
QString routeBotId(const QString& route, const QString& selected)
{
    const QUrlQuery query(QUrl(route).query());
    const QString id = query.hasQueryItem(QStringLiteral("bot"))
                           ? query.queryItemValue(QStringLiteral("bot"), QUrl::FullyDecoded)
                           : selected;
    if (id == tessaryBot || knownBotIds().contains(id))
        return id;
    return knownBotIds().first();
}

// ---- NativeTools ---------------------------------------------------------------

NativeTools::NativeTools(workspace::VelkStore* store, const QString& title, const QString& path,
                         NativeToolsOptions options, QWidget* parent)
    : QWidget(parent), _store(store), _title(title), _path(path), _part(workspace::workspacePathPart(path)),
      _options(std::move(options)), _requestId(workspace::commandId())
{
    setObjectName(QStringLiteral("native-tools"));
    setProperty("route", path);
    // Marks a page that is not embedded as having its own app bar, so that what surrounds it need
    // not add one; buildFrame makes that bar for the tools sections.
    if (!_options.embedded)
        setProperty(pageAppBarProperty, true);

    // These fields are children of the page and start hidden. They hold the member's text while
    // sections come and go; the visible inputs are tied to them by toolsBoundField or take the
    // field itself.
    auto field = [this](const QString& key) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(key);
        edit->hide();
        return edit;
    };
    _password = field(QStringLiteral("native-tools-password"));
    _password->setEchoMode(QLineEdit::Password);
    _login = field(QStringLiteral("native-tools-login"));
    _server = field(QStringLiteral("native-tools-server"));
    _name = field(QStringLiteral("native-tools-name"));
    _referral = field(QStringLiteral("native-tools-referral"));
    // Typing in these three raises stateChanged, so sections can follow the text. The password and
    // referral fields do not raise it.
    for (QLineEdit* watched : {_login, _server, _name})
        connect(watched, &QLineEdit::textChanged, this, &NativeTools::stateChanged);

    if (_store) {
        // Without a held member the name stays empty here, and firstLoad tries again from the
        // page's own read.
        if (_store->member())
            _name->setText(models::textValue(*_store->member(), "name", QString()));
        connect(_store, &workspace::VelkStore::changed, this, &NativeTools::storeChanged);
        platform::AppLifecycle& lifecycle = _store->api().lifecycle();
        // Read once by hand, because stateChanged reports later changes only; without it a page
        // made in the background would take itself for active.
        _resumed = lifecycle.state() == platform::AppLifecycle::State::resumed;
        connect(&lifecycle, &platform::AppLifecycle::stateChanged, this,
                [this](platform::AppLifecycle::State state) {
                    lifecycleChanged(state == platform::AppLifecycle::State::resumed);
                });
        // The timer is single-shot, so no tick is due until refreshStatus arms it again. A slow
        // read therefore delays the next tick instead of piling up behind it.
        _timer = _store->api().timers().createTimer(this);
        _timer->setSingleShot(true);
        connect(_timer.get(), &platform::Timer::timeout, this, [this] {
            auto ticking = statusTick();
            Q_UNUSED(ticking);
        });
    }
    buildFrame();
    // Posted rather than called, so the constructor returns before the first load begins.
    postFrame(this, [this] { start(); });
}

NativeTools::~NativeTools()
{
    // A page made without a store never had a timer.
    if (_timer)
        _timer->stop();
    // The lasting sections go first, while the fields they hold still belong here.
    delete _connectionSection;
    // Sections are made on first use, so these may be null; deleting a null pointer does nothing.
    delete _accountsSection;
    delete _myAccountSection;
}

// The read behind the page. Trading accounts come from the billing reply, and a path without a
// row, the strategy page included, uses the account reply.
QString NativeTools::apiPath() const
{
    if (_part == botsPath)
        return QStringLiteral("/api/bots");
    if (_part == accountsPath)
        return billingPath;
    if (_part == automationPath)
        return mt5Api;
    return accountApi;
}

// Pages with the same API path share one store entry. The accounts page keeps the billing reply
// under "tools:/api/billing", apart from the "billing" entry, which is why action() loads both.
QString NativeTools::readKey() const { return QStringLiteral("tools:") + apiPath(); }

// False for the three kinds of path where buildFrame puts in a whole page from elsewhere.
// lifecycleChanged uses this to leave those pages alone on resume.
bool NativeTools::showsFrame() const
{
    return _part != updatesPath && !_path.startsWith(QLatin1String("/app/assistant")) && _part != customVelkPath;
}

void NativeTools::buildFrame()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Each of the three early returns below leaves _column unset, and syncFrame then has nothing
    // to update. The pill, the message card and the busy bar do not exist on those pages.
    if (_part == updatesPath) {
        WorkspaceUpdateScope* updates = WorkspaceUpdateScope::of(parentWidget());
        QWidget* page = updates && updates->hasPage() ? updates->buildPage(this) : nullptr;
        if (!page)
            page = new WorkspacePageStandIn(WorkspacePageId::tools, _title, this);
        _content = page;
        root->addWidget(page);
        return;
    }
    if (_path.startsWith(QLatin1String("/app/assistant"))) {
        _content = new VelkAssistantPage(_store, _options.embedded, this);
        root->addWidget(_content);
        return;
    }
    if (_part == customVelkPath) {
        // tablePage would turn `embedded` off, so the request is filled by hand here and passes on
        // this page's own setting.
        WorkspacePageRequest request;
        request.store = _store;
        request.parent = this;
        request.path = _part;
        request.title = _title;
        request.embedded = _options.embedded;
        request.active = true;
        QPointer<WorkspacePages> table(WorkspacePages::of(parentWidget()));
        QWidget* page = table ? table->build(WorkspacePageId::customVelk, request, nullptr)
                              : WorkspacePageStandIn::build(WorkspacePageId::customVelk, request, nullptr);
        if (!page)
            page = WorkspacePageStandIn::build(WorkspacePageId::customVelk, request, nullptr);
        _content = page;
        root->addWidget(page);
        return;
    }

    if (!_options.embedded) {
        auto* bar = new QWidget(this);
        bar->setObjectName(QStringLiteral("native-tools-app-bar"));
        bar->setFixedHeight(themeOf(this).appBar.toolbarHeight);
        auto* row = new QHBoxLayout(bar);
        row->setContentsMargins(8, 0, 16, 0);
        auto* back = new QToolButton(bar);
        back->setObjectName(QStringLiteral("native-tools-back"));
        back->setToolTip(QStringLiteral("Back"));
        back->setIcon(glyphIcon(icons::chevronLeft, palette().color(QPalette::ButtonText)));
        back->setAutoRaise(true);
        connect(back, &QToolButton::clicked, this, [this] {
            if (Navigator* navigator = Navigator::of(this))
                navigator->pop();
        });
        row->addWidget(back);
        auto* heading = new QLabel(_title, bar);
        heading->setObjectName(QStringLiteral("native-tools-title"));
        // The title is set as plain text, so markup in it is shown as written instead of being
        // interpreted.
        heading->setTextFormat(Qt::PlainText);
        setTextRole(heading, TextRole::appBarTitle);
        row->addWidget(heading, 1);
        root->addWidget(bar);
    }

    auto* listContent = new QWidget;
    _column = new QVBoxLayout(listContent);
    _column->setContentsMargins(20, 16, 20, 24);
    _column->setSpacing(12);
    // The pill, the message card and the busy bar stay in the column for good; syncFrame only
    // shows or hides them.
    _previewPill = new Pill(previewPill, accent::purple, std::nullopt, listContent);
    _previewPill->setObjectName(QStringLiteral("native-tools-preview"));
    _column->addWidget(_previewPill, 0, Qt::AlignLeft);
    _messageLabel = new QLabel;
    _messageLabel->setObjectName(QStringLiteral("native-tools-message"));
    _messageLabel->setTextFormat(Qt::PlainText);
    _messageLabel->setWordWrap(true);
    GlassCardOptions messageOptions;
    messageOptions.key = QStringLiteral("native-tools-message-card");
    _messageCard = new GlassCard(_messageLabel, messageOptions, listContent);
    _column->addWidget(_messageCard);
    _busyBar = new QProgressBar(listContent);
    _busyBar->setObjectName(QStringLiteral("native-tools-busy"));
    // A range from 0 to 0 makes QProgressBar show a moving busy indicator instead of a percentage.
    _busyBar->setRange(0, 0);
    _busyBar->setTextVisible(false);
    _busyBar->setFixedHeight(3);
    _column->addWidget(_busyBar);
    _content = buildSection();
    _column->addWidget(_content);
    _column->addStretch(1);

    // `self` is read before the await and not after it. The captures live in the lambda object
    // rather than in the coroutine's frame, so code added behind the await must not touch them.
    QPointer<NativeTools> self(this);
    auto* list = new RefreshList(listContent, [self]() -> QCoro::Task<void> {
        if (self)
            co_await self->reloadRead();
    });
    root->addWidget(new Aurora(list, this), 1);
    // Gives the pill, the card and the bar their first visibility; until here nothing has hidden
    // them.
    syncFrame();
}

// The strategy page is built first because it needs neither a store nor the read. Every other path
// gets a ResourceView over the page's read, whose builder callback picks the section once there is
// data.
QWidget* NativeTools::buildSection()
{
    if (_part == strategyPath)
        return buildStrategySection();
    if (!_store)
        return new WorkspacePageStandIn(WorkspacePageId::tools, _title, nullptr);
    QPointer<NativeTools> self(this);
    const QString part = _part;
    _readView = new ResourceView(
        _store->resource(readKey()),
        [self] {
            if (self) {
                auto reading = self->reloadRead();
                Q_UNUSED(reading);
            }
        },
        [self, part](const Json&) -> QWidget* {
            if (part == automationPath && self) {
                // The section is made once and kept. When the view rebuilds its content, a new
                // SectionSlot takes in the same section, so its state survives a refresh. The same
                // holds for the two sections below.
                if (!self->_connectionSection)
                    self->_connectionSection = new Mt5ConnectionSection(self);
                return new SectionSlot(self->_connectionSection, self);
            }
            if (part == accountsPath && self) {
                if (!self->_accountsSection)
                    self->_accountsSection = new TradingAccountsSection(self);
                return new SectionSlot(self->_accountsSection, self);
            }
            if (part == botsPath) {
                auto* note = new QLabel(NativeTools::botsNote);
                note->setObjectName(QStringLiteral("native-tools-bots-note"));
                note->setTextFormat(Qt::PlainText);
                note->setWordWrap(true);
                return note;
            }
            // With the page gone there is nothing to build a section on, but the view still needs
            // a widget.
            if (!self)
                return new QWidget;
            // Reached by every path without a branch above, not just "/app/account".
            if (!self->_myAccountSection)
                self->_myAccountSection = new MyAccountSection(self);
            return new SectionSlot(self->_myAccountSection, self);
        });
    return _readView;
}

// Leaves _readView unset, so store changes do not rebuild this section. It is built even without a
// store; the edit button then does nothing, because editStrategy returns at once.
QWidget* NativeTools::buildStrategySection()
{
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("native-tools-strategy"));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(
        new PageHeading(originals::researchScreen, QStringLiteral("Tessary For Life · Test your rules before using them.")));
    auto* body = new QWidget;
    auto* bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(12);
    auto* text = new QLabel(QStringLiteral("Confirmed order-block contact, signed ZEL momentum, partial exits and "
                                           "break-even rules. Research runs on Velk’s existing strategy engine."));
    text->setWordWrap(true);
    bodyColumn->addWidget(text);
    auto* edit = new QPushButton(QStringLiteral("Edit research rules"));
    edit->setObjectName(QStringLiteral("native-tools-edit-strategy"));
    setButtonKind(edit, ButtonKind::filled);
    QPointer<NativeTools> self(this);
    connect(edit, &QPushButton::clicked, this, [self] {
        if (self) {
            auto editing = self->editStrategy();
            Q_UNUSED(editing);
        }
    });
    bodyColumn->addWidget(edit, 0, Qt::AlignLeft);
    auto* note = new QLabel(
        QStringLiteral("Historical results include configured costs. They are research estimates, not future returns."));
    note->setWordWrap(true);
    setTextRole(note, TextRole::bodySmall);
    bodyColumn->addWidget(note);
    column->addWidget(new GlassCard(body));
    return section;
}

// The resource is looked up again by key on every change instead of being kept, so the view
// follows whatever entry the store now holds.
void NativeTools::storeChanged()
{
    if (_readView && _store) {
        _readView->setResource(_store->resource(readKey()));
        _readView->refresh();
    }
    syncFrame();
}

// Brings the shared frame in line with _message, _busy and the preview state. Code that changes
// one of them has to call this, as nothing here watches them.
void NativeTools::syncFrame()
{
    if (!_column)
        return;
    _previewPill->setVisible(_store && _store->preview());
    // On "/app/automation" the shared card stays hidden even when there is a message.
    const bool showMessage = _message.has_value() && _part != automationPath;
    _messageLabel->setText(_message.value_or(QString()));
    _messageCard->setVisible(showMessage);
    _busyBar->setVisible(_busy);
}

void NativeTools::setMessage(std::optional<QString> message)
{
    _message = std::move(message);
    syncFrame();
    Q_EMIT stateChanged();
}

void NativeTools::setSubmissionUnconfirmed(bool on)
{
    // While this is set, a registration page sends nothing more: action() returns at once. It is
    // set there when the outcome of a sign-up is unknown.
    _submissionUnconfirmed = on;
    Q_EMIT stateChanged();
}

void NativeTools::focusPassword()
{
    _password->setFocus(Qt::OtherFocusReason);
}

void NativeTools::clearPassword() { _password->clear(); }

Mt5ConnectionSection* NativeTools::connectionSection() const { return _connectionSection; }

TradingAccountsSection* NativeTools::accountsSection() const { return _accountsSection; }

MyAccountSection* NativeTools::myAccountSection() const { return _myAccountSection; }

// True while the store still holds the very read that was there when the connect request went out,
// judged by load ticket and fetch time together. A state in that read predates the attempt and
// says nothing about its outcome. Before the first attempt the answer is false.
bool NativeTools::connectionReadIsSnapshot() const
{
    if (!_snapshotFetch || !_store)
        return false;
    const std::shared_ptr<workspace::Resource> read = _store->resource(readKey());
    return read->loadTicket == _snapshotFetch->first && read->fetchedAt == _snapshotFetch->second;
}

void NativeTools::setBroker(const QString& broker)
{
    // Choosing the same broker again keeps the server already entered.
    if (broker == _broker)
        return;
    // The broker is set before the server is cleared: clearing a filled field raises stateChanged
    // at once, and listeners must already see the new broker. The emit below covers the case where
    // the field was empty and clearing it raised nothing.
    _broker = broker;
    _server->clear();
    Q_EMIT stateChanged();
}

// The text must equal one of the chosen broker's servers exactly; a half-typed name does not
// count.
bool NativeTools::hasSelectedServer() const { return mt5ServersOf(_broker).contains(_server->text()); }

// The password field is visible only while a section shows it, and the section depends on the
// read. So a hidden field leads to a forced read first, then a turn of the event loop for the
// section to be rebuilt, and only then to the focus.
QCoro::Task<void> NativeTools::focusConnectionPassword()
{
    QPointer<NativeTools> self(this);
    if (!_password->isVisible()) {
        if (!_store)
            co_return;
        co_await _store->load(readKey(), apiPath(), forcedRead());
        if (!self)
            co_return;
        // The section follows the read on the next turn of the event loop.
        QTimer frame;
        frame.setSingleShot(true);
        frame.start(0);
        // The timer's own awaiter: a signal awaiter on timeout() would bind a
        // reference to the private-signal argument that Qt sends as null.
        co_await frame;
        if (!self)
            co_return;
    }
    // The fresh read may have led to a section without the field; then there is nothing to focus.
    if (!_password->isVisible())
        co_return;
    _password->setFocus(Qt::OtherFocusReason);
    // Climbs to the nearest enclosing scroll area and brings the field into view, since focus
    // alone may leave it outside the visible part.
    for (QWidget* up = _password->parentWidget(); up; up = up->parentWidget()) {
        if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
            scroll->ensureWidgetVisible(_password);
            break;
        }
    }
}

namespace {

// A visible field that edits one of the page's own fields, which keep the
// text across rebuilt sections.
QLineEdit* toolsBoundField(QLineEdit* controller, QWidget* parent)
{
    // The two directions cannot chase each other. Typing "12" raises textEdited, which sets the
    // controller; its textChanged finds the field already at "12" and leaves it, which also keeps
    // the cursor in place. Text set by code raises no textEdited. Both connections end when the
    // visible field is deleted, and the controller keeps the text.
    auto* field = new QLineEdit(parent);
    field->setText(controller->text());
    QObject::connect(field, &QLineEdit::textEdited, controller, &QLineEdit::setText);
    QObject::connect(controller, &QLineEdit::textChanged, field, [field](const QString& text) {
        if (field->text() != text)
            field->setText(text);
    });
    return field;
}

// `key` names the box around the label and input; the input keeps its own objectName. The box has
// no parent yet, so the caller's layout has to take it in.
QWidget* toolsLabelledField(const QString& label, QWidget* input, const QString& key)
{
    auto* box = new QWidget;
    box->setObjectName(key);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* title = new QLabel(label, box);
    title->setTextFormat(Qt::PlainText);
    setTextRole(title, TextRole::labelLarge);
    title->setBuddy(input);
    column->addWidget(title);
    input->setParent(box);
    column->addWidget(input);
    return box;
}

} // namespace

// Makes a new set of widgets on each call, in the order they are to be shown, and leaves placing
// them to the caller. What the member enters lives in the page's fields and _broker, so a later
// set starts from the same values.
QList<QWidget*> NativeTools::accountFields(bool showReferral)
{
    QList<QWidget*> fields;
    QPointer<NativeTools> self(this);

    auto* broker = new QComboBox;
    broker->setObjectName(QStringLiteral("account-field-broker-list"));
    broker->addItems(mt5Brokers());
    broker->setCurrentText(_broker);
    // `activated` is raised by the member's choice and not by setCurrentText, so the update in
    // `follow` does not come back through setBroker.
    connect(broker, &QComboBox::activated, this, [self, broker](int index) {
        if (self)
            self->setBroker(broker->itemText(index));
    });
    fields.append(toolsLabelledField(QStringLiteral("Broker"), broker, QStringLiteral("account-field-broker")));

    // The sign-up card takes no space for a broker without a partner link.
    QPointer<BrokerReferralCard> card;
    // Without the card the pointer stays null, and `follow` skips it.
    if (showReferral) {
        card = new BrokerReferralCard(_broker, !_busy);
        fields.append(card);
    }

    QLineEdit* login = toolsBoundField(_login, nullptr);
    login->setObjectName(QStringLiteral("account-field-login-input"));
    // The hint merely suggests a number pad to on-screen keyboards; the validator is what keeps
    // other characters from being typed. It also accepts empty text, so the field can be cleared.
    login->setInputMethodHints(Qt::ImhDigitsOnly);
    login->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), login));
    fields.append(toolsLabelledField(QStringLiteral("MT5 account number"), login, QStringLiteral("account-field-login")));

    auto* pickerHolder = new QWidget;
    pickerHolder->setObjectName(QStringLiteral("account-field-server"));
    auto* pickerColumn = new QVBoxLayout(pickerHolder);
    pickerColumn->setContentsMargins(0, 0, 0, 0);
    // The picker works on _server directly, so it needs no bound field of its own.
    auto* picker = new Mt5ServerPicker(_broker, _server, !_busy, pickerHolder);
    pickerColumn->addWidget(picker);
    fields.append(pickerHolder);

    QLineEdit* referral = toolsBoundField(_referral, nullptr);
    referral->setObjectName(QStringLiteral("account-field-referral-input"));
    referral->setMaxLength(500);
    fields.append(toolsLabelledField(QStringLiteral("Referral details · optional"), referral,
                                     QStringLiteral("account-field-referral")));

    // The fields follow busy and the chosen broker.
    auto follow = [self, broker, card, pickerHolder, pickerColumn, picker = QPointer<Mt5ServerPicker>(picker)]() mutable {
        if (!self)
            return;
        broker->setEnabled(!self->_busy);
        if (broker->currentText() != self->_broker)
            broker->setCurrentText(self->_broker);
        if (card) {
            card->setBroker(self->_broker);
            card->setControlsEnabled(!self->_busy);
        }
        // A picker is made for one broker, so a change of broker replaces it. The old one is
        // hidden at once because deleteLater waits for the event loop, and until then both would
        // show. Deleting it directly could destroy it in the middle of its own signal, as a change
        // to the server text also leads here.
        if (picker && picker->broker() != self->_broker) {
            picker->hide();
            picker->deleteLater();
            picker = new Mt5ServerPicker(self->_broker, self->_server, !self->_busy, pickerHolder);
            pickerColumn->addWidget(picker);
        }
        if (picker)
            picker->field()->setEnabled(!self->_busy);
    };
    // The combo box is the context, so the updates stop when it is deleted. The holder and its
    // layout are captured as plain pointers, which means the returned widgets have to be kept and
    // deleted together.
    connect(this, &NativeTools::stateChanged, broker, follow);
    return fields;
}

void NativeTools::showSnack(const QString& text) { VelkSnackBar::show(this, text); }

// True when another route lies on top of this page's route. A page outside any route counts as
// uncovered.
bool NativeTools::covered() const
{
    const Route* route = routeOf(this);
    return route && !route->isCurrent();
}

// Nothing after the await touches the page, so it may be deleted while the load is running.
QCoro::Task<void> NativeTools::reloadRead()
{
    if (!_store)
        co_return;
    co_await _store->load(readKey(), apiPath(), forcedRead());
}

// These pages get no first load from here and no status timer either, since firstLoad is what arms
// it.
void NativeTools::start()
{
    if (_path.startsWith(QLatin1String("/app/assistant")) || _part == customVelkPath)
        return;
    auto loading = firstLoad();
    Q_UNUSED(loading);
}

QCoro::Task<void> NativeTools::firstLoad()
{
    QPointer<NativeTools> self(this);
    QPointer<workspace::VelkStore> store = _store;
    if (!store)
        co_return;
    workspace::LoadOptions options;
    // The connection page always asks the server, because its state can change without the member;
    // for other pages the store may answer from what it holds.
    options.force = _part == automationPath;
    co_await store->load(readKey(), apiPath(), options);
    // Both may have gone during the wait, so they are checked again after each await that is
    // followed by more work.
    if (!self || !store)
        co_return;
    // Only an empty field is filled, so a name typed during the load is kept. The "member" record
    // is tried first, then "profile".
    if (_name->text().isEmpty()) {
        const std::shared_ptr<workspace::Resource> read = store->resource(readKey());
        if (read->data) {
            QString name = models::textValue(models::field(*read->data, "member"), "name", QString());
            if (name.isEmpty())
                name = models::textValue(models::field(*read->data, "profile"), "name", QString());
            _name->setText(name);
        }
    }
    // A registration page skips the account slots here, and likewise in statusTick and action().
    if (!_options.registration) {
        co_await store->load(slotsKey, slotsPath, forcedRead());
        if (!self || !store)
            co_return;
    }
    if (_part == strategyPath) {
        // editStrategy reads this document from the store without loading it, so it has to be
        // there first.
        co_await store->loadDocument(QStringLiteral("preferences"));
        if (!self || !store)
            co_return;
    }
    refreshStatus();
}

// Fifteen seconds on the connection page and on the account page of a member whose status is
// "pending", a minute elsewhere. The period is worked out at each arming, so once a pending
// member's status changes, the next wait is already 60,000 ms.
qint64 NativeTools::statusPeriodMs() const
{
    if (_part == automationPath)
        return 15'000;
    if (_part == accountPath && _store && _store->member()
        && models::isText(models::field(*_store->member(), "status"), "pending"))
        return 15'000;
    return 60'000;
}

bool NativeTools::statusArmed() const { return _timer && _timer->isActive(); }

// Restarts the countdown from zero, or leaves it stopped in the preview and while the application
// is in the background.
void NativeTools::refreshStatus()
{
    if (_timer)
        _timer->stop();
    if (!_store || !_timer || _store->preview() || !_resumed)
        return;
    _timer->start(statusPeriodMs());
}

QCoro::Task<void> NativeTools::statusTick()
{
    QPointer<NativeTools> self(this);
    QPointer<workspace::VelkStore> store = _store;
    // The timer can be armed again while a tick is still waiting, for example on resume. The
    // second tick then returns without arming anything; the first does that when it ends.
    if (!store || _ticking)
        co_return;
    // A covered or busy page skips the reads but still reaches refreshStatus below, so polling
    // picks up by itself later.
    if (_resumed && !covered() && !_busy && !store->preview()) {
        _ticking = true;
        co_await store->load(readKey(), apiPath(), forcedRead());
        if (!self || !store)
            co_return;
        if (!_options.registration) {
            co_await store->load(slotsKey, slotsPath, forcedRead());
            if (!self || !store)
                co_return;
        }
        if (_part == automationPath) {
            const std::shared_ptr<workspace::Resource> read = store->resource(readKey());
            const bool connected = read->data
                                   && models::isText(models::field(models::field(*read->data, "connection"), "state"),
                                                     "connected");
            const std::shared_ptr<workspace::Resource> live = store->resource(store->liveKey());
            // The server reports a connection, but the live data is absent or failed. Billing,
            // live data and the home data are then reloaded in turn, so the rest of the workspace
            // catches up without the member asking.
            if (connected && (!live->data || live->error)) {
                co_await store->load(billingKey, billingPath, forcedRead());
                if (!self || !store)
                    co_return;
                co_await store->loadLive(true);
                if (!self || !store)
                    co_return;
                co_await store->loadHome(true);
                if (!self || !store)
                    co_return;
            }
        }
        _ticking = false;
    }
    refreshStatus();
}

// On resume the page rereads at once and then waits a full period, instead of showing old data
// until the next tick. Going to the background just stops the timer.
void NativeTools::lifecycleChanged(bool resumed)
{
    _resumed = resumed;
    if (_timer)
        _timer->stop();
    if (!resumed || !_store || !showsFrame())
        return;
    auto reading = reloadRead();
    Q_UNUSED(reading);
    refreshStatus();
}

// Sends one change and brings the held data up to date. It returns the reply, or nullopt when the
// change was refused here, failed, or was accepted after the page had gone while `onAccepted` was
// set. Just one action runs at a time, guarded by _busy. With `onAccepted` the caller takes over
// after the reply, and only the page's own read is loaded again; without it, billing, slots and
// the member record follow as needed.
QCoro::Task<std::optional<Json>> NativeTools::action(QString path, Json body, Accepted onAccepted, bool patch)
{
    if (_busy || !_store)
        co_return std::nullopt;
    // The earlier sign-up may have gone through, so sending another could register the member
    // twice.
    if (_options.registration && _submissionUnconfirmed)
        co_return std::nullopt;
    if (_store->preview()) {
        setMessage(previewRefusal);
        co_return std::nullopt;
    }
    QPointer<NativeTools> self(this);
    QPointer<workspace::VelkStore> store = _store;
    // Taken now because the page may be deleted during the awaits, while the store still has to be
    // brought up to date.
    const bool registration = _options.registration;
    const QString key = readKey();
    const QString readPath = apiPath();
    const bool connect = path == mt5Api && models::isText(models::field(body, "action"), "connect");
    _busy = true;
    _message.reset();
    if (connect) {
        _connecting = true;
        // Noted before the request goes out, so that connectionReadIsSnapshot can later tell an
        // old read from one made after the attempt.
        const std::shared_ptr<workspace::Resource> read = store->resource(key);
        _connectionSnapshot = read->data;
        _snapshotFetch = std::make_pair(read->loadTicket, read->fetchedAt);
    }
    syncFrame();
    Q_EMIT stateChanged();

    // Every exit from here on has to run this, or the page would stay busy and refuse further
    // actions. It also clears the password whether the request succeeded or not.
    auto finish = [self] {
        if (!self)
            return;
        self->clearPassword();
        self->_busy = false;
        self->syncFrame();
        Q_EMIT self->stateChanged();
    };

    std::exception_ptr failure;
    try {
        Json reply;
        if (patch) {
            reply = co_await store->api().patch(path, body);
        } else {
            reply = co_await store->api().post(path, body);
        }
        if (self) {
            // The server's own message comes first, a number being turned into text. Otherwise
            // {"pending": true} gives the pending message, and a reply with neither, or with an
            // empty message, gives the saved one.
            const Json& said = models::field(reply, "message");
            QString text;
            if (said.is_string())
                text = QString::fromStdString(said.get<std::string>());
            else if (const std::optional<QString> number = models::numberText(said))
                text = *number;
            if (!text.isEmpty())
                _message = text;
            else if (models::isTrue(reply, "pending"))
                _message = pendingMessage;
            else
                _message = savedMessage;
            syncFrame();
        }
        if (onAccepted) {
            if (self && store && self->_store == store) {
                // The page stays busy until the callback is done. It may close the store, hence
                // the check before the reread, which is started but not awaited.
                co_await onAccepted(reply);
                if (store) {
                    auto reading = store->load(key, readPath, forcedRead());
                    Q_UNUSED(reading);
                }
                finish();
                co_return reply;
            }
            // The page has gone or its store has changed, so the callback is not run. The server
            // did accept the change, so nullopt does not always mean it was refused.
            finish();
            co_return std::nullopt;
        }
        // Thrown here so that a closed store takes the same path as a failed request.
        if (!store)
            throw workspace::VelkApiError(QStringLiteral("This workspace was closed."));
        // The reply is laid over the held read key by key, so the new member shows before the
        // reread ends. A held {"member": A, "profile": P} with the reply {"member": B} becomes
        // {"member": B, "profile": P}.
        if (registration && path == accountApi && models::field(reply, "member").is_object()) {
            Json merged = models::object(store->resource(key)->data.value_or(Json::object()));
            for (auto it = reply.begin(); it != reply.end(); ++it)
                merged[it.key()] = it.value();
            store->updateResource(key, std::move(merged));
        }
        co_await store->load(key, readPath, forcedRead());
        // The page may be gone by now; these loads depend on the store alone and go on without it.
        if (!registration && store) {
            co_await store->load(billingKey, billingPath, forcedRead());
            if (store)
                co_await store->load(slotsKey, slotsPath, forcedRead());
        }
        if (self) {
            // Rises only after the write was accepted and the rereads above have ended; a refused
            // write leaves it unchanged.
            ++_formRevision;
            Q_EMIT stateChanged();
        }
        // These are the writes after which the member record is fetched again: any to the account
        // path, and two of the MT5 actions. "connect" is not among them.
        const bool rereadsMember =
            path == accountApi
            || (path == mt5Api
                && (models::isText(models::field(body, "action"), "change_server")
                    || models::isText(models::field(body, "action"), "retry_login")));
        if (!registration && rereadsMember && store) {
            Json account = co_await store->api().get(accountApi);
            if (store) {
                // A reply without the record keeps the one held: replacing it
                // with nothing would read as another member signing in.
                store->setMember(models::object(account, "member"));
                co_await store->load(billingKey, billingPath, forcedRead());
            }
        }
        finish();
        co_return reply;
    } catch (...) {
        // C++ does not allow co_await inside a catch handler, so the exception is kept and dealt
        // with below, where clearing the session can be awaited.
        failure = std::current_exception();
    }

    const std::optional<workspace::VelkApiError> apiError = apiErrorOf(failure);
    try {
        // A 401 means the server no longer accepts the session. Clearing it can take the page
        // away, so `self` is checked after this and not before.
        if (apiError && apiError->status() == 401 && store)
            co_await store->clearSession();
        if (self) {
            _message = failureSentence(failure);
            const int status = apiError ? apiError->status() : -1;
            // With these statuses the server has answered no, and the member can correct the form
            // and send again. Anything else leaves the outcome open: after a 500, or a lost
            // connection with no API error and so status -1, a sign-up may still have been
            // recorded, and it is marked unconfirmed.
            const bool definite =
                apiError && (status == 400 || status == 401 || status == 403 || status == 409 || status == 422);
            if (registration && path == accountApi && !definite) {
                _submissionUnconfirmed = true;
                _message = unconfirmedMessage;
            }
            // The attempt counts as over only when the server clearly turned it down. After a lost
            // reply it may still be going on there, so _connecting stays set. A 409 is definite
            // above but ends the attempt here only if it says the setup was not accepted.
            if (connect && apiError
                && (status == 400 || status == 401 || status == 403 || status == 422 || apiError->setupNotAccepted()))
                _connecting = false;
            // An action with a callback also reports its failure in the snack bar, in addition to
            // the page's message.
            if (onAccepted && store && self->_store == store)
                showSnack(*_message);
        }
    } catch (...) {
        // Clearing the session can fail as well. The page is released first, then the exception
        // goes on to whoever awaits this action.
        finish();
        throw;
    }
    finish();
    co_return std::nullopt;
}

void NativeTools::setupAction(const QString& route)
{
    const QString part = workspace::workspacePathPart(route);
    // The route leads to the page already open, so nothing is pushed. On the connection page the
    // password field is focused instead; elsewhere the call does nothing.
    if (part == _part) {
        if (_part == automationPath) {
            auto focusing = focusConnectionPassword();
            Q_UNUSED(focusing);
        }
        return;
    }
    if (!_store)
        return;
    // Any path other than bots and accounts is titled "MT5 Connection", so a new kind of route
    // needs its own case here.
    const QString title = part == botsPath       ? QStringLiteral("Trade Manager")
                          : part == accountsPath ? QStringLiteral("Trading Accounts")
                                                 : QStringLiteral("MT5 Connection");
    auto opening = openWorkspace(this, *_store, title, route);
    Q_UNUSED(opening);
}

void NativeTools::openFromAccount(const QString& route)
{
    const QString part = workspace::workspacePathPart(route);
    // These two are opened here with their own titles, because setupAction would call them "MT5
    // Connection".
    if (_store && (part == QLatin1String("/app/feed") || part == QLatin1String("/app/calendar"))) {
        const QString title =
            part == QLatin1String("/app/feed") ? QStringLiteral("Quenzar Feed") : QStringLiteral("P&L Calendar");
        auto opening = openWorkspace(this, *_store, title, route);
        Q_UNUSED(opening);
        return;
    }
    setupAction(route);
}

// Tries three ways out in order and takes the first that applies: the callback given with the
// options, the host's exit, and last the store's own sign-out.
QCoro::Task<void> NativeTools::signOut()
{
    if (_options.onSignOut) {
        _options.onSignOut();
        co_return;
    }
    // Inside a shell whose host gave its own way out (the sample workspace's
    // "Leave preview"), that way is taken, as on the member pages: clearing
    // the store alone would leave the shell showing an empty workspace.
    if (const WorkspaceExit* exit = WorkspaceExit::of(this); exit && exit->hostGiven()) {
        exit->leave();
        co_return;
    }
    QPointer<NativeTools> self(this);
    QPointer<workspace::VelkStore> store = _store;
    if (!store)
        co_return;
    std::exception_ptr failure;
    try {
        co_await store->signOut();
    } catch (...) {
        failure = std::current_exception();
    }
    // Signing out may have removed the page while it was awaited, so a failure is shown only if
    // the page is still there.
    if (failure && self)
        showSnack(failureSentence(failure));
}

// Needs only a navigator: the policy can be read without a store or a session, unlike account
// deletion below.
void NativeTools::openPrivacy()
{
    Navigator* navigator = Navigator::of(this);
    if (!navigator)
        return;
    navigator->push(workspacePageRoute(this, [](QWidget* parent) -> QWidget* { return new PrivacyPolicyPage(parent); }));
}

void NativeTools::openAccountDeletion()
{
    Navigator* navigator = Navigator::of(this);
    // Deletion needs a real account, so nothing opens in the preview or without a session.
    if (!navigator || !_store || !_store->signedIn() || _store->preview())
        return;
    QPointer<WorkspacePages> table(WorkspacePages::of(this));
    WorkspacePageRequest request;
    request.store = _store;
    request.path = QStringLiteral("/app/account-deletion");
    request.title = AccountDeletionPage::title;
    navigator->push(workspacePageRoute(this, [table, request](QWidget* parent) {
        return tablePage(table, WorkspacePageId::accountDeletion, request, parent);
    }));
}

// Edits the "strategy" part of the preferences document and saves the whole document back. The
// document comes from the store as it stands; firstLoad has loaded it on the strategy page.
QCoro::Task<void> NativeTools::editStrategy()
{
    QPointer<NativeTools> self(this);
    QPointer<workspace::VelkStore> store = _store;
    if (!store)
        co_return;
    const QString preferencesName = QStringLiteral("preferences");
    const Json preferences = store->document(preferencesName);
    // The member's own rules are used when the document has any, otherwise the ones from the
    // store's configuration serve as the starting point.
    const Json rules = preferences.contains("strategy") ? models::object(preferences, "strategy")
                                                        : models::object(store->config(), "strategy");
    if (!_options.editSettings) {
        showSnack(QStringLiteral("Strategy settings are not available in this build yet."));
        co_return;
    }
    std::optional<Json> result = co_await _options.editSettings(this, QStringLiteral("Strategy settings"), rules);
    // An empty result means the editor gave back no rules, and nothing is saved.
    if (!result || !self || !store)
        co_return;
    // Only "strategy" is replaced, so the other preferences are written back unchanged: {"a": 1}
    // becomes {"a": 1, "strategy": {...}}.
    Json copy = models::object(preferences);
    copy["strategy"] = *result;
    std::exception_ptr failure;
    try {
        co_await store->saveDocument(preferencesName, std::move(copy));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    setMessage(failure ? failureSentence(failure) : strategySaved);
}

// Out of line: the type is complete only here.
workspace::VelkStore* NativeTools::store() const
{
    return _store;
}

} // namespace velk::ui

#include "moc_native_tools.cpp"
