/*
 * Builds the page for one bot as a widget tree redrawn from the controller's state. The
 * constructor either embeds a TessaryWorkspace and stops, or creates a controller and a scroll
 * area, whose content rebuild() replaces on each queued change notice. rebuild() picks a layout,
 * calls the matching build method and swaps the result in. Widgets made through kept() are
 * detached first and put into the new tree, so their instance survives; everything else is thrown
 * away and drawn again. Button handlers only call the controller or open a route, and the screen
 * follows through the next notice.
 */
#include "workspace/ui/bots/bot_workspace.h"

#include "workspace/core/bots/bot_setup.h"
#include "workspace/core/bots/bot_state.h"
#include "workspace/core/models/broker_time.h"
#include "workspace/core/models/models.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/bots/bot_controls.h"
#include "workspace/ui/bots/bot_workspace_controller.h"
#include "workspace/ui/bots/settings/inline_bot_settings.h"
#include "workspace/ui/bots/setup_progress.h"
#include "workspace/ui/bots/suite/bot_suite_card.h"
#include "workspace/ui/bots/tessary/tessary_workspace.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/controls/expansion_tile.h"
#include "workspace/ui/components/desktop_sections.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/components/support/role_label.h"
#include "workspace/ui/member/native_tools.h"
#include "workspace/ui/shell/workspace_navigation.h"
#include "workspace/ui/shell/workspace_routes.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/navigator.h"


#include <QAccessible>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace velk::ui {

namespace ws = velk::workspace;

