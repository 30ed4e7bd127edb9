/*
 * Shows one view at a time for a member's trading accounts: a full page for one account, a splash,
 * the accounts overview or the hosted workspace. Routes and button callbacks change a few fields
 * (the section, the page accounts, the overview flag) and call rebuild, which chooses the view
 * from them and has place swap it in. Changes in the account or sign-in controllers end in rebuild
 * too. Work that can outlive the workspace holds a guarded pointer to it and checks that before
 * going on. Stores are leased through _storeFor and stay tied to the session and account they were
 * opened for.
 */
#include "app/accounts_ui/account_workspace.h"

#include "app/accounts/account_selection_store.h"
#include "app/accounts_ui/account_balance_card.h"
#include "app/auth/auth_errors.h"
#include "app/bots/bot_suite_api.h"
#include "app/bots_ui/bot_suite_page.h"
#include "app/familiar_ui/familiar_pages.h"
#include "app/familiar_ui/selected_bot_panel.h"
#include "app/frame/velk_workspace_navigation.h"
#include "app/frame/velk_workspace_scaffold.h"
#include "app/setup/setup_api.h"
#include "app/setup_ui/replay_page.h"
#include "app/setup_ui/setup_page.h"
#include "app/tessary/tessary_control_api.h"
#include "app/tessary_ui/tessary_page.h"
#include "app/terminal/terminal_api.h"
#include "app/terminal_ui/terminal_page.h"
#include "workspace/core/platform/lifecycle.h"
#include "workspace/ui/chrome/startup_splash.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/resource_view.h"
#include "workspace/ui/components/overlays/snack_bar.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/keyed_slot.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace velk::app {

namespace {

const QColor workspaceTeal(0x0E, 0x9F, 0x8E);
const QColor workspaceBlue(0x28, 0x64, 0xED);
const QColor workspaceGrey(0x6B, 0x72, 0x80);
const QColor setupSurface(0xEE, 0xF4, 0xFF);

// Route paths are compared whole and case-sensitively after the query is cut off, so
// "/app/bots?bot=x" matches botsPath while "/app/bots/" does not.
const QString accountsPath = QStringLiteral("/app/accounts");
const QString botsPath = QStringLiteral("/app/bots");
const QString setupPath = QStringLiteral("/app/setup");
const QString automationPath = QStringLiteral("/app/automation");
const QString terminalPath = QStringLiteral("/app/terminal");

// Checks an id taken from a route's query against the suite's own list. The comparison is exact,
// so a different case counts as unknown and the caller falls back to its default.
bool isSuiteBot(const QString& id)
{
    for (const SuiteBot& bot : suiteBotNames) {
        if (id == QLatin1String(bot.id)) {
            return true;
        }
    }
    return false;
}

// No account gives no id, and two missing ids compare equal. The checks built on this therefore
// also hold for a view opened with no account, for as long as none is selected.
std::optional<QString> idOf(const std::optional<VelkAccount>& account)
{
    return account ? std::optional(account->id()) : std::nullopt;
}

// Joins login and server with a separator, so login 123 on server Demo gives "123|Demo". The store
// lease gets this next to the id, which lets it tell apart two logins listed under one id.
std::optional<QString> loginServerOf(const std::optional<VelkAccount>& account)
{
    return account ? std::optional(account->login() + QLatin1Char('|') + account->server()) : std::nullopt;
}

// Identifies an account inside the view keys. A change of id, login or server yields a different
// key, and with it a new page or hosted view. The line breaks keep neighbouring parts from running
// together: "1" and "23" differ from "12" and "3".
QString accountKey(const VelkAccount& account)
{
    return account.id() + QLatin1Char('\n') + account.login() + QLatin1Char('\n') + account.server();
}

// Uses the address of the session object, not its content. A renewed session for the same member
// is another object, so views keyed on it are built anew and do not keep the old session. No
// session gives "0".
QString sessionKey(const std::shared_ptr<const AuthSession>& session)
{
    return QString::number(reinterpret_cast<quintptr>(session.get()), 16);
}

// Runs an operation to its end from a slot; its outcome shows through the
// controller or the screen.
QCoro::Task<void> launchQuietly(QCoro::Task<void> task)
{
    // The slot that calls this drops the returned task. QCoro tasks start at once and run on
    // without their handle, so the work still finishes. An exception must be caught here because
    // nobody awaits the result.
    try {
        co_await std::move(task);
    } catch (...) {
    }
}

QCoro::Task<void> endSessionIfCurrent(QPointer<AuthController> auth, std::shared_ptr<const AuthSession> session,
                                      bool expired)
{
    // A late callback of an older store must not end a newer sign-in.
    if (auth && auth->session() == session) {
        // The expired flag is passed on unchanged, so the controller can tell a session that ran
        // out from one the member ended.
        co_await auth->signOut(expired);
    }
}

// Labels take broker, login and server text that comes from outside. By default QLabel guesses
// whether a text is rich, so plain text is forced and a value such as "<b>x</b>" appears as typed.
// The key is optional and becomes the object name.
QLabel* plainLabel(const QString& text, ui::TextRole role, QWidget* parent, const char* key = nullptr)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    ui::setTextRole(label, role);
    if (key) {
        label->setObjectName(QString::fromLatin1(key));
    }
    return label;
}

// The pixmap is drawn for the parent's pixel ratio to stay sharp on dense screens. Without a
// parent the ratio falls back to 1.0. The label is fixed to the logical icon size, so layouts
// cannot stretch it.
QLabel* iconLabel(char32_t icon, const QColor& colour, int size, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(ui::iconPixmap(icon, size, colour, parent ? parent->devicePixelRatioF() : 1.0));
    label->setFixedSize(size, size);
    return label;
}

QPushButton* button(const QString& text, ui::ButtonKind kind, const char* key, QWidget* parent)
{
    auto* made = new QPushButton(text, parent);
    ui::setButtonKind(made, kind);
    made->setObjectName(QString::fromLatin1(key));
    return made;
}

// A white rounded card with a thin border (pale blue for the set-up card).
ui::GlassCard* surface(QWidget* child, const char* key, QColor fill = QColor(Qt::white))
{
    // The key may be null, which gives a null string and so a card without a name. The child is
    // handed to the card, which callers then place in its stead.
    ui::GlassCardOptions options;
    options.color = fill;
    options.key = QString::fromLatin1(key);
    options.radius = 14;
    return new ui::GlassCard(child, options);
}

// One line of the checks list. The confirmed flag picks both icon and colour, a teal tick or a
// blue info sign, and is also kept as a property so the state can be read from the row without
// looking at its icon.
QWidget* statusRow(const QString& heading, const QString& detail, bool confirmed, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 4, 0, 4);
    line->setSpacing(10);
    const QColor colour = confirmed ? workspaceTeal : workspaceBlue;
    line->addWidget(iconLabel(confirmed ? ui::icons::circleCheckBig : ui::icons::info, colour, 18, row), 0,
                    Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(plainLabel(heading, ui::TextRole::titleSmall, row));
    QLabel* under = plainLabel(detail, ui::TextRole::bodySmall, row);
    texts->addWidget(under);
    line->addLayout(texts, 1);
    row->setProperty("confirmed", confirmed);
    return row;
}

// A collapsible part of the overview: a header that opens and closes the
// content below it and reports its open state.
QWidget* collapsible(const QString& heading, const QString& subtitle, QWidget* content, bool open, const char* key,
                     const char* toggleKey, std::function<void(bool)> onToggle)
{
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* toggle = new QPushButton(inner);
    toggle->setObjectName(QString::fromLatin1(toggleKey));
    toggle->setCheckable(true);
    // The initial state is set before the toggled signal is connected further down. Building an
    // open section therefore does not report a toggle the user never made.
    toggle->setChecked(open);
    toggle->setFlat(true);
    toggle->setAccessibleName(heading);
    toggle->setCursor(Qt::PointingHandCursor);
    toggle->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    auto* row = new QHBoxLayout(toggle);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* title = plainLabel(heading, ui::TextRole::titleMedium, toggle);
    QLabel* under = plainLabel(subtitle, ui::TextRole::bodySmall, toggle);
    texts->addWidget(title);
    texts->addWidget(under);
    row->addLayout(texts, 1);
    QLabel* state = plainLabel(open ? QStringLiteral("Hide") : QStringLiteral("Show"), ui::TextRole::labelLarge, toggle);
    row->addWidget(state, 0, Qt::AlignVCenter);
    // The labels lie on top of the button and would take the clicks meant for it. Letting mouse
    // events pass through them makes the whole header one click target.
    for (QWidget* part : {static_cast<QWidget*>(title), static_cast<QWidget*>(under), static_cast<QWidget*>(state)}) {
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    toggle->setMinimumHeight(48);
    column->addWidget(toggle);
    column->addWidget(content);
    content->setVisible(open);
    // The content widget is the context of this connection, so the handler goes away with it and
    // cannot touch a deleted widget. The onToggle function is called without a check, so callers
    // must pass a real one.
    QObject::connect(toggle, &QPushButton::toggled, content, [content, state, onToggle](bool on) {
        content->setVisible(on);
        state->setText(on ? QStringLiteral("Hide") : QStringLiteral("Show"));
        onToggle(on);
    });
    return surface(inner, key);
}

// Ids without an icon of their own fall through to the last one, so a bot added to the suite list
// still gets an icon here.
char32_t suiteIcon(const QString& id)
{
    if (id == u"velk-trade-engine") {
        return ui::icons::activity;
    }
    if (id == u"tessary") {
        return ui::icons::trendingUp;
    }
    return ui::icons::zap;
}

} // namespace

// Limits where a member can land while no approved account is selected. The requested section is
// not changed by this, only the one shown, so a caller that keeps the request can ask again after
// approval and get it.
VelkSection accountWorkspaceDestination(const std::optional<VelkAccount>& selected, VelkSection requested)
{
    // The fund section is open to everyone, so it is settled before the account is looked at.
    if (requested == VelkSection::fund) {
        return requested;
    }
    // A missing account and an unapproved one are treated alike. The five sections listed stay
    // reachable. A request for trade, for example, falls into the default and shows accounts
    // instead.
    if (!selected || !selected->approved()) {
        switch (requested) {
        case VelkSection::accounts:
        case VelkSection::profile:
        case VelkSection::smartCalendar:
        case VelkSection::notifications:
        case VelkSection::updates:
            return requested;
        default:
            return VelkSection::accounts;
        }
    }
    return requested;
}

// --- AccountPicker ---------------------------------------------------------------------

AccountPicker::AccountPicker(QString broker, QString login, const QList<VelkAccount>& accounts,
                             std::function<void(int)> onChoose, QWidget* parent)
    : QToolButton(parent), _broker(std::move(broker)), _login(std::move(login))
{
    setObjectName(QString::fromLatin1(account_workspace_keys::picker));
    setToolTip(QStringLiteral("Choose trading account"));
    setPopupMode(QToolButton::InstantPopup);
    setAutoRaise(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumHeight(40);
    // Each entry remembers its position in the list given here, not an account. The list may
    // change while the picker is on screen, so whoever supplies onChoose has to check the index
    // against the list of that moment.
    auto* menu = new QMenu(this);
    for (int index = 0; index < accounts.size(); ++index) {
        const VelkAccount& account = accounts.at(index);
        QAction* entry = menu->addAction(account.broker() + QStringLiteral(" · ") + account.login());
        entry->setData(index);
        connect(entry, &QAction::triggered, this, [onChoose, index] {
            if (onChoose) {
                onChoose(index);
            }
        });
    }
    setMenu(menu);
    // The menu's own indicator is drawn by the full look only.
    setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    // Sets a first look from the current width so that there is a line to paint before any resize
    // arrives. Later widths come in through resizeEvent.
    setLook(lookFor(width()));
}

// Keeps the look and the text that belongs to it in step, since painting reads both. With broker A
// and login 123, the full look shows "A · 123", the login look "123" and the icon look nothing.
void AccountPicker::setLook(Look look)
{
    _look = look;
    _line = look == Look::icon ? QString() : (look == Look::full ? _broker + QStringLiteral(" · ") + _login : _login);
    update();
}

// Both limits belong to the larger look: a width of exactly loginFrom already shows the login, and
// one of exactly fullFrom the full text. This relies on loginFrom lying below fullFrom.
AccountPicker::Look AccountPicker::lookFor(int width)
{
    if (width < loginFrom) {
        return Look::icon;
    }
    return width < fullFrom ? Look::login : Look::full;
}

void AccountPicker::resizeEvent(QResizeEvent* event)
{
    QToolButton::resizeEvent(event);
    setLook(lookFor(event->size().width()));
}

// Draws the whole control and does not call the base class, so hover, disabled colours and the
// arrow all have to be handled here. The menu still opens through the tool button's own event
// handling.
void AccountPicker::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = isEnabled() ? QColor(0x13, 0x17, 0x22) : workspaceGrey;
    const QRectF area = QRectF(rect()).adjusted(4, 0, -4, 0);
    if (underMouse() && isEnabled()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x28, 0x64, 0xED, 18));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 2, -1, -2), 10, 10);
    }
    const qreal iconSize = 20;
    QRectF iconBox(area.left(), area.center().y() - iconSize / 2, iconSize, iconSize);
    // With no text beside it the icon moves to the middle. It must be moved before it is painted,
    // and the method then returns because neither arrow nor text follows.
    if (_look == Look::icon) {
        iconBox.moveCenter(area.center());
    }
    ui::paintIcon(painter, iconBox, ui::icons::wallet, isEnabled() ? workspaceBlue : workspaceGrey, iconSize);
    if (_look == Look::icon) {
        return;
    }
    // Finds where the text has to stop. In the full look at width 200 the area runs from 4 to 196,
    // the arrow takes 180 to 196 and the text may reach 176. In the login look there is no arrow
    // and the text may reach 196.
    qreal right = area.right();
    if (_look == Look::full) {
        const QRectF arrow(area.right() - 16, area.center().y() - 8, 16, 16);
        ui::paintIcon(painter, arrow, ui::icons::chevronsUpDown, ink, 16);
        right = arrow.left() - 4;
    }
    // The text starts 8 after the icon. At width 200 in the full look that is 24 + 8 = 32, which
    // leaves 176 - 24 - 8 = 144 for the text. The lower bound of 0 keeps a very narrow button from
    // getting a negative width.
    const QRectF textBox(iconBox.right() + 8, area.top(), qMax<qreal>(0, right - iconBox.right() - 8), area.height());
    QFont font = this->font();
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(ink);
    // One line, cut with an ellipsis.
    painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     painter.fontMetrics().elidedText(_line, Qt::ElideRight, int(textBox.width())));
}

// --- AccountWorkspace ------------------------------------------------------------------

AccountWorkspace::AccountWorkspace(AccountWorkspaceConfig config, AccountWorkspaceServices services, QWidget* parent)
    : QWidget(parent),
      _config(std::move(config)),
      _services(std::move(services)),
      _auth(_config.auth),
      _stores(_services.store.velkClock)
{
    setObjectName(QStringLiteral("account-workspace"));
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(0);
    // Every page below finds this opener, so a section chosen in any page
    // frame ends in the route opener.
    _navigation = new VelkWorkspaceNavigation(this, VelkSectionOpener(this, &AccountWorkspace::_openSection));
    // The account API and the selection store are dereferenced here, so the configuration must
    // provide both. The auth controller may be missing, in which case the account controller
    // starts without a session.
    _accounts = std::make_unique<AccountController>(*_config.accountApi, _auth ? _auth->session() : nullptr,
                                                    *_config.selectionStore, _services.store.timers);
    // Connected before the first refresh starts, because that task begins running at once and a
    // change it reports straight away would otherwise be missed.
    connect(_accounts.get(), &AccountController::changed, this, &AccountWorkspace::rebuild);
    if (_auth) {
        connect(_auth, &AuthController::changed, this, &AccountWorkspace::authChanged);
    }
    launchQuietly(_accounts->refresh());
    // Builds a first view even if no change signal has come yet. It runs after the refresh was
    // started, so it can already see the loading state and choose the splash.
    rebuild();
}