namespace {

// These ids are compared with the page's bot id: the first selects the engine layouts, the second
// the embedded Tessary page. Any other id gets the ordinary bot page or the replacement page.
const QString botPageEngineId = QStringLiteral("velk-trade-engine");
const QString botPageTessaryId = QStringLiteral("tessary");
// The list order is the order shown in the picker. Each string serves both as the visible text and
// as the value handed to chooseTimeframe, so a reworded entry would also change what the
// controller receives.
const QStringList botPageTimeframes{QStringLiteral("M1"),  QStringLiteral("M5"), QStringLiteral("M15"),
                                    QStringLiteral("M30"), QStringLiteral("H1"), QStringLiteral("H4"),
                                    QStringLiteral("D1")};

// Falls back to an empty string when there is no text under the key. Callers rely on this:
// comparing a missing phase or status with a literal is simply false, so they need no separate
// test for presence.
QString botPageText(const Json& value, const char* key)
{
    return models::textValue(value, key, QString());
}

QLabel* botPageLabel(const QString& text, TextRole role, const QString& key = {})
{
    QLabel* label = roleLabel(text, role, key);
    // QLabel otherwise guesses the format and would render markup found in the text. Bot names,
    // broker names and rejection reasons come from data, so they are shown literally.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel* botPageToned(const QString& text, const QColor& colour, const QString& key = {})
{
    QLabel* label = botPageLabel(text, TextRole::bodyMedium, key);
    setTextColour(label, colour);
    return label;
}

// A text that assistive technology announces when it changes.
QLabel* botPageLive(const QString& text, const QString& key)
{
    QLabel* label = botPageLabel(text, TextRole::bodyMedium, key);
    label->setAccessibleName(text);
    // The alert is sent by hand once the accessible name is set, so a screen reader that reacts to
    // it finds the text. The label is made anew at each redraw, so the event goes out each time
    // one is built, not on a later text change.
    QAccessibleEvent alert(label, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
    return label;
}

QProgressBar* botPageBar(const QString& key = QStringLiteral("bot-page-progress"))
{
    auto* bar = new QProgressBar;
    bar->setObjectName(key);
    // An equal minimum and maximum of 0 puts QProgressBar into its busy mode: it shows movement
    // without a percentage, as the pages have no measured progress to give.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumHeight(4);
    return bar;
}

QPushButton* botPageButton(const QString& text, ButtonKind kind, const QString& key, bool enabled)
{
    QPushButton* button = keyedButton(text, kind, key);
    button->setEnabled(enabled);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

// Stacks the children top to bottom without outer margins and skips null entries. The layout is
// already installed on the column, so each added widget becomes its child and is deleted with it.
// Callers cast layout() back to QVBoxLayout to add margins, alignment or stretch, so the layout
// type made here must stay the same.
QWidget* botPageColumn(const QList<QWidget*>& children, int spacing = 12)
{
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* child : children) {
        if (child) {
            layout->addWidget(child);
        }
    }
    return column;
}

// True for the three phases in which installation work is under way. "ready", a missing phase and
// an unknown one all give false, so callers that care about readiness compare with "ready"
// themselves.
bool botPageInstalling(const Json& installation)
{
    const QString phase = botPageText(installation, "phase");
    return phase == u"queued" || phase == u"installing" || phase == u"removing";
}

// A combo box of (text, value) items that shows `current` only when an item
// carries it; nothing picked shows no value.
QComboBox* botPagePicker(const QList<std::pair<QString, QString>>& items, const QString& current, const QString& key,
                         const QString& hint)
{
    auto* picker = new QComboBox;
    picker->setObjectName(key);
    picker->setFocusPolicy(Qt::StrongFocus);
    picker->setPlaceholderText(hint);
    for (const auto& [text, value] : items) {
        picker->addItem(text, value);
    }
    // findData gives -1 for a value that is not in the list, and index -1 clears the selection so
    // the hint shows. It must come after the items, since adding to an empty combo box can select
    // the first one. With items M1 and M5 and current "M5" the index is 1; with "W1" it is -1.
    picker->setCurrentIndex(picker->findData(current));
    return picker;
}

} // namespace

BotWorkspace::BotWorkspace(ws::VelkStore& store, QString botId, bool embedded, bool active,
                           std::function<void()> onOpenCatalog, platform::AppLifecycle* lifecycle, QWidget* parent)
    : QWidget(parent), _store(&store), _botId(std::move(botId)), _embedded(embedded),
      _onOpenCatalog(std::move(onOpenCatalog))
{
    setObjectName(QStringLiteral("bot-workspace"));
    setFocusPolicy(Qt::StrongFocus);
    _frame = new QVBoxLayout(this);
    _frame->setContentsMargins(0, 0, 0, 0);
    _frame->setSpacing(0);
    // The Tessary page does its own work, so the constructor returns before a controller or scroll
    // area exists. Methods that can run in this mode therefore test _controller or _tessary first,
    // and rebuild() must not be called for it.
    if (_botId == botPageTessaryId) {
        _layout = Layout::tessary;
        _tessary = new TessaryWorkspace(store, embedded, active, this);
        _frame->addWidget(_tessary);
        return;
    }
    _lifecycle = lifecycle;
    _controller = new BotWorkspaceController(
        this, store,
        {.botId = _botId, .embedded = embedded, .active = active, .onOpenCatalog = _onOpenCatalog,
         .lifecycle = lifecycle});
    // Only a standalone page draws its own title bar. It sits outside the scroll area and is not
    // part of rebuild(), so the title is read from the controller once, here.
    if (!embedded) {
        auto* bar = new QWidget(this);
        bar->setObjectName(QStringLiteral("bot-page-app-bar"));
        auto* row = new QHBoxLayout(bar);
        row->setContentsMargins(20, 12, 20, 8);
        row->addWidget(botPageLabel(_controller->title(), TextRole::appBarTitle, QStringLiteral("bot-page-title")));
        _frame->addWidget(bar);
    }
    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("bot-page-scroll"));
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _frame->addWidget(_scroll, 1);
    // Redrawn once the notifying call has returned: a control's own press may
    // notify, and the control must outlive its signal.
    connect(_controller, &BotWorkspaceController::changed, this, [this] {
        // The flag folds a burst of notices into one redraw: three changed signals raised within
        // one call queue a single rebuild(). With `this` as the context object, Qt drops the
        // queued call if the page is destroyed first.
        if (!_scheduled) {
            _scheduled = true;
            QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
        }
    });
    // The first draw is made directly, so the page has content as soon as the constructor returns
    // and does not depend on the controller sending a notice.
    rebuild();
}

BotWorkspace::~BotWorkspace()
{
    // Disposal happens in the destructor body, while this class's members still exist and before
    // QWidget deletes the children. Tessary pages have no controller to dispose.
    if (_controller) {
        _controller->dispose();
    }
}

void BotWorkspace::setActive(bool active)
{
    // At most one of the two branches runs, because the constructor creates either the controller
    // or the Tessary page. The active state is passed on and not stored here.
    if (_controller) {
        _controller->setActive(active);
    }
    if (_tessary) {
        _tessary->setActive(active);
    }
}

TessaryWorkspace* BotWorkspace::tessaryPage() const
{
    return _tessary;
}

QString BotWorkspace::connectorCheckText(double millis)
{
    // The C locale keeps the month name in English whatever the system language is. The day has no
    // leading zero but the time fields do, so a reading looks like "5 Mar · 14:07:09".
    return QLocale::c().toString(models::cambodiaFromMillis(millis), QStringLiteral("d MMM · HH:mm:ss"));
}

bool BotWorkspace::preview() const
{
    // A store that no longer exists counts as not being in preview. The build methods use this
    // result to disable the buttons that save, install, pause, resume, replace or remove.
    return _store && _store->preview();
}

// Finds an installation on the selected account that stands in the way of this bot, or returns an
// empty object. An accountInstallation on the bot's own record wins. Otherwise the first entry in
// accountInstallations for the account whose botId differs from the record's id is taken. Without
// a record there is no own id to exclude, so the first entry for the account counts as another
// bot.
Json BotWorkspace::otherInstallation() const
{
    const std::optional<Json> record = _controller->botRecord();
    if (record) {
        const Json& own = models::field(*record, "accountInstallation");
        if (own.is_object() && !own.empty()) {
            return own;
        }
    }
    // Stays empty without a record, but the loop tests for the missing record first, so an entry
    // is not compared with an empty id in that case.
    const QString recordId = record ? botPageText(*record, "id") : QString();
    for (const Json& entry : models::objects(_controller->bots(), "accountInstallations")) {
        if (botPageText(entry, "accountId") != _controller->accountId()) {
            continue;
        }
        if (!record || botPageText(entry, "botId") != recordId) {
            return entry;
        }
    }
    return Json::object();
}

// A suite takes precedence over an occupied account. For the engine it chooses between the suite
// and setup layouts, and the setup layout deals with another installation itself. For other bots
// the replacement page appears only when another installation exists and there is no suite; with
// both present the normal bot page is used.
BotWorkspace::Layout BotWorkspace::chooseLayout() const
{
    const bool suite = !_controller->suite().empty();
    if (_botId == botPageEngineId) {
        return suite ? Layout::engineSuite : Layout::engineSetup;
    }
    return !otherInstallation().empty() && !suite ? Layout::replacement : Layout::bot;
}

// Returns the widget already held under this key, or makes it, and marks it as used in the current
// rebuild. The maker runs only on creation, so anything it captures stays as it was then. The key
// must therefore include every value whose change calls for a new widget, and callers must update
// the rest, such as the enabled state, after each call. Callers also cast the result, so one key
// must stand for one widget type.
QWidget* BotWorkspace::kept(const QString& key, const std::function<QWidget*()>& make)
{
    // QPointer turns null if the widget was deleted elsewhere, so a stale entry leads to a new
    // widget and not to a dangling pointer.
    QPointer<QWidget> widget = _kept.value(key);
    if (!widget) {
        widget = make();
        widget->setProperty("botPageKey", key);
    }
    _used.insert(key, widget);
    return widget;
}

void BotWorkspace::rebuild()
{
    // Cleared before anything is built, so a notice that arrives during this redraw queues another
    // one and is not lost.
    _scheduled = false;
    _layout = chooseLayout();
    // Keyed widgets outlive the old content; the rest is drawn afresh.
    for (const QPointer<QWidget>& widget : std::as_const(_kept)) {
        if (widget) {
            // Detaching comes before the build, so that kept widgets are no longer part of the old
            // tree when it is deleted below. It also separates kept widgets that sit inside one
            // another, such as the pickers in the settings form's header.
            widget->setParent(nullptr);
        }
    }
    // Read before the content is swapped, because replacing the widget changes the scroll range.
    // The value is put back at the end.
    const int scrolled = _scroll->verticalScrollBar()->value();
    _used.clear();
    QWidget* content = nullptr;
    switch (_layout) {
    case Layout::engineSuite:
        content = buildSuiteLayout();
        break;
    case Layout::engineSetup:
        content = buildEngineSetup();
        break;
    case Layout::replacement:
        content = buildReplacement();
        break;
    case Layout::bot:
    // The Tessary layout shares this branch only to complete the switch; chooseLayout() does not
    // return it.
    case Layout::tessary:
        content = buildBotPage();
        break;
    }
    // A kept widget that no build method asked for this time has no parent after the detach above,
    // so nothing else would free it. For example, when the symbol changes, the picker stored under
    // the old symbol's key is deleted here.
    for (auto it = _kept.cbegin(); it != _kept.cend(); ++it) {
        if (it.value() && !_used.contains(it.key())) {
            delete it.value();
        }
    }
    // The next rebuild starts from exactly the widgets used in this one. Until this assignment
    // _kept still describes the previous draw, which lets the build methods ask whether a widget
    // under a given key is new.
    _kept = _used;
    QWidget* page = content;
    if (_layout == Layout::bot && !_embedded) {
        page = new Aurora(content);
    }
    // takeWidget hands ownership back to this method, so the old page is deleted explicitly after
    // the new one is in place. On the first draw it returns null, and deleting null does nothing.
    QWidget* old = _scroll->takeWidget();
    _scroll->setWidget(page);
    _content = page;
    delete old;
    for (const QPointer<QWidget>& widget : std::as_const(_kept)) {
        // Qt hides a widget when its parent changes, and these were detached and placed again.
        // Without this call they would stay invisible in the new page.
        if (widget && widget->isHidden()) {
            widget->show();
        }
    }
    // The scroll bar limits the value to its current range, so a position beyond the end of a
    // shorter page ends at the bottom.
    _scroll->verticalScrollBar()->setValue(scrolled);
}

void BotWorkspace::keyPressEvent(QKeyEvent* event)
{
    // F5 stands in for pull-to-refresh on the desktop.
    if (event->key() == Qt::Key_F5 && _controller && _layout != Layout::engineSuite) {
        auto loading = _controller->_load();
        Q_UNUSED(loading);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void BotWorkspace::openRoute(const QString& title, const QString& path)
{
    // Does nothing once the store is gone. The opening task is started and not waited for, because
    // the click handlers that call this have nothing to do afterwards.
    if (_store) {
        auto opening = openWorkspace(this, *_store, title, path);
        Q_UNUSED(opening);
    }
}

// ---------------------------------------------------------------------------
// Layout B: the engine inside a suite.

QWidget* BotWorkspace::suiteCard(bool dirty)
{
    BotWorkspaceController* controller = _controller;
    const Json account = controller->account();
    BotSuiteCard::Inputs inputs;
    inputs.suite = controller->suite();
    inputs.botRecord = controller->botRecord().value_or(Json::object());
    inputs.product = _botId;
    inputs.login = botPageText(account, "login");
    inputs.server = botPageText(account, "server");
    // The controller pointer is copied into the callback, since the card keeps it long after this
    // method has returned. The task from _load is handed back, so the card can follow the refresh.
    inputs.refresh = [controller]() { return controller->_load(); };
    inputs.dirty = dirty;
    inputs.lifecycle = _lifecycle;
    const QString key = QStringLiteral("suite:") + controller->accountId();
    const bool fresh = !_kept.value(key);
    auto* card = static_cast<BotSuiteCard*>(kept(key, [&] {
        auto* made = new BotSuiteCard(*_store, inputs);
        made->setObjectName(QStringLiteral("bot-page-suite-card"));
        return made;
    }));
    // A new card has just received the same inputs in its constructor, so only a surviving one
    // needs them again.
    if (!fresh) {
        card->setInputs(inputs);
    }
    return card;
}

QWidget* BotWorkspace::buildSuiteLayout()
{
    QPushButton* terminal = botPageButton(QStringLiteral("Open Terminal"), ButtonKind::filled,
                                          QStringLiteral("bot-page-open-terminal"), true);
    connect(terminal, &QPushButton::clicked, this,
            [this] { openRoute(QStringLiteral("Terminal"), QStringLiteral("/app/terminal")); });
    // Passes false for dirty because this layout has no contract, timeframe or settings controls
    // that could hold unsaved changes.
    QWidget* column = botPageColumn({suiteCard(false), terminal}, 16);
    column->layout()->setContentsMargins(20, 16, 20, 24);
    static_cast<QVBoxLayout*>(column->layout())->setAlignment(terminal, Qt::AlignLeft);
    // The stretch takes up spare height in the resizable scroll area, so the card and button stay
    // at the top and are not spread apart.
    static_cast<QVBoxLayout*>(column->layout())->addStretch(1);
    return column;
}

// ---------------------------------------------------------------------------
// Layout C: the engine without a suite.

QWidget* BotWorkspace::buildEngineSetup()
{
    BotWorkspaceController* controller = _controller;
    const Json record = controller->botRecord().value_or(Json::object());
    const bool hasRecord = controller->botRecord().has_value();
    const Json remote = models::object(record, "remote");
    const Json command = models::object(remote, "command");
    const Json installation = models::object(record, "installation");
    const Json other = otherInstallation();
    const bool busy = controller->busy();
    const bool installing = botPageInstalling(installation);
    // A command counts as pending from the request until an answer arrives: both "requested" and
    // "delivered" mean the result is still open. This is separate from `busy`, which is the
    // controller's own state, and from the installation phase.
    const bool commandPending =
        botPageText(command, "status") == u"requested" || botPageText(command, "status") == u"delivered";

    bool engineReady = false;
    // Looks at the licences of the selected account without checking which bot they belong to. One
    // licence with a ready manual engine is enough, even if others on the account are not ready.
    for (const Json& entry : models::objects(controller->bots(), "licenses")) {
        if (botPageText(entry, "accountId") == controller->accountId()
            && models::isTrue(models::field(entry, "manualEngine"), "ready")) {
            engineReady = true;
        }
    }
    // Another installation's progress takes precedence over this engine's own. A missing record is
    // passed as a null value and not as the empty object used above, which lets botSetupProgress
    // tell "no record" from "a record without fields".
    const Json progress = !other.empty() ? ws::accountEngineProgress(other)
                                         : ws::botSetupProgress(hasRecord ? record : Json(), engineReady);
    bool listed = false;
    for (const Json& contract : controller->contracts()) {
        // The chosen symbol must still be among the account's contracts. A symbol kept from
        // earlier, say "EURUSD" when the account offers only "EURUSD.m", leaves this false and
        // blocks saving.
        listed = listed || botPageText(contract, "name") == controller->symbol();
    }
    const bool canSave = !busy && !controller->loading() && !preview() && controller->contractsReady() && listed;

    QList<QWidget*> items;
    if (_embedded) {
        items << new PageHeading(QStringLiteral("Velk Trade Engine"),
                                 QStringLiteral("Install once. Trade from web and phone."));
    } else {
        items << botPageLabel(QStringLiteral("Install once. Trade from web and phone."), TextRole::bodyMedium,
                              QStringLiteral("bot-page-subtitle"));
    }
    if (controller->loading() || busy || commandPending || installing) {
        items << botPageBar();
    }

    // Side column.
    QList<QWidget*> side;
    auto* icon = new IconChip(icons::candlestickChart, 22, 12, 12, accent::blue, 0.12);
    side << icon;
    auto* progressCard = new BotSetupProgressCard(progress);
    progressCard->setObjectName(QStringLiteral("bot-page-progress-card"));
    side << progressCard;
    side << botPageLabel(!other.empty()
                             ? QStringLiteral("The existing Bot keeps its own settings and automation controls. "
                                              "Opening this screen does not stop or replace it.")
                             : QStringLiteral("Quick Trade and Risk Manager run on your Velk server. This engine has "
                                              "no strategy or grid entries. Automatic rules start off; activate them "
                                              "separately in Trade Manager."),
                         TextRole::bodySmall, QStringLiteral("bot-page-side-note"));

    // Main column.
    QList<QWidget*> main;
    QList<std::pair<QString, QString>> approved;
    bool currentApproved = false;
    for (const Json& account : models::objects(controller->bots(), "accounts")) {
        // Only approved accounts are offered. If the current account is not one of them, an empty
        // value goes to the picker below, so it shows its hint and not an account that cannot be
        // chosen.
        if (botPageText(account, "status") != u"approved") {
            continue;
        }
        const QString id = botPageText(account, "id");
        currentApproved = currentApproved || id == controller->accountId();
        approved.append({u'#' + botPageText(account, "login") + QStringLiteral(" · ") + botPageText(account, "server"),
                         id});
    }
    auto* accounts = botPagePicker(approved, currentApproved ? controller->accountId() : QString(),
                                   QStringLiteral("bot-page-account"), QStringLiteral("Trading account"));
    accounts->setAccessibleName(QStringLiteral("Trading account"));
    accounts->setEnabled(!busy);
    // `activated` reacts to the user's choice, not to an index set by code, so filling the picker
    // during a redraw does not switch accounts.
    connect(accounts, &QComboBox::activated, this, [controller, accounts](int index) {
        const QString id = accounts->itemData(index).toString();
        if (!id.isEmpty()) {
            controller->_selectAccount(id);
        }
    });
    main << botPageColumn({botPageLabel(QStringLiteral("Trading account"), TextRole::labelLarge), accounts}, 6);
    if (!other.empty()) {
        QString name = botPageText(other, "name");
        if (name.isEmpty()) {
            name = QStringLiteral("existing Bot");
        }
        const QString product = botPageText(other, "product");
        QPushButton* view = botPageButton(QStringLiteral("View ") + name + QStringLiteral(" & progress"),
                                          ButtonKind::outlined, QStringLiteral("bot-page-view-other"), true);
        // The handler holds a guarded pointer to the store and its own copy of the product id,
        // because it may run long after the local JSON values are gone.
        QPointer<ws::VelkStore> store = _store;
        connect(view, &QPushButton::clicked, this, [this, store, product] {
            if (store) {
                auto opening = openNativeBot(this, *store, product);
                Q_UNUSED(opening);
            }
        });
        main << view;
    }
    // First-time setup only: a revision below 1 means nothing has been saved. The section
    // disappears after the first save, when a licence reports a ready engine, or while another bot
    // is installed.
    if (controller->revision() < 1 && !engineReady && other.empty()) {
        main << buildContractSection(true);
        QPushButton* save = botPageButton(busy ? QStringLiteral("Saving setup…") : QStringLiteral("Save engine setup"),
                                          ButtonKind::filled, QStringLiteral("bot-page-save-engine"), canSave);
        connect(save, &QPushButton::clicked, this, [controller] {
            // The engine page offers no timeframe choice, so M1 is set just before applying, even
            // if the contract picker was not touched. The settings object is empty, as this page
            // has no settings to send, and the current revision goes with it as the base for the
            // save.
            controller->chooseTimeframe(QStringLiteral("M1"));
            auto applying = controller->_apply(Json::object(), controller->revision());
            Q_UNUSED(applying);
        });
        main << save;
    }
    // The progress object decides whether the install step is offered, while the current activity
    // decides whether its button can be pressed. During an installation the button can thus be
    // visible but disabled.
    if (!engineReady && models::isTrue(progress, "canInstall")) {
        QPushButton* install = botPageButton(
            busy ? QStringLiteral("Sending installation…") : QStringLiteral("Install engine paused"),
            ButtonKind::filled, QStringLiteral("bot-page-install"), !busy && !installing && !preview());
        connect(install, &QPushButton::clicked, this, [controller] {
            auto sending = controller->_send(QStringLiteral("install"));
            Q_UNUSED(sending);
        });
        main << install;
    }
    if (models::isTrue(progress, "complete")) {
        QPushButton* terminal = botPageButton(QStringLiteral("Open Terminal & Trade Manager"), ButtonKind::outlined,
                                              QStringLiteral("bot-page-open-terminal"), true);
        connect(terminal, &QPushButton::clicked, this,
                [this] { openRoute(QStringLiteral("Terminal"), QStringLiteral("/app/terminal")); });
        main << terminal;
    }
    // Removal is offered only for an engine that is ready, paired and not disabled, and only when
    // no other installation was found on the account. Its button also waits for a pending command,
    // so a second request is not sent over an unanswered one.
    if (other.empty() && botPageText(installation, "phase") == u"ready" && models::isTrue(remote, "paired")
        && !models::isTrue(remote, "disabled")) {
        QPushButton* remove = botPageButton(QStringLiteral("Remove hosted engine"), ButtonKind::text,
                                            QStringLiteral("bot-page-remove"),
                                            !busy && !commandPending && !preview());
        connect(remove, &QPushButton::clicked, this, [controller] {
            auto sending = controller->_send(QStringLiteral("revoke"));
            Q_UNUSED(sending);
        });
        QLabel* subtitle = botPageLabel(QStringLiteral("Change or remove this engine"), TextRole::bodySmall);
        VelkExpansionTileOptions options;
        options.subtitle = subtitle;
        options.key = QStringLiteral("bot-page-maintenance");
        auto* tile = new VelkExpansionTile(
            botPageLabel(QStringLiteral("Advanced maintenance"), TextRole::titleSmall),
            {botPageLabel(QStringLiteral("Remove this engine, wait for confirmed removal, then install the other Bot "
                                         "paused. Manual trading is unavailable during changeover. Saved settings and "
                                         "broker history stay available; broker trades are not closed."),
                          TextRole::bodySmall),
             remove},
            options);
        tile->setObjectName(options.key);
        main << tile;
    }
    if (const std::optional<QString> message = controller->displayedMessage()) {
        main << botPageLive(*message, QStringLiteral("bot-page-message"));
    }
    QPushButton* refresh = botPageButton(QStringLiteral("Refresh setup status"), ButtonKind::text,
                                         QStringLiteral("bot-page-refresh"), !busy);
    connect(refresh, &QPushButton::clicked, this, [controller] {
        auto loading = controller->_load();
        Q_UNUSED(loading);
    });
    // Refresh is added without a condition, so every state of this page offers a way to read the
    // status again; it is only disabled while a request is running.
    main << refresh;

    auto* sections = new DesktopSettingsSections(main, side);
    items << new GlassCard(sections, GlassCardOptions{.key = QStringLiteral("bot-page-card")});
    QWidget* column = botPageColumn(items, 16);
    column->layout()->setContentsMargins(20, 16, 20, 24);
    static_cast<QVBoxLayout*>(column->layout())->addStretch(1);
    return column;
}

// The broker contract (and, for a bot, the timeframe) of the page.
QWidget* BotWorkspace::buildContractSection(bool engine)
{
    BotWorkspaceController* controller = _controller;
    const bool busy = controller->busy();
    QList<QWidget*> items;
    if (engine && controller->contractsLoading()) {
        items << botPageBar(QStringLiteral("bot-page-contracts-loading"))
              << botPageLabel(QStringLiteral("Loading this account’s broker contracts…"), TextRole::bodySmall);
        return botPageColumn(items, 8);
    }
    if (const std::optional<QString>& notice = controller->contractsNotice()) {
        items << botPageToned(*notice, velkTone(this, accent::red), QStringLiteral("bot-page-contracts-notice"));
        QPushButton* retry = botPageButton(QStringLiteral("Retry broker contracts"), ButtonKind::text,
                                           QStringLiteral("bot-page-retry-contracts"), !busy);
        connect(retry, &QPushButton::clicked, this, [controller] {
            auto reading = controller->_symbols();
            Q_UNUSED(reading);
        });
        items << retry;
        // Without a contract list the engine setup cannot continue, so it returns here with a link
        // to the connection page. A bot page goes on to the pickers, which can still show the
        // saved symbol as a hint.
        if (engine) {
            QPushButton* check = botPageButton(QStringLiteral("Check MT5 connection"), ButtonKind::text,
                                               QStringLiteral("bot-page-check-connection"), true);
            connect(check, &QPushButton::clicked, this,
                    [this] { openRoute(QStringLiteral("MT5 Connection"), QStringLiteral("/app/automation")); });
            items << check;
            return botPageColumn(items, 8);
        }
    }
    if (!engine && controller->contractsLoading()) {
        items << botPageBar(QStringLiteral("bot-page-contracts-loading"));
    }
    QList<std::pair<QString, QString>> contracts;
    for (const Json& contract : controller->contracts()) {
        const QString name = botPageText(contract, "name");
        contracts.append({name, name});
    }
    const QString symbol = controller->symbol();
    // The key names everything that fixes the picker's contents: mode, account, symbol and number
    // of contracts. For account "A1", symbol "EURUSD" and 40 contracts on the engine page the full
    // key is "contract:engine:A1:EURUSD:40". When a list grows from 0 to 40 the key changes and a
    // filled picker replaces the empty one; an unrelated redraw keeps the same widget.
    const QString pickerKey = (engine ? QStringLiteral("engine:") : QString()) + controller->accountId() + u':' + symbol
                              + u':' + QString::number(contracts.size());
    auto* contract = static_cast<QComboBox*>(kept(QStringLiteral("contract:") + pickerKey, [&] {
        // For a bot with a symbol that is not in the list, the symbol itself becomes the hint. A
        // saved "XAUUSD" with no contracts loaded is therefore still readable, although no item is
        // selected.
        QComboBox* picker = botPagePicker(
            contracts, symbol, QStringLiteral("bot-page-contract"),
            engine ? QStringLiteral("Choose the exact account contract")
                   : (symbol.isEmpty() ? QStringLiteral("Select your broker pair") : symbol));
        picker->setAccessibleName(QStringLiteral("Broker contract"));
        connect(picker, &QComboBox::activated, this, [controller, picker, engine](int index) {
            controller->chooseSymbol(picker->itemData(index).toString());
            // Choosing a contract on the engine page also resets the timeframe to M1, which
            // matches the note shown under the picker.
            if (engine) {
                controller->chooseTimeframe(QStringLiteral("M1"));
            }
        });
        return picker;
    }));
    // Set outside the maker, because a kept picker must follow `busy` on every redraw and not just
    // when it is created.
    contract->setEnabled(!busy);
    QWidget* contractField =
        botPageColumn({botPageLabel(QStringLiteral("Broker contract"), TextRole::labelLarge), contract}, 6);
    if (engine) {
        items << contractField;
        items << botPageLabel(symbol.isEmpty() ? QStringLiteral("Select a broker contract to continue.")
                                               : QStringLiteral("Verified for this account · initial chart M1. "
                                                                "Terminal markets can be changed later."),
                              TextRole::bodySmall, QStringLiteral("bot-page-contract-note"));
        return botPageColumn(items, 8);
    }
    QList<std::pair<QString, QString>> frames;
    for (const QString& frame : botPageTimeframes) {
        frames.append({frame, frame});
    }
    // A new timeframe gives a new key, so a choice made elsewhere, such as by a preset in the
    // settings form, also produces a picker with the right entry selected. Updating the index of a
    // kept picker is therefore not needed.
    const QString frameKey = QStringLiteral("timeframe:") + controller->accountId() + u':' + controller->timeframe();
    auto* timeframe = static_cast<QComboBox*>(kept(frameKey, [&] {
        QComboBox* picker =
            botPagePicker(frames, controller->timeframe(), QStringLiteral("bot-page-timeframe"), QString());
        picker->setAccessibleName(QStringLiteral("Timeframe"));
        connect(picker, &QComboBox::activated, this, [controller, picker](int index) {
            controller->chooseTimeframe(picker->itemData(index).toString());
        });
        return picker;
    }));
    timeframe->setEnabled(!busy);
    items << new DesktopFormGrid(
        {contractField, botPageColumn({botPageLabel(QStringLiteral("Timeframe"), TextRole::labelLarge), timeframe}, 6)});
    return botPageColumn(items, 8);
}

// ---------------------------------------------------------------------------
// Layout D: another bot occupies the account.

QWidget* BotWorkspace::buildReplacement()
{
    BotWorkspaceController* controller = _controller;
    const Json other = otherInstallation();
    const QString title = controller->title();
    QString otherName = botPageText(other, "name");
    if (otherName.isEmpty()) {
        otherName = QStringLiteral("existing Bot");
    }
    const bool removing = botPageText(other, "phase") == u"removing";
    QList<QWidget*> items;
    if (controller->loading()) {
        items << botPageBar();
    }
    QList<QWidget*> card;
    card << botPageLabel(QStringLiteral("Set up ") + title, TextRole::headlineSmall,
                         QStringLiteral("bot-page-replace-title"));
    card << botPageLabel(otherName + QStringLiteral(" → ") + title, TextRole::bodyMedium);
    // The progress card takes the same kind of object that the progress functions return
    // elsewhere, so it is put together by hand here. No step counts as complete, because the first
    // one is the removal itself. Text is converted to UTF-8 standard strings for the JSON value.
    Json progress = Json::object();
    progress["title"] = (removing ? QStringLiteral("Removing ") + otherName : QStringLiteral("Replace the current Bot"))
                            .toStdString();
    progress["steps"] = Json::array({"Remove current Bot", "Review selected Bot settings", "Install paused & verify"});
    progress["completed"] = 0;
    progress["detail"] =
        (removing ? QStringLiteral("Removal continues in the background. Your selected Bot setup opens here after MT5 "
                                   "confirms removal.")
                  : QStringLiteral("You can install ") + title
                        + QStringLiteral(" directly. A separate Velk Trade Engine is not required. This account "
                                         "already has ")
                        + otherName + QStringLiteral("; replace it here to continue."))
            .toStdString();
    auto* progressCard = new BotSetupProgressCard(progress);
    progressCard->setObjectName(QStringLiteral("bot-page-progress-card"));
    card << progressCard;
    // The button exists only while the other bot is fully installed. In phases such as "queued" or
    // "removing" the page explains the state but offers no action.
    if (botPageText(other, "phase") == u"ready") {
        QPushButton* setUp = botPageButton(QStringLiteral("Set up ") + title, ButtonKind::filled,
                                           QStringLiteral("bot-page-replace"),
                                           !controller->busy() && !controller->loading() && !preview());
        // The installation is copied into the handler, so the request concerns the bot that was
        // named on screen when the button was drawn, even if the store's data changes before the
        // click.
        connect(setUp, &QPushButton::clicked, this, [controller, other] {
            auto replacing = controller->_replaceInstalledBot(other);
            Q_UNUSED(replacing);
        });
        card << setUp;
    }
    if (removing || controller->busy()) {
        card << botPageBar(QStringLiteral("bot-page-replace-progress"));
    }
    if (const std::optional<QString> message = controller->displayedMessage()) {
        card << botPageLabel(*message, TextRole::bodyMedium, QStringLiteral("bot-page-message"));
    }
    card << botPageLabel(QStringLiteral("Trading must be paused and the account flat. Saved settings and broker history "
                                        "stay available. Setup never starts a Bot."),
                         TextRole::bodySmall, QStringLiteral("bot-page-replace-note"));
    items << new GlassCard(botPageColumn(card, 12), GlassCardOptions{.key = QStringLiteral("bot-page-card")});
    QWidget* column = botPageColumn(items, 16);
    column->layout()->setContentsMargins(20, 16, 20, 24);
    static_cast<QVBoxLayout*>(column->layout())->addStretch(1);
    return column;
}

// ---------------------------------------------------------------------------
// Layout E: an Orvane bot.

QWidget* BotWorkspace::buildBotPage()
{
    BotWorkspaceController* controller = _controller;
    const Json suite = controller->suite();
    const bool hasSuite = !suite.empty();
    const std::optional<Json> recordValue = controller->botRecord();
    const Json record = recordValue.value_or(Json::object());
    const Json remote = models::object(record, "remote");
    const Json command = models::object(remote, "command");
    const Json installation = models::object(record, "installation");
    const bool busy = controller->busy();
    const bool installing = botPageInstalling(installation);
    const bool commandPending =
        botPageText(command, "status") == u"requested" || botPageText(command, "status") == u"delivered";
    const Json draft = controller->configuration();
    // True when the chosen contract or timeframe differs from the saved configuration. With H1
    // saved and M15 chosen it is true, which disables Resume and Install and marks the form as
    // needing Apply. Before the first save it stays false, as there is nothing to compare with;
    // needsApply covers that case through the revision.
    const bool changed = controller->revision() >= 1
                         && (controller->symbol() != botPageText(draft, "symbol")
                             || controller->timeframe() != botPageText(draft, "timeframe"));
    const QString title = controller->title();

    QList<QWidget*> items;
    if (hasSuite) {
        items << suiteCard(changed);
    }
    if (controller->loading()) {
        items << botPageBar();
    }
    const std::vector<Json> accounts = models::objects(controller->bots(), "accounts");
    // Without accounts there is nothing to configure, so the method returns early. While data is
    // still loading only the bar is shown, so the request to add an account does not appear before
    // the list is known to be empty.
    if (accounts.empty()) {
        if (!controller->loading()) {
            QPushButton* open = botPageButton(QStringLiteral("Trading accounts"), ButtonKind::text,
                                              QStringLiteral("bot-page-trading-accounts"), true);
            connect(open, &QPushButton::clicked, this,
                    [this] { openRoute(QStringLiteral("Trading Accounts"), QStringLiteral("/app/accounts")); });
            items << new GlassCard(
                botPageColumn({botPageLabel(QStringLiteral("Add an approved trading account to use your bots."),
                                            TextRole::bodyMedium, QStringLiteral("bot-page-no-accounts")),
                               open},
                              8),
                GlassCardOptions{.key = QStringLiteral("bot-page-empty")});
        }
        QWidget* column = botPageColumn(items, 16);
        column->layout()->setContentsMargins(20, 16, 20, 24);
        static_cast<QVBoxLayout*>(column->layout())->addStretch(1);
        return column;
    }

    // A disabled remote counts as not paired even if its paired flag is still set. This one value
    // controls both the pause and resume row and the removal section.
    const bool paired = models::isTrue(remote, "paired") && !models::isTrue(remote, "disabled");
    if (!_embedded) {
        QList<std::pair<QString, QString>> rows;
        // Unlike the engine page, this list is not filtered by approval status, so every account
        // in the data can be selected.
        for (const Json& account : accounts) {
            rows.append({botPageText(account, "broker") + QStringLiteral(" · #") + botPageText(account, "login"),
                         botPageText(account, "id")});
        }
        auto* picker = static_cast<QComboBox*>(kept(QStringLiteral("account:") + controller->accountId(), [&] {
            QComboBox* made = botPagePicker(rows, controller->accountId(), QStringLiteral("bot-page-account"),
                                            QStringLiteral("Trading account"));
            made->setAccessibleName(QStringLiteral("Trading account"));
            connect(made, &QComboBox::activated, this, [controller, made](int index) {
                const QString id = made->itemData(index).toString();
                if (!id.isEmpty()) {
                    controller->_selectAccount(id);
                }
            });
            return made;
        }));
        picker->setEnabled(!busy);
        items << botPageColumn({botPageLabel(QStringLiteral("Trading account"), TextRole::labelLarge), picker}, 6);
        if (!hasSuite) {
            // The pill is kept for one account and one record, and a redraw with the same ids
            // returns it with the options it was built with. The id part is empty while there is
            // no record, so the key changes from "pill:A1:" to "pill:A1:r7" when one arrives, and
            // a new pill is made with that record.
            const QString recordKey = QStringLiteral("pill:") + controller->accountId() + u':'
                                      + botPageText(record, "id");
            QWidget* pill = kept(recordKey, [&] {
                BotPowerPill::Options options;
                options.open = [] {};
                options.botRecord = record;
                options.lifecycle = _lifecycle;
                auto* made = new BotPowerPill(*_store, options);
                made->setObjectName(QStringLiteral("bot-page-power"));
                return made;
            });
            items << pill;
            if (paired) {
                const bool allowed = !busy && !commandPending && !installing && !preview();
                QPushButton* pause = botPageButton(QStringLiteral("Pause new entries"), ButtonKind::outlined,
                                                   QStringLiteral("bot-page-pause"), allowed);
                connect(pause, &QPushButton::clicked, this, [controller] {
                    auto sending = controller->_send(QStringLiteral("pause"));
                    Q_UNUSED(sending);
                });
                // Resume asks for more than Pause: the bot must be connected and the contract and
                // timeframe must match the saved ones. Otherwise trading could restart on values
                // that differ from those on screen. Pause has neither condition, so it stays
                // available with unsaved changes or a lost connection.
                QPushButton* resume =
                    botPageButton(QStringLiteral("Resume"), ButtonKind::outlined, QStringLiteral("bot-page-resume"),
                                  allowed && models::isTrue(remote, "connected") && !changed);
                connect(resume, &QPushButton::clicked, this, [controller] {
                    auto sending = controller->_send(QStringLiteral("resume"));
                    Q_UNUSED(sending);
                });
                auto* row = new QWidget;
                auto* rowLayout = new QHBoxLayout(row);
                rowLayout->setContentsMargins(0, 0, 0, 0);
                rowLayout->addWidget(pause);
                rowLayout->addWidget(resume);
                rowLayout->addStretch(1);
                items << row;
            }
        }
        items << botPageLabel(models::isTrue(suite, "stopAllReady")
                                  ? QStringLiteral("Pause keeps basket protection. Stop asks you to review closing all "
                                                   "account positions and cancelling pending orders before ending "
                                                   "automatic management.")
                                  : QStringLiteral("Pause keeps basket protection and cancels this Bot’s grid limits. "
                                                   "Stop ends automatic management. Broker positions stay unchanged."),
                              TextRole::bodySmall, QStringLiteral("bot-page-pause-note"));
    }

    // Side column.
    const platform::Clock& clock = _store->clock();
    // The suite's view of this module comes first, then the bot's own record, then a fixed text
    // for a bot that was never set up. The exact words matter: "Removed" is compared just below
    // and "Running" decides the green colour, so a change of wording in the status functions must
    // be matched here.
    const QString status = hasSuite        ? ws::suiteModuleStatus(suite, _botId, clock)
                           : !recordValue ? QStringLiteral("Ready to configure")
                                          : ws::botDisplayStatus(record, clock);
    const QString detail = hasSuite                    ? ws::suiteDisplay(suite, clock).connectorLabel
                           : status == u"Removed"      ? QStringLiteral("Settings saved")
                           : models::isTrue(remote, "connected") ? QStringLiteral("Bot online")
                                                                 : QStringLiteral("Awaiting Bot");
    QList<QWidget*> side;
    auto* header = new QWidget;
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->addWidget(new IconChip(icons::bot, 20, 10, 10, accent::blue, 0.12));
    QLabel* statusLine = botPageLabel(status + QStringLiteral(" · ") + detail, TextRole::bodySmall,
                                      QStringLiteral("bot-page-status"));
    setTextColour(statusLine, status == u"Running" ? velkTone(this, accent::green) : themeOf(this).muted());
    headerRow->addWidget(
        botPageColumn({botPageLabel(title + QStringLiteral(" Settings"), TextRole::titleMedium), statusLine}, 2), 1);
    side << header;
    // The button appears only when the owner of the page supplied a callback. Pages opened through
    // nativeBotPage pass an empty one and so do not show it.
    if (_onOpenCatalog) {
        QPushButton* change =
            botPageButton(QStringLiteral("Change Bot"), ButtonKind::text, QStringLiteral("bot-page-change-bot"), true);
        connect(change, &QPushButton::clicked, this, [this] {
            if (_onOpenCatalog) {
                _onOpenCatalog();
            }
        });
        side << change;
    }
    if (!hasSuite) {
        QList<QWidget*> confirmation;
        confirmation << botPageLabel(QStringLiteral("MT5 confirmation"), TextRole::titleSmall);
        confirmation << botPageLabel(ws::botSettingsConfirmation(remote, controller->revision()), TextRole::bodySmall,
                                     QStringLiteral("bot-page-confirmation"));
        confirmation << botPageLabel(models::isTrue(remote, "connected")
                                         ? QStringLiteral("Connector: Online")
                                         : QStringLiteral("Connector: Awaiting connection"),
                                     TextRole::bodySmall, QStringLiteral("bot-page-connector"));
        // The time of the last check is optional; without a number the line is left out, so no
        // made-up date is shown.
        if (const std::optional<double> lastSeen = models::number(remote, "lastSeen")) {
            confirmation << botPageLabel(QStringLiteral("Last connector check: ") + connectorCheckText(*lastSeen),
                                         TextRole::bodySmall, QStringLiteral("bot-page-last-check"));
        }
        confirmation << botPageLabel(models::isTrue(models::field(record, "manualEngine"), "ready")
                                         ? QStringLiteral("Manual engine: Capability confirmed")
                                         : QStringLiteral("Manual engine: Not confirmed"),
                                     TextRole::bodySmall, QStringLiteral("bot-page-manual-engine"));
        side << botPageColumn(confirmation, 4);
    }
    if (busy || commandPending || installing) {
        side << botPageBar(QStringLiteral("bot-page-waiting"));
        // The order of the tests decides which of several simultaneous states is named. A running
        // request comes first. After that an installation takes precedence over a pending command:
        // with a command "delivered" and the phase "queued", the text reads "Installation queued ·
        // waiting for native confirmation".
        side << botPageLabel(busy            ? QStringLiteral("Sending your request…")
                             : !installing   ? QStringLiteral("Waiting for Bot confirmation.")
                                             : QStringLiteral("Installation ") + botPageText(installation, "phase")
                                                 + QStringLiteral(" · waiting for native confirmation"),
                             TextRole::bodySmall, QStringLiteral("bot-page-waiting-text"));
    }
    // Both the status and a reason are needed. A rejection without a reason adds no line, which
    // avoids an empty red label.
    if (botPageText(command, "status") == u"rejected" && !botPageText(command, "reason").isEmpty()) {
        side << botPageToned(botPageText(command, "reason"), velkTone(this, accent::red),
                             QStringLiteral("bot-page-rejected"));
    }
    // Shown for an existing record until its installation is ready. A record with no installation
    // data has an empty phase, which is not "ready", so the setup steps appear for it as well.
    if (!hasSuite && recordValue && (installing || botPageText(installation, "phase") != u"ready")) {
        const Json progress = ws::botSetupProgress(record);
        auto* progressCard = new BotSetupProgressCard(progress);
        progressCard->setObjectName(QStringLiteral("bot-page-progress-card"));
        side << progressCard;
        if (models::isTrue(progress, "canInstall")) {
            QPushButton* install =
                botPageButton(QStringLiteral("Install bot paused"), ButtonKind::filled, QStringLiteral("bot-page-install"),
                              !busy && !installing && !preview() && !changed);
            connect(install, &QPushButton::clicked, this, [controller] {
                auto sending = controller->_send(QStringLiteral("install"));
                Q_UNUSED(sending);
            });
            side << install;
        }
    }
    if (const std::optional<QString> message = controller->displayedMessage()) {
        side << botPageLive(*message, QStringLiteral("bot-page-message"));
    }

    // Main column.
    QList<QWidget*> main;
    bool listed = false;
    for (const Json& contract : controller->contracts()) {
        listed = listed || botPageText(contract, "name") == controller->symbol();
    }
    InlineBotSettings::Parameters parameters;
    parameters.botId = _botId;
    parameters.settingsSchema = controller->settingsSchema();
    parameters.savedValues = controller->settingsValues();
    const Json defaults = models::field(controller->companyDefaults(), "settings");
    // Company defaults are used whole when they are an object; they are not merged with the
    // store's configuration. Otherwise the defaults come from that configuration, under "semi" for
    // the semi-automatic bot and "orvane" for all others.
    parameters.defaultValues =
        defaults.is_object() ? defaults
                             : models::object(_store->config(),
                                              _botId == u"orvane-semi-auto" ? std::string_view("semi")
                                                                            : std::string_view("orvane"));
    parameters.savedRevision = controller->revision();
    parameters.selectedSymbol = controller->symbol();
    parameters.selectedTimeframe = controller->timeframe();
    parameters.store = _store;
    // The contract and timeframe section is built again for each redraw and handed to the form as
    // its header. The pickers inside it are kept widgets, so their instances move into the new
    // header as long as their keys do not change.
    parameters.header = buildContractSection(false);
    parameters.applying = busy;
    // The form can be used only with a loaded contract list that contains the chosen symbol. This
    // stops settings from being applied to a contract the account does not offer.
    parameters.enabled = !preview() && controller->contractsReady() && listed;
    // Apply is needed after a changed contract or timeframe, and also before the first save, when
    // the revision is below 1 and `changed` cannot be true.
    parameters.needsApply = changed || controller->revision() < 1;
    parameters.disasterStopReady = models::isTrue(suite, "disasterStopReady");
    // The task is returned to the form and not dropped as in the button handlers, so the form can
    // follow the result of its own request. The revision comes from the form, not from the
    // controller's value at the time of the call.
    parameters.onApply = [controller](Json settings, qint64 revision) {
        return controller->_apply(std::move(settings), revision);
    };
    parameters.onPresetTimeframe = [controller](const QString& timeframe) { controller->chooseTimeframe(timeframe); };
    // The owner, account and record id identify the form. While they stay the same, a redraw
    // reuses the instance and what it holds; a change in one of them starts a new form, so values
    // from one account do not carry over to another.
    const QString formKey = QStringLiteral("form:") + _store->owner() + u':' + controller->accountId() + u':'
                            + botPageText(record, "id");
    const bool fresh = !_kept.value(formKey);
    auto* form = static_cast<InlineBotSettings*>(kept(formKey, [&] {
        auto* made = new InlineBotSettings(parameters);
        made->setObjectName(QStringLiteral("bot-page-settings"));
        return made;
    }));
    // An existing form receives the new revision, header and flags here. A new one has already
    // taken them in its constructor.
    if (!fresh) {
        form->setParameters(parameters);
    }
    main << form;
    if (!hasSuite && paired) {
        QPushButton* remove = botPageButton(QStringLiteral("Remove hosted bot"), ButtonKind::text,
                                            QStringLiteral("bot-page-remove"), !busy && !preview());
        connect(remove, &QPushButton::clicked, this, [controller] {
            auto sending = controller->_send(QStringLiteral("revoke"));
            Q_UNUSED(sending);
        });
        // The tile has a fixed key, so one instance is reused between redraws and a status update
        // does not replace the tile the user is working with. Its children are created empty here
        // and supplied below.
        QWidget* tile = kept(QStringLiteral("desktop-bot-maintenance"), [&] {
            VelkExpansionTileOptions options;
            options.key = QStringLiteral("desktop-bot-maintenance");
            auto* made = new VelkExpansionTile(botPageLabel(QStringLiteral("Advanced maintenance"), TextRole::titleSmall),
                                               {}, options);
            made->setObjectName(options.key);
            return made;
        });
        // The contents are replaced on each redraw because the remove button is new each time,
        // with its current enabled state and a fresh connection to the controller.
        static_cast<VelkExpansionTile*>(tile)->setChildren(
            {botPageLabel(QStringLiteral("Removal affects this account’s hosted Bot and control access. Review the "
                                         "separate confirmation before continuing."),
                          TextRole::bodySmall),
             remove});
        main << tile;
    }
    // The text follows the suite's stopAllReady flag, the same flag as the note about pausing
    // above, so the two descriptions of Stop agree. Without a suite the flag is absent and the
    // second text applies.
    main << botPageLabel(models::isTrue(suite, "stopAllReady")
                             ? QStringLiteral("Stop opens a review to close all account positions and cancel pending "
                                              "orders. Velk shows Stopped after broker results confirm the account is "
                                              "empty.")
                             : QStringLiteral("Stop pauses entries and automatic management. Broker positions and orders "
                                              "stay unchanged."),
                         TextRole::bodySmall, QStringLiteral("bot-page-stop-note"));

    items << new GlassCard(new DesktopSettingsSections(main, side), GlassCardOptions{.key = QStringLiteral("bot-page-card")});
    QWidget* column = botPageColumn(items, 16);
    column->layout()->setContentsMargins(20, 16, 20, 24);
    static_cast<QVBoxLayout*>(column->layout())->addStretch(1);
    return column;
}

// ---------------------------------------------------------------------------
// Opening a bot's page

QWidget* nativeBotPage(ws::VelkStore& store, const QString& botId, QWidget* parent)
{
    return new BotWorkspace(store, botId, false, true, {}, nullptr, parent);
}

// Opens a bot's page in one of two ways. Inside a workspace it goes through the /app/bots route,
// so navigation stays with the shell. Elsewhere it pushes a page on the nearest Navigator, and
// with none available it ends without doing anything. The bot id is taken by value because a
// reference could dangle once the coroutine is suspended.
QCoro::Task<void> openNativeBot(QWidget* context, ws::VelkStore& store, QString botId)
{
    if (WorkspaceNavigation::maybeOf(context)) {
        auto opening = openWorkspace(context, store, botTitle(botId), QStringLiteral("/app/bots?bot=") + botId);
        co_await std::move(opening);
        co_return;
    }
    Navigator* navigator = Navigator::of(context);
    if (!navigator) {
        co_return;
    }
    QPointer<ws::VelkStore> storeRef(&store);
    // The page builder can run after this call has moved on, so it holds a guarded store pointer
    // and its own copy of the id. It has to return a widget in any case, hence the blank one when
    // the store is gone.
    Route* route = navigator->push(workspacePageRoute(context, [storeRef, botId](QWidget* parent) -> QWidget* {
        return storeRef ? nativeBotPage(*storeRef, botId, parent) : new QWidget(parent);
    }));
    auto closed = routeResult(route);
    // The coroutine stays suspended until the route delivers its result, so a caller that awaits
    // openNativeBot continues only then. Callers that drop the task just open the page.
    co_await std::move(closed);
}

} // namespace velk::ui

#include "moc_bot_workspace.cpp"