// Order matters here. The closing flag turns callbacks away first, then the views go, then the
// stores they used, and last the account controller. Each step removes users of what the next one
// takes down.
AccountWorkspace::~AccountWorkspace()
{
    _closing = true;
    // The views go before the controller their callbacks read.
    delete _view.data();
    _stores.dispose();
    _accounts->dispose();
}

// A guarded pointer alone is not enough: it is cleared only when the base class destructors run,
// while deleting the views can still trigger callbacks before that. The flag covers this gap.
bool AccountWorkspace::alive(const QPointer<AccountWorkspace>& self)
{
    return self && !self->_closing;
}

std::optional<VelkAccount> AccountWorkspace::selected() const
{
    return _accounts->selectedAccount();
}

// Compares the member behind two sessions, not the session objects. It stays true when the same
// member's session is renewed, and is false when either session is missing. Compare sessionIs,
// which accepts only the very same object.
bool AccountWorkspace::sameMember() const
{
    const std::shared_ptr<const AuthSession> session = _auth ? _auth->session() : nullptr;
    const std::shared_ptr<const AuthSession> own = _accounts->session();
    return session && own && session->identity().id == own->identity().id;
}

// The strict test for work started under one session. It fails after a renewal, even for the same
// member, and also while the sign-in is being validated again, so store actions pause during that
// time.
bool AccountWorkspace::sessionIs(const std::shared_ptr<const AuthSession>& session) const
{
    return _auth && session && _auth->session() == session && !_auth->revalidating();
}

// A renewed session of the same member is passed to the account controller. After a sign-out or
// for another member the controller keeps its own session, sameMember turns false, and routes and
// new stores are refused from then on. The rebuild runs in both cases because the view keys
// contain the session.
void AccountWorkspace::authChanged()
{
    if (_closing || !_auth) {
        return;
    }
    const std::shared_ptr<const AuthSession> session = _auth->session();
    if (session && sameMember()) {
        _accounts->updateSession(session);
    }
    rebuild();
}

// Gives null unless the overview is on screen. A narrow overview holds two pickers, one in the
// body and one in the frame, and this returns just one of them.
AccountPicker* AccountWorkspace::picker() const
{
    return _view && _showing == Showing::overview ? _view->findChild<AccountPicker*>() : nullptr;
}

void AccountWorkspace::refreshAccounts(std::optional<int> index)
{
    launchQuietly(_accounts->refresh(index));
}

// --- Routes ----------------------------------------------------------------------------

void AccountWorkspace::_openRoute(const QString& text)
{
    // Entry point for every route text, from page callbacks as well as from _openSection. A route
    // that is refused here is dropped without notice and is not kept for later.
    if (_closing || !sameMember()) {
        return;
    }
    // The path alone decides where to go, while the full text is kept for _refreshAndOpen so that
    // a query such as "?bot=x" survives the refresh.
    const QUrl url(text);
    const QString path = url.path();
    const std::optional<VelkAccount> chosen = selected();
    const bool approved = chosen && chosen->approved();
    // While the list loads the selected account may be about to change, so routes are dropped. The
    // one exception is the automation route with an account that is already approved.
    if (_accounts->loading() && !(path == automationPath && approved)) {
        return;
    }
    const bool accountRoute = path == setupPath || path == automationPath || path == botsPath || path == terminalPath;
    // These four routes need an approved account. The one in memory may be out of date, so the
    // list is refreshed once and the route is tried again, or replaced by the accounts page if
    // approval is still missing. Past this point such a route has an approved account in hand.
    if (accountRoute && !approved) {
        launchQuietly(_refreshAndOpen(text));
        return;
    }
    std::optional<VelkSection> target;
    for (const FamiliarPage& page : familiarPages()) {
        if (page.path == path) {
            target = page.section;
            break;
        }
    }
    if (!target && path != accountsPath && path != botsPath && path != setupPath && path != automationPath) {
        return;
    }
    // Counts every accepted route, even one that leads to the section already shown. The hosted
    // workspace receives the number, which lets it notice a repeated request whose section alone
    // would look unchanged.
    ++_openCount;
    // A page account takes precedence over any section in rebuild. All four have to be cleared,
    // together with the overview flag, or the old page would stay in front of the new target.
    _tessaryAccount.reset();
    _setupAccount.reset();
    _botAccount.reset();
    _terminalAccount.reset();
    _showReplay = false;
    _accountsView = false;
    if (path == accountsPath) {
        _section = VelkSection::accounts;
    } else if (path == botsPath) {
        const QString bot = QUrlQuery(url).queryItemValue(QStringLiteral("bot"), QUrl::FullyDecoded);
        // An unknown or missing bot name in the query does not block the route. The page opens
        // with the default bot instead.
        _initialBot = isSuiteBot(bot) ? bot : defaultInitialBot;
        _botAccount = chosen;
    } else if (path == setupPath) {
        _setupAccount = chosen;
    } else {
        _section = *target;
    }
    rebuild();
}

// Turns a section into a route text, so that sections chosen in a page frame pass the same checks
// in _openRoute as links do. Accounts and trade have paths of their own here; the others are
// looked up.
void AccountWorkspace::_openSection(VelkSection section)
{
    if (section == VelkSection::accounts) {
        _openRoute(accountsPath);
    } else if (section == VelkSection::trade) {
        _openRoute(botsPath);
    } else {
        _openRoute(familiarPath(section));
    }
}

// Takes the path by value because the coroutine outlives the call and the caller's string may be
// gone when it resumes.
QCoro::Task<void> AccountWorkspace::_refreshAndOpen(QString path)
{
    QPointer<AccountWorkspace> self(this);
    if (!alive(self) || !sameMember()) {
        co_return;
    }
    co_await _accounts->refresh();
    // After the wait only self may be used, since the workspace can be gone. If another refresh
    // has begun in the meantime, _openRoute would refuse most routes anyway, so this attempt gives
    // up.
    if (!alive(self) || self->_accounts->loading()) {
        co_return;
    }
    const std::optional<VelkAccount> chosen = self->selected();
    // The fallback is no account route, so this never comes back here.
    self->_openRoute(chosen && chosen->approved() ? path : accountsPath);
}

// --- Accounts ----------------------------------------------------------------------------

namespace {

// Without a loaded list no id counts as known, so callers take their refresh path.
bool catalogHolds(const std::optional<AccountCatalog>& catalog, const QString& id)
{
    if (!catalog) {
        return false;
    }
    return std::any_of(catalog->accounts().begin(), catalog->accounts().end(),
                       [&](const VelkAccount& account) { return account.id() == id; });
}

// The first line uses self unchecked: the caller passes a live workspace and the coroutine starts
// running within that call. After the wait it has to be checked again. A refused selection is then
// shown as a short notice on the workspace.
QCoro::Task<void> openAndReport(QPointer<AccountWorkspace> self, QString id, platform::TimerFactory* timers)
{
    co_await self->accounts().openAccount(id);
    if (!self) {
        co_return;
    }
    if (const std::optional<QString>& failure = self->accounts().selectionError()) {
        ui::VelkSnackBar::show(self, *failure, ui::VelkSnackBar::showMs, timers);
    }
}

// Lets views ask for a store later without holding the workspace itself. If it is gone by then,
// the view gets an AuthFailure to handle and the pointer is not followed.
QCoro::Task<std::shared_ptr<FamiliarStore>> storeThrough(QPointer<AccountWorkspace> self,
                                                         std::optional<VelkAccount> account)
{
    if (!self) {
        throw AuthFailure(workspaceGone);
    }
    std::shared_ptr<FamiliarStore> store = co_await self->_storeFor(std::move(account));
    co_return store;
}

} // namespace

// Used by the picker and by stores that ask for another account. An id in the current list is
// opened directly. An unknown id needs a refresh first, because it may have been added since the
// list was read.
void AccountWorkspace::_selectFamiliarAccount(const QString& id)
{
    if (_closing) {
        return;
    }
    if (catalogHolds(_accounts->catalog(), id)) {
        // The other accounts stop trading at once, before the list reloads.
        _stores.deactivateOtherAccounts(id);
        launchQuietly(openAndReport(QPointer<AccountWorkspace>(this), id, &_services.store.timers));
        return;
    }
    // An account not yet listed is dropped while a list loads, not queued.
    if (!_accounts->loading()) {
        launchQuietly(_refreshAndSelect(id));
    }
}

// Unlike _refreshAndOpen this has no route to fall back on: if the id is still not listed after
// the refresh, the selection simply stays as it was.
QCoro::Task<void> AccountWorkspace::_refreshAndSelect(QString id)
{
    QPointer<AccountWorkspace> self(this);
    co_await _accounts->refresh();
    if (!alive(self) || !catalogHolds(self->_accounts->catalog(), id)) {
        co_return;
    }
    co_await self->_accounts->openAccount(id);
}

// Leases the store for one account, or for none, under the current session. The checks given to
// the store are closures over the session and account of this moment, so a store opened earlier
// sees itself become outdated when either changes. The call throws if the workspace is closing,
// the sign-in is absent or being validated again, or the member differs.
QCoro::Task<std::shared_ptr<FamiliarStore>> AccountWorkspace::_storeFor(std::optional<VelkAccount> account)
{
    QPointer<AccountWorkspace> self(this);
    if (!alive(self)) {
        throw AuthFailure(workspaceGone);
    }
    const std::shared_ptr<const AuthSession> session = _auth ? _auth->session() : nullptr;
    if (!session || _auth->revalidating() || !sameMember()) {
        throw AuthFailure(workspaceSignInChanged);
    }
    const std::optional<QString> accountId = idOf(account);
    // Permission to act, which requires the account to be the selected one at the time of the
    // call. If the user switches from account 7 to 8, a store for 7 loses this permission at once,
    // though it may still be current in the sense below.
    std::function<bool()> actionAllowed = [self, session, accountId] {
        return alive(self) && self->sessionIs(session) && idOf(self->selected()) == accountId;
    };
    std::function<void(const QString&)> switchAccount = [self](const QString& id) {
        if (alive(self)) {
            self->_selectFamiliarAccount(id);
        }
    };
    FamiliarStoreOptions options;
    // A looser test than the one for actions: the account need only be listed, not selected. With
    // accounts 7 and 8 both listed and 8 selected, the store for 7 is still current but may not
    // act. A store without an account depends on the session alone.
    options.isSessionCurrent = [self, session, account] {
        if (!alive(self) || !self->sessionIs(session)) {
            return false;
        }
        if (!account) {
            return true;
        }
        // The list is read anew on each call, so an account that is removed, or whose details no
        // longer match, makes its store outdated without any message being sent.
        const std::optional<AccountCatalog>& catalog = self->_accounts->catalog();
        return catalog
            && std::any_of(catalog->accounts().begin(), catalog->accounts().end(),
                           [&](const VelkAccount& listed) { return listed.sameAccount(*account); });
    };
    QPointer<AuthController> auth(_auth);
    options.onEndSession = [auth, session](bool expired) { return endSessionIfCurrent(auth, session, expired); };
    FamiliarStoreServices services = _services.store;
    // Handed over as a function, so a store is created only when the lease calls for one and not
    // on every request. Everything it needs is captured by value because it may run after this
    // coroutine has moved on.
    FamiliarStoreLease::Factory factory = [account, actionAllowed, switchAccount, session, options, services] {
        return createFamiliarStore(account, actionAllowed, switchAccount, session, options, services);
    };
    // The account id and the login with server go along with the session, so a store can be
    // matched on all three. The workspace is not used after the wait below, which is why no
    // further check follows it.
    std::shared_ptr<FamiliarStoreFuture> future
        = _stores.acquire(accountId, loginServerOf(account), std::move(factory), session);
    std::shared_ptr<FamiliarStore> store = co_await FamiliarStoreFuture::wait(std::move(future));
    co_return store;
}

// Builds the panel that a bot suite page embeds for its account. Without a session or a list there
// is nothing to build it from, and callers must accept null. The session, account and id are fixed
// at this point, so a later switch makes isCurrent false.
SelectedBotPanel* AccountWorkspace::_selectedBotControl(const VelkAccount& account, bool locked, QWidget* parent)
{
    const std::shared_ptr<const AuthSession> session = _auth ? _auth->session() : nullptr;
    const std::optional<AccountCatalog>& catalog = _accounts->catalog();
    if (!session || !catalog) {
        return nullptr;
    }
    QPointer<AccountWorkspace> self(this);
    const QString accountId = account.id();
    auto isCurrent = [self, session, accountId] {
        return alive(self) && self->sessionIs(session) && idOf(self->selected()) == std::optional(accountId);
    };
    auto openRoute = [self](const QString& path) {
        if (alive(self)) {
            self->_openRoute(path);
        }
    };
    SelectedBotPanelServices services{.clock = _services.store.clock,
                                      .timers = _services.store.timers,
                                      .lifecycle = _services.lifecycle,
                                      .storeServices = _services.store};
    auto* panel = new SelectedBotPanel(
        session, account, *catalog, isCurrent, openRoute, _config.tessaryControlApi.get(), nullptr,
        [self, account] { return storeThrough(self, account); }, locked, false, false, std::move(services), parent);
    return panel;
}

// --- Views ------------------------------------------------------------------------------

void AccountWorkspace::place(QWidget* widget, Showing showing, QVariant key)
{
    // The new view is recorded before the old one is taken away, so anything that looks at the
    // current view during the change sees the new one. The old pointer is null if that widget has
    // already been destroyed.
    QWidget* old = _view;
    _view = widget;
    _viewKey = std::move(key);
    _showing = showing;
    if (widget) {
        _layout->addWidget(widget);
        widget->show();
    }
    if (old && old != widget) {
        // Out of view now; deleted once the events addressed to it are done
        // (a button of it may be handling its own click).
        _layout->removeWidget(old);
        old->hide();
        // Detached from the workspace, the old view no longer turns up in child lookups, and its
        // pending deletion is what frees it.
        old->setParent(nullptr);
        old->deleteLater();
    }
}

// Leaves any full page. The overview flag is not touched, so a page opened from the accounts view
// leads back there. The rebuild comes first to show the known state at once, and the refresh then
// brings it up to date.
void AccountWorkspace::backToAccounts()
{
    _terminalAccount.reset();
    _botAccount.reset();
    _setupAccount.reset();
    _showReplay = false;
    _tessaryAccount.reset();
    rebuild();
    refreshAccounts();
}

// Creates the page widget for a request. A page builder supplied with the services takes over
// entirely. The session is dereferenced without a check, so the request must carry one, as those
// made in rebuild do.
QWidget* AccountWorkspace::buildPage(const AccountPageRequest& request)
{
    if (_services.page) {
        return _services.page(request, this);
    }
    platform::AppLifecycle* lifecycle = _services.lifecycle;
    if (!lifecycle) {
        // Made once, on the first page that needs it, and kept by the workspace. It therefore
        // outlives the pages that receive a plain pointer or reference to it.
        if (!_ownLifecycle) {
            _ownLifecycle = std::make_unique<platform::AppLifecycle>();
        }
        lifecycle = _ownLifecycle.get();
    }
    platform::TimerFactory& timers = _services.store.timers;
    switch (request.kind) {
    case AccountPageKind::terminal: {
        TerminalPageInputs inputs{*request.session, request.catalog, request.account, request.onBack,
                                  request.onOpenBots};
        return new TerminalPage(*_config.terminalApi, std::move(inputs), {.lifecycle = lifecycle, .timers = &timers},
                                this);
    }
    case AccountPageKind::botSuite:
        return new BotSuitePage(*_config.botSuiteApi, *_config.tessaryControlApi, *request.session, request.catalog,
                                request.account, request.onBack, request.initialBot, request.selectedBotControl,
                                timers, *lifecycle, {}, this);
    case AccountPageKind::setup:
        return new NativeSetupPage(*_config.setupApi, *request.session, request.catalog, request.account,
                                   request.onBack, request.onOpenConnection, timers, *lifecycle, this);
    case AccountPageKind::replay:
        return new TessaryReplayPage(*_config.setupApi, *request.session, request.catalog, request.account,
                                     request.onBack, this);
    case AccountPageKind::tessary:
        return new TessaryPage(*_config.tessaryControlApi, *request.session, request.catalog, request.account,
                               request.onBack, timers, *lifecycle, this);
    }
    return nullptr;
}

// Chooses the view from the current fields, in a fixed order: a page for one account, then the
// splash or overview, then the hosted workspace. It runs on every controller change, so pages and
// the hosted view are kept as long as their key is the same, while the overview is built afresh
// each time.
void AccountWorkspace::rebuild()
{
    if (_closing) {
        return;
    }
    const std::optional<AccountCatalog>& catalog = _accounts->catalog();
    if (catalog) {
        // Stores of accounts no longer listed go first.
        _stores.retainAccounts(catalog->accounts());
    }
    const std::shared_ptr<const AuthSession> session = _auth ? _auth->session() : nullptr;
    QPointer<AccountWorkspace> self(this);

    std::optional<AccountPageRequest> request;
    // A page needs both a list and a session. If the session goes away, the page accounts stay set
    // but no request is made, and one of the other views is shown.
    if (catalog && session && (_terminalAccount || _botAccount || _setupAccount || _tessaryAccount)) {
        AccountPageRequest made;
        made.session = session;
        made.catalog = *catalog;
        // More than one page account can be set, and the order of these branches decides:
        // terminal, bot suite, setup, then Tessary.
        if (_terminalAccount) {
            made.kind = AccountPageKind::terminal;
            made.account = *_terminalAccount;
            made.onBack = [self] {
                if (alive(self)) {
                    self->backToAccounts();
                }
            };
            made.onOpenBots = [self] {
                if (alive(self) && self->_terminalAccount) {
                    // The terminal account is cleared after it is copied, because the terminal
                    // branch is tested first and would otherwise win again. The bot page then
                    // opens for the same account, whichever one is selected now.
                    self->_botAccount = self->_terminalAccount;
                    self->_terminalAccount.reset();
                    self->rebuild();
                }
            };
        } else if (_botAccount) {
            made.kind = AccountPageKind::botSuite;
            made.account = *_botAccount;
            made.initialBot = _initialBot;
            made.selectedBotControl = [self](bool locked) -> QWidget* {
                if (!alive(self) || !self->_botAccount) {
                    return nullptr;
                }
                return self->_selectedBotControl(*self->_botAccount, locked, nullptr);
            };
        } else if (_setupAccount) {
            made.kind = _showReplay ? AccountPageKind::replay : AccountPageKind::setup;
            made.account = *_setupAccount;
            const std::optional<VelkAccount> chosen = selected();
            // The connection route works on the selected account, so the link is offered only when
            // the setup page is for that same account. Otherwise the function stays empty and the
            // page gets no link.
            if (!_showReplay && chosen && chosen->sameAccount(*_setupAccount)) {
                made.onOpenConnection = [self] {
                    if (alive(self)) {
                        self->_openRoute(automationPath);
                    }
                };
            }
        } else {
            made.kind = AccountPageKind::tessary;
            made.account = *_tessaryAccount;
        }
        // Only the terminal branch sets its own way back. The other pages share this one.
        if (!made.onBack) {
            made.onBack = [self] {
                if (alive(self)) {
                    self->backToAccounts();
                }
            };
        }
        request = std::move(made);
    }

    if (request) {
        // The last three values are filled in by a single call on purpose. With separate calls, a
        // server name containing "%4" would be taken for a place marker and replaced by the next
        // value.
        const QString key = QStringLiteral("page\n%1\n%2\n%3\n%4")
                                .arg(int(request->kind))
                                .arg(sessionKey(session), accountKey(request->account), request->initialBot);
        _pageKind = request->kind;
        // An unchanged key keeps the page on screen. Without this test every refresh of the
        // account list would replace the page and lose what the user had entered or scrolled to.
        if (!(_view && _showing == Showing::page && _viewKey == key)) {
            place(buildPage(*request), Showing::page, key);
        }
        return;
    }
    _pageKind.reset();

    if (!catalog || _accountsView) {
        // The splash is for the first list only: once the overview shows a
        // failed list, "Check again" keeps it, with the skeleton meanwhile.
        if (!catalog && _accounts->loading() && !_accounts->error() && _showing != Showing::overview) {
            // A splash already showing is left alone, so repeated change signals while loading do
            // not start it over.
            if (_showing != Showing::splash || !_view) {
                place(new ui::VelkStartupSplash(ui::VelkStartupSplash::openingMessage, _services.window, this),
                      Showing::splash, QStringLiteral("splash"));
            }
            return;
        }
        // Set before the overview is built, since the layout reads it, and kept so that
        // resizeEvent can tell when the width crosses the limit.
        _wide = width() >= wideFrom;
        place(buildOverview(), Showing::overview, QStringLiteral("overview"));
        return;
    }

    // The hosted workspace: another session or account gives a new one.
    const std::optional<VelkAccount> chosen = selected();
    // Built from the session and the selected account only. The section is left out, so moving
    // between sections updates the hosted workspace in place.
    const QString key = QStringLiteral("hosted\n") + sessionKey(session) + QLatin1Char('\n')
        + (chosen ? accountKey(*chosen) : QString());
    // The slot is reused while the hosted view is showing. Coming from any other view gives null
    // here and a new slot is made.
    auto* slot = qobject_cast<ui::KeyedSlot*>(_showing == Showing::hosted ? _view.data() : nullptr);
    if (!slot) {
        slot = new ui::KeyedSlot(
            [self](QWidget* parent) -> QWidget* {
                if (!alive(self)) {
                    return nullptr;
                }
                return self->buildHosted(nullptr, parent);
            },
            this);
        slot->setObjectName(QStringLiteral("account-workspace-hosted"));
        place(slot, Showing::hosted, QStringLiteral("hosted"));
    }
    // Compares the child before and after the key is set. A replaced child was just built with
    // current inputs. If the child is the same one, the key did not change and it still holds the
    // inputs of the last build, so new ones are given to it.
    QWidget* before = slot->child();
    slot->setKey(key);
    if (slot->child() == before && before) {
        buildHosted(before, slot);
    }
}

// Collects what the hosted workspace needs at this moment. Session, account and list are taken as
// they are now, and the callbacks keep the same session and id, so they refuse to act once either
// has changed.
FamiliarWorkspaceInputs AccountWorkspace::hostedInputs()
{
    const std::shared_ptr<const AuthSession> session = _auth ? _auth->session() : nullptr;
    const std::optional<VelkAccount> chosen = selected();
    QPointer<AccountWorkspace> self(this);
    FamiliarWorkspaceInputs inputs;
    inputs.session = session;
    inputs.account = chosen;
    if (_accounts->catalog()) {
        inputs.catalog = *_accounts->catalog();
    }
    inputs.tessaryApi = _config.tessaryControlApi.get();
    // The section is limited for display only and _section keeps the wish. If trade was asked for
    // before approval, accounts is shown now, and trade appears on the rebuild after the account
    // is approved.
    inputs.section = accountWorkspaceDestination(chosen, _section);
    inputs.routeGeneration = _openCount;
    const std::optional<QString> accountId = idOf(chosen);
    inputs.isCurrent = [self, session, accountId] {
        return alive(self) && self->sessionIs(session) && idOf(self->selected()) == accountId;
    };
    inputs.openRoute = [self](const QString& path) {
        if (alive(self)) {
            self->_openRoute(path);
        }
    };
    // Reports where the hosted workspace has moved on its own. It only stores the section and does
    // not rebuild, since the view is already there. A path that matches no page is ignored.
    inputs.onPathChanged = [self](const QString& text) {
        if (!alive(self)) {
            return;
        }
        const QString path = QUrl(text).path();
        for (const FamiliarPage& page : familiarPages()) {
            if (page.path == path) {
                // Remembered for the next build only.
                self->_section = page.section;
                return;
            }
        }
    };
    inputs.refreshAndOpen = [self](const QString& path) {
        if (alive(self)) {
            launchQuietly(self->_refreshAndOpen(path));
        }
    };
    // Also closes the command channels of the other accounts' stores.
    inputs.store = _stores.cached(accountId, loginServerOf(chosen), session);
    // For when no store is at hand yet: the view can request one and wait for it. It goes through
    // _storeFor and its checks, so it may throw.
    inputs.openStore = [self, chosen] { return storeThrough(self, chosen); };
    QPointer<AuthController> auth(_auth);
    inputs.onSignOut = [auth] { launchQuietly(signOutQuietly(auth)); };
    return inputs;
}

// Both creates and updates the hosted view. With an existing workspace the new inputs are set on
// it and the same widget is returned, which keeps its state. Null for existing, or a widget of
// another type, leads to a new one. A hosted builder supplied with the services replaces both
// paths.
QWidget* AccountWorkspace::buildHosted(QWidget* existing, QWidget* parent)
{
    FamiliarWorkspaceInputs inputs = hostedInputs();
    if (_services.hosted) {
        return _services.hosted(existing, std::move(inputs), parent);
    }
    if (auto* host = qobject_cast<FamiliarWorkspace*>(existing)) {
        host->setInputs(std::move(inputs));
        return host;
    }
    FamiliarWorkspaceServices services{.store = _services.store, .lifecycle = _services.lifecycle,
                                       .window = _services.window};
    return new FamiliarWorkspace(std::move(inputs), std::move(services), parent);
}

void AccountWorkspace::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Only a crossing of the wide limit matters, not every pixel, because a rebuild replaces the
    // whole overview. The other views are left to handle their width themselves.
    if (_showing == Showing::overview && (event->size().width() >= wideFrom) != _wide) {
        rebuild();
    }
}

// --- The accounts overview ---------------------------------------------------------------

QWidget* AccountWorkspace::buildOverview()
{
    QPointer<AccountWorkspace> self(this);
    const std::optional<VelkAccount> chosen = selected();
    const std::optional<AccountCatalog>& catalog = _accounts->catalog();
    const std::shared_ptr<const AuthSession> session = _auth ? _auth->session() : nullptr;

    // Called once for the frame and, in a narrow layout, a second time for the body, as a widget
    // can sit in one place only. It captures by reference and so must not be kept beyond this
    // method; the inner callback holds only the guarded pointer.
    auto makePicker = [&]() -> AccountPicker* {
        auto* made = new AccountPicker(chosen ? chosen->broker() : AccountPicker::placeholderBroker,
                                       chosen ? chosen->login() : AccountPicker::placeholderLogin,
                                       catalog ? catalog->accounts() : QList<VelkAccount>(), [self](int index) {
                                           if (!alive(self)) {
                                               return;
                                           }
                                           // The list is read again at the click, since it may
                                           // have changed after the menu was made. With two
                                           // accounts left, index 1 is still opened directly,
                                           // while index 2 is past the end and goes to the
                                           // controller as a refresh for that position.
                                           const std::optional<AccountCatalog>& now = self->_accounts->catalog();
                                           if (now && index < now->accounts().size()) {
                                               self->_selectFamiliarAccount(now->accounts().at(index).id());
                                           } else {
                                               self->refreshAccounts(index);
                                           }
                                       });
        // Disabled only during a load with no list to show. A reload with a list in hand leaves
        // the picker usable.
        made->setEnabled(catalog.has_value() || !_accounts->loading());
        return made;
    };

    // The body: centred, at most 1320 wide, scrollable.
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* page = new QWidget;
    page->setAutoFillBackground(false);
    auto* centring = new QHBoxLayout(page);
    const int margin = _wide ? 28 : 18;
    centring->setContentsMargins(margin, margin, margin, margin);
    auto* column = new QWidget(page);
    column->setMaximumWidth(bodyLimit);
    auto* content = new QVBoxLayout(column);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(16);
    centring->addWidget(column, 1);
    if (_accountsView) {
        content->addWidget(plainLabel(QStringLiteral("Connected accounts"), ui::TextRole::headlineSmall, column));
        content->addWidget(
            plainLabel(QStringLiteral("Manage your connection and account setup."), ui::TextRole::bodyMedium, column));
    }
    if (!_wide) {
        content->addWidget(makePicker());
    }
    content->addWidget(buildDetail(_wide));
    content->addStretch(1);
    // Setting the widget makes the scroll area turn on the page's background fill, so the fill has
    // to be switched off again after this call. The earlier setting would not last.
    scroll->setWidget(page);
    // The backdrop shows between the cards.
    page->setAutoFillBackground(false);

    VelkWorkspaceScaffoldOptions options;
    options.title = _accountsView ? accountsTitle : title;
    options.section = _accountsView ? VelkSection::accounts : VelkSection::home;
    options.useNavigation = true;
    options.navigationLocked = false;
    options.body = scroll;
    // Home and Accounts are the same overview with a different flag. The flag decides the title,
    // the intro text and which cards buildDetail shows.
    options.onHome = [self] {
        if (alive(self)) {
            self->_accountsView = false;
            self->rebuild();
        }
    };
    options.onAccounts = [self] {
        if (alive(self)) {
            self->_accountsView = true;
            self->rebuild();
        }
    };
    // Without a selected account these two entries have nothing to open and stay unset. The
    // account is copied into the callbacks, so they open the one shown when this view was built.
    if (chosen) {
        options.onTerminal = [self, account = *chosen] {
            if (alive(self)) {
                self->_terminalAccount = account;
                self->rebuild();
            }
        };
        options.onTrade = [self, account = *chosen] {
            if (alive(self)) {
                self->_botAccount = account;
                self->rebuild();
            }
        };
    }
    options.accountSelector = makePicker();

    auto* refresh = new QToolButton;
    refresh->setObjectName(QString::fromLatin1(account_workspace_keys::refresh));
    refresh->setToolTip(QStringLiteral("Refresh account status"));
    refresh->setIcon(ui::glyphIcon(ui::icons::refreshCw, QColor(0x13, 0x17, 0x22)));
    refresh->setAutoRaise(true);
    // Blocked while a load is running. The controller's change signal rebuilds the overview
    // afterwards, which makes a new and enabled button.
    refresh->setEnabled(!_accounts->loading());
    connect(refresh, &QToolButton::clicked, this, [self] {
        if (alive(self)) {
            self->refreshAccounts();
        }
    });
    auto* member = new QToolButton;
    member->setObjectName(QString::fromLatin1(account_workspace_keys::accountMenu));
    member->setToolTip(QStringLiteral("Your Velk account"));
    member->setIcon(ui::glyphIcon(ui::icons::user2, QColor(0x13, 0x17, 0x22)));
    member->setAutoRaise(true);
    member->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(member);
    // A disabled entry serves as a caption showing who is signed in. Without a session its text is
    // blank.
    QAction* email = menu->addAction(session ? session->identity().email : QString());
    email->setEnabled(false);
    QAction* signOut = menu->addAction(QStringLiteral("Sign out"));
    QPointer<AuthController> auth(_auth);
    connect(signOut, &QAction::triggered, this, [auth] { launchQuietly(signOutQuietly(auth)); });
    member->setMenu(menu);
    options.actions = {refresh, member};

    auto* scaffold = new VelkWorkspaceScaffold(std::move(options), this);
    scaffold->setObjectName(QString::fromLatin1(account_workspace_keys::overview));
    return scaffold;
}

// A card with a heading, a text and one button. The function is connected as it is, with no check
// for an empty one, so callers must supply it and guard their own use of the workspace inside it.
QWidget* AccountWorkspace::actionCard(const QString& heading, const QString& text, const QString& label,
                                      const char* key, std::function<void()> onPress)
{
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(plainLabel(heading, ui::TextRole::titleMedium, inner));
    column->addWidget(plainLabel(text, ui::TextRole::bodyMedium, inner));
    QPushButton* press = button(label, ui::ButtonKind::outlined, key, inner);
    connect(press, &QPushButton::clicked, this, std::move(onPress));
    column->addWidget(press, 0, Qt::AlignLeft);
    return surface(inner, nullptr);
}

// Builds the body in three stages: a skeleton while loading, a card asking for a new check on an
// error or without a result, and otherwise the full status. The code after the second stage may
// rely on a result being there.
QWidget* AccountWorkspace::buildDetail(bool wide)
{
    namespace keys = account_workspace_keys;
    QPointer<AccountWorkspace> self(this);
    if (_accounts->loading()) {
        return new ui::ReadViewSkeleton(false, QString::fromLatin1(keys::skeleton));
    }
    const std::optional<Readiness>& readiness = _accounts->readiness();
    // An error wins even when an older result is still held, so outdated status is not shown
    // beside a failure. Its text becomes the sentence on the card; without an error a general
    // request to refresh is used.
    if (_accounts->error() || !readiness) {
        auto* inner = new QWidget;
        auto* column = new QVBoxLayout(inner);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(10);
        auto* head = new QHBoxLayout;
        head->setSpacing(10);
        head->addWidget(iconLabel(ui::icons::info, workspaceBlue, 22, inner));
        head->addWidget(plainLabel(QStringLiteral("Let\u2019s verify this account"), ui::TextRole::titleMedium, inner),
                        1);
        column->addLayout(head);
        const QString sentence = _accounts->error().value_or(QStringLiteral("Refresh to check your account."));
        QLabel* text = plainLabel(sentence, ui::TextRole::bodyMedium, inner, keys::verifyText);
        // Read out once when it appears.
        text->setAccessibleName(sentence);
        QAccessibleEvent announce(text, QAccessible::Alert);
        QAccessible::updateAccessibility(&announce);
        column->addWidget(text);
        QPushButton* again = button(QStringLiteral("Check again"), ui::ButtonKind::filled, keys::checkAgain, inner);
        connect(again, &QPushButton::clicked, this, [self] {
            if (alive(self)) {
                self->refreshAccounts();
            }
        });
        column->addWidget(again, 0, Qt::AlignLeft);
        return surface(inner, keys::verifyCard);
    }

    const platform::Clock& device = _services.store.clock;
    const bool fresh = _accounts->fresh();
    const bool online = readiness->engineOnline();
    const VelkAccount account = readiness->account();
    // A result that is too old says nothing about the present, so both are needed for the teal
    // tick. With an old result and the engine reported online, the title asks for a refresh and
    // the icon stays grey.
    const bool ready = fresh && online;
    const QString statusTitle = !fresh ? QStringLiteral("Refresh account status")
                                       : (online ? QStringLiteral("Engine online") : QStringLiteral("Complete your setup"));
    const char32_t statusIcon = ready ? ui::icons::circleCheckBig : ui::icons::info;
    const QColor statusColour = ready ? workspaceTeal : workspaceGrey;

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    if (!_accountsView) {
        auto* line = new QWidget(body);
        line->setObjectName(QString::fromLatin1(keys::statusLine));
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        row->addWidget(iconLabel(statusIcon, statusColour, 20, line));
        row->addWidget(plainLabel(statusTitle, ui::TextRole::titleSmall, line));
        row->addWidget(plainLabel(fresh ? readiness->automationStatus() : QStringLiteral("Status needs a fresh check"),
                                  ui::TextRole::bodySmall, line),
                       1);
        column->addWidget(line);

        auto* area = new QWidget(body);
        area->setObjectName(QString::fromLatin1(keys::balanceArea));
        // The same two parts stand side by side when wide, sharing the width 3 to 2, or one above
        // the other when narrow. The stretch is then 0, so each takes its natural height.
        QBoxLayout* arrangement = wide ? static_cast<QBoxLayout*>(new QHBoxLayout(area))
                                       : static_cast<QBoxLayout*>(new QVBoxLayout(area));
        arrangement->setContentsMargins(0, 0, 0, 0);
        arrangement->setSpacing(16);
        // The connected state is also tied to a fresh result, so an old reading is not presented
        // as a live connection.
        arrangement->addWidget(new AccountBalanceCard(account.login(), account.server(), readiness->balance(),
                                                      fresh && readiness->mt5Connected(), area),
                               wide ? 3 : 0);
        auto* cards = new QVBoxLayout;
        cards->setSpacing(16);
        cards->addWidget(actionCard(QStringLiteral("Terminal & Quick Trade"),
                                    QStringLiteral("Company indicators, live broker prices and positions."),
                                    QStringLiteral("Open Terminal"), keys::openTerminal, [self, account] {
                                        if (alive(self)) {
                                            self->_terminalAccount = account;
                                            self->rebuild();
                                        }
                                    }));
        cards->addWidget(actionCard(QStringLiteral("Trading Bots"),
                                    QStringLiteral("One connector. Choose a Bot and manage its saved settings."),
                                    QStringLiteral("Bot settings & selection"), keys::openBots, [self, account] {
                                        // This card is not about one particular bot, so the
                                        // default is set again. Otherwise a bot chosen earlier,
                                        // through a route or the suite list, would come up.
                                        if (alive(self)) {
                                            self->_initialBot = defaultInitialBot;
                                            self->_botAccount = account;
                                            self->rebuild();
                                        }
                                    }));
        cards->addStretch(1);
        arrangement->addLayout(cards, wide ? 2 : 0);
        column->addWidget(area);
    } else {
        auto* inner = new QWidget;
        auto* row = new QHBoxLayout(inner);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        row->addWidget(iconLabel(statusIcon, statusColour, 22, inner), 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->addWidget(plainLabel(statusTitle, ui::TextRole::titleMedium, inner));
        texts->addWidget(plainLabel(fresh ? readiness->automationStatus() : QStringLiteral("Live status needs a fresh check."),
                                    ui::TextRole::bodyMedium, inner));
        row->addLayout(texts, 1);
        column->addWidget(surface(inner, keys::statusCard));
    }

    column->addWidget(buildSuite(*readiness, fresh));

    // Setup and replay share one account field and differ only in the flag. It has to be cleared
    // here, or an earlier visit to the replay would open that page instead.
    auto openSetup = [self, account] {
        if (alive(self)) {
            self->_setupAccount = account;
            self->_showReplay = false;
            self->rebuild();
        }
    };
    // The large card appears when the engine is not online, and on the accounts view in any case.
    // On the home view with the engine online a plain text button is enough. Both forms use the
    // same key, and only one of them exists at a time.
    if (!online || _accountsView) {
        auto* inner = new QWidget;
        auto* setup = new QVBoxLayout(inner);
        setup->setContentsMargins(0, 0, 0, 0);
        setup->setSpacing(8);
        setup->addWidget(plainLabel(online ? QStringLiteral("Account setup") : QStringLiteral("Let\u2019s connect your account"),
                                    ui::TextRole::titleMedium, inner));
        setup->addWidget(plainLabel(
            online ? QStringLiteral("Your engine is installed. Open setup to check progress or refresh the saved connection.")
                   : QStringLiteral("Follow four short steps to connect MT5 and prepare all Bots together."),
            ui::TextRole::bodyMedium, inner));
        QPushButton* all = button(QStringLiteral("Set up all Bots"), ui::ButtonKind::outlined, keys::setupAll, inner);
        // Setup can be opened only if the last result grants access, so without it the button is
        // visible but disabled.
        all->setEnabled(readiness->accessAllowed());
        connect(all, &QPushButton::clicked, this, openSetup);
        setup->addWidget(all, 0, Qt::AlignLeft);
        column->addWidget(surface(inner, keys::setupCard, setupSurface));
    } else {
        QPushButton* all = button(QStringLiteral("Set up all Bots"), ui::ButtonKind::text, keys::setupAll, body);
        all->setEnabled(readiness->accessAllowed());
        connect(all, &QPushButton::clicked, this, openSetup);
        column->addWidget(all, 0, Qt::AlignLeft);
    }

    column->addWidget(buildChecks(*readiness, fresh, online));

    const bool pilot = readiness->pilotVerified(device);
    // The paused state is asked for first and wins if both hold. Both questions take the device
    // clock, so the answers can change with time even though the stored result is the same.
    auto* pill = new QLabel(readiness->passed(device) ? QStringLiteral("Existing setup verified · paused")
                                                      : (pilot ? QStringLiteral("Existing setup verified · active")
                                                               : QStringLiteral("Refresh before continuing")),
                            body);
    pill->setObjectName(QString::fromLatin1(keys::pill));
    pill->setTextFormat(Qt::PlainText);
    // The colour follows the pilot state alone, independent of the text. A setup that passed but
    // is not pilot verified therefore reads as paused in blue.
    const QColor tone = pilot ? workspaceTeal : workspaceBlue;
    pill->setProperty("tone", tone);
    // The same colour is used twice, in full for the text and thinly for the background. For teal
    // this gives "#0e9f8e" and rgba(14,159,142,28).
    pill->setStyleSheet(QStringLiteral("QLabel { color: %1; background: rgba(%2,%3,%4,28); border-radius: 12px; "
                                       "padding: 4px 12px; font-weight: 600; }")
                            .arg(tone.name())
                            .arg(tone.red())
                            .arg(tone.green())
                            .arg(tone.blue()));
    column->addWidget(pill, 0, Qt::AlignLeft);

    // Offered only from the first entry of the list, position 0, once it is verified. Pressing it
    // refreshes with position 1, the second entry.
    if (_accounts->selected() == 0 && pilot) {
        QPushButton* next
            = button(QStringLiteral("Continue to Lirunex check"), ui::ButtonKind::text, keys::continueCheck, body);
        connect(next, &QPushButton::clicked, this, [self] {
            if (alive(self)) {
                self->refreshAccounts(1);
            }
        });
        column->addWidget(next, 0, Qt::AlignLeft);
    }
    return body;
}

// Lists the suite's bots with their state and remembers whether the section is open. The readiness
// is used only while building; the account is copied because the click handlers run later, when
// the result may have been replaced.
QWidget* AccountWorkspace::buildSuite(const Readiness& readiness, bool fresh)
{
    QPointer<AccountWorkspace> self(this);
    const VelkAccount account = readiness.account();
    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(4);
    for (const SuiteBot& bot : suiteBotNames) {
        const QString id = QString::fromLatin1(bot.id);
        // The default text stands unless the result is fresh, so an old "Available" is never
        // shown. Tessary brings its own title, and the other bots are judged by whether their
        // module is available.
        QString subtitle = QStringLiteral("Refresh to check");
        if (fresh) {
            subtitle = id == u"tessary" ? readiness.tessary().title
                                         : (readiness.moduleAvailable(id) ? QStringLiteral("Available")
                                                                          : QStringLiteral("Needs setup"));
        }
        auto* entry = new QToolButton(list);
        entry->setObjectName(QString::fromLatin1(account_workspace_keys::suiteEntryPrefix) + id);
        entry->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        entry->setIcon(ui::glyphIcon(suiteIcon(id), id == u"tessary" ? QColor(0x7C, 0x3A, 0xED) : workspaceBlue));
        entry->setText(QString::fromLatin1(bot.name) + QStringLiteral("\n") + subtitle);
        entry->setAutoRaise(true);
        entry->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        entry->setStyleSheet(QStringLiteral("QToolButton { text-align: left; padding: 6px; }"));
        connect(entry, &QToolButton::clicked, this, [self, account, id] {
            if (!alive(self)) {
                return;
            }
            // Tessary has a page of its own, so it sets a different account field. Any other bot
            // opens the shared suite page and is recorded first, so that the page starts on it.
            if (id == u"tessary") {
                self->_tessaryAccount = account;
            } else {
                self->_initialBot = id;
                self->_botAccount = account;
            }
            self->rebuild();
        });
        rows->addWidget(entry);
    }
    // The open state is kept apart for the home and accounts views. The flag is copied when the
    // section is built, so a toggle is stored for the view it belongs to. Storing is enough: the
    // section has already opened or closed itself, and the next build reads the value.
    const bool accountsView = _accountsView;
    return collapsible(QStringLiteral("Your Bot suite"), QStringLiteral("All Bots installed once · choose what to use"),
                       list, openFor(accountsView).suite, account_workspace_keys::suite,
                       account_workspace_keys::suiteToggle, [self, accountsView](bool open) {
                           if (alive(self)) {
                               self->openFor(accountsView).suite = open;
                           }
                       });
}

// Lists the connection and engine checks and the way to the replay. Each tick needs a fresh result
// as well as a good one, so an old result turns both rows back to the info sign without hiding
// their details.
QWidget* AccountWorkspace::buildChecks(const Readiness& readiness, bool fresh, bool online)
{
    QPointer<AccountWorkspace> self(this);
    const VelkAccount account = readiness.account();
    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);
    rows->addWidget(statusRow(QStringLiteral("MT5 connection"),
                              QStringList{account.broker(), account.login(), account.server()}.join(QStringLiteral(" · ")),
                              fresh && readiness.mt5Connected(), list));
    rows->addWidget(statusRow(QStringLiteral("Trading engine"),
                              online ? QStringLiteral("One existing connector · online") : readiness.detail(),
                              fresh && online, list));
    QPushButton* replay = button(QStringLiteral("Tessary · historical replay"), ui::ButtonKind::text,
                                 account_workspace_keys::replay, list);
    replay->setEnabled(readiness.accessAllowed());
    connect(replay, &QPushButton::clicked, this, [self, account] {
        if (alive(self)) {
            self->_setupAccount = account;
            // Set together with the setup account, because rebuild reads the flag only in the
            // setup branch. The replay page is therefore reached through the setup account, and
            // backToAccounts clears both.
            self->_showReplay = true;
            self->rebuild();
        }
    });
    rows->addWidget(replay, 0, Qt::AlignLeft);
    const bool accountsView = _accountsView;
    return collapsible(QStringLiteral("Account details & checks"),
                       fresh ? QStringLiteral("Status checked") : QStringLiteral("Status needs refresh"), list,
                       openFor(accountsView).checks, account_workspace_keys::checks,
                       account_workspace_keys::checksToggle, [self, accountsView](bool open) {
                           if (alive(self)) {
                               self->openFor(accountsView).checks = open;
                           }
                       });
}

} // namespace velk::app

#include "moc_account_workspace.cpp"
