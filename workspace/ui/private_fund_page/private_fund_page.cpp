/*
 * Shows the member's private fund as one scrolling page and carries out what they do there. The
 * page state holds the view, the step, the errors and the busy flag; its changed signal leads to
 * rebuild(), which replaces the whole widget tree. build() handles a fund that is not offered or
 * not read yet, screen() chooses a sheet by step or else a screen by the view's state, and frame()
 * adds header and messages. Input that must outlive a rebuild is kept in the page's own members.
 * Requests run as coroutines through the state's act().
 */
#include "workspace/ui/private_fund_page/private_fund_page.h"

#include "workspace/core/chat/chat_controller.h"
#include "workspace/core/private_fund/fund_rules.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/chat/chat_scope.h"
#include "workspace/ui/components/overlays/action_dialog.h"
#include "workspace/ui/components/overlays/snack_bar.h"
#include "workspace/ui/member/confirm_action.h"
#include "workspace/ui/private_fund_page/fund_dashboard.h"
#include "workspace/ui/private_fund_page/fund_ended.h"
#include "workspace/ui/private_fund_page/fund_page_kit.h"
#include "workspace/ui/private_fund_page/fund_device_saver.h"
#include "workspace/ui/private_fund_page/fund_terms.h"
#include "workspace/ui/private_fund_widgets/fund_format.h"
#include "workspace/ui/shell/workspace_navigation.h"
#include "workspace/ui/view/navigator.h"
#include "workspace/ui/private_fund_widgets/fund_kit.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace velk::ui {

namespace {

// This is a marker as well as a text: frame() compares a screen's title with it and leaves the
// title out when they are equal and there is no back button.
const QString fundTitle = QStringLiteral("Private fund");

// The button shows an icon alone, so the tooltip text also serves as its accessible name.
QToolButton* fundIconButton(const QString& key, const QString& tooltip, char32_t icon, const QColor& colour)
{
    auto* button = new QToolButton;
    button->setObjectName(key);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setIcon(glyphIcon(icon, colour));
    button->setIconSize(QSize(18, 18));
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

// The order of the members matters here: _ownSaver is made from the files of _state, and _saver
// may point into _ownSaver. A saver passed in stays the caller's property, and no own one is made
// then.
PrivateFundPage::PrivateFundPage(workspace::VelkStore& store, chat::ChatController* chat, FundNavigation navigation,
                                 PresetFileDialogs* files, FundPictureSaver* saver, QWidget* parent)
    : ThemedWidget(parent), _state(store, files), _chat(chat),
      _ownSaver(saver ? nullptr : std::make_unique<DeviceSaver>(_state.files())), _saver(saver ? saver : _ownSaver.get()),
      _scroll(new QScrollArea(this))
{
    setObjectName(QStringLiteral("private-fund-page"));
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_scroll);
    // Only the phone layout draws the shell's navigation bar.
    Q_UNUSED(navigation);
    // Each change of the state redraws everything, so methods that change it through the state
    // need no redraw of their own.
    connect(&_state, &FundPageState::changed, this, &PrivateFundPage::rebuild);
    if (_chat)
        connect(_chat, &chat::ChatController::changed, this, &PrivateFundPage::rebuild);
    rebuild();
}

PrivateFundPage::~PrivateFundPage() = default;

// Colours and fonts are set while the screens are built, so a new theme needs new screens.
void PrivateFundPage::applyTheme()
{
    rebuild();
}

bool PrivateFundPage::event(QEvent* event)
{
    // Moved under another node: the chat scope above may be another one.
    if (event->type() == QEvent::ParentChange && !_chat) {
        // The old controller is remembered so that a move within the same chat scope costs no
        // rebuild. It is held weakly, since it may be deleted.
        const QPointer<chat::ChatController> before = _scopeChat;
        takeScopeChat();
        if (_scopeChat != before)
            rebuild();
    }
    return ThemedWidget::event(event);
}

// Follows the controller of the chat scope above the page. The stored connection is cut before a
// new one is made, so a page that moves between scopes listens to one controller at a time; with
// none found it is only cut.
void PrivateFundPage::takeScopeChat()
{
    chat::ChatController* found = ChatScope::read(this);
    if (found == _scopeChat)
        return;
    disconnect(_scopeChatChanged);
    _scopeChat = found;
    if (found)
        _scopeChatChanged = connect(found, &chat::ChatController::changed, this, &PrivateFundPage::rebuild);
}

// A controller given to the constructor wins over the one from the scope. The result can be null.
chat::ChatController* PrivateFundPage::chat() const
{
    return _chat ? _chat.data() : _scopeChat.data();
}

// True only with a view that names a founder and a controller that is neither disposed nor
// switched off. openChat() relies on this before it reads the founder.
bool PrivateFundPage::canChat() const
{
    const chat::ChatController* controller = chat();
    return _state.view() && _state.view()->founder && controller && !controller->disposed() && controller->enabled();
}

// Returns null when chatting is not possible, so callers must test the result before they add it
// to a list or a layout.
FundButton* PrivateFundPage::chatButton(bool primary)
{
    if (!canChat())
        return nullptr;
    FundButtonOptions options;
    options.kind = primary ? FundButtonKind::primary : FundButtonKind::ghost;
    options.icon = icons::messageCircle;
    auto* button = new FundButton(chatLabel, [this] { openChat(); }, options);
    button->setObjectName(QStringLiteral("fund-open-chat"));
    return button;
}

void PrivateFundPage::openChat()
{
    // The controller may have been switched off between drawing the button and the tap, so the
    // test is made again here.
    if (!canChat())
        return;
    (void)openChatWithMember(this, chat(), *_state.view()->founder);
}

// The deposit is taken by value, because the picture view can stay open while a new read replaces
// the page's view.
QCoro::Task<void> PrivateFundPage::openDeposit(workspace::FundDeposit deposit)
{
    FundPictureViewOptions options;
    options.title = QStringLiteral("Your transfer · ") + workspace::fundMomentDay(deposit.createdAt);
    options.saveLabel = QStringLiteral("Save or open");
    options.fileName = QStringLiteral("quenzar-fund-transfer");
    // Any status other than "confirmed" and "rejected", an unknown one included, reads as still
    // waiting.
    const QString status = deposit.status == u"confirmed"  ? QStringLiteral("Received by Quenzar")
                           : deposit.status == u"rejected" ? QStringLiteral("Not confirmed")
                                                           : QStringLiteral("Waiting for Quenzar to confirm");
    options.rows = {{QStringLiteral("You reported"), fundMoney(deposit.amountCents)},
                    {QStringLiteral("Sent"), workspace::fundMoment(deposit.createdAt)},
                    {QStringLiteral("Status"), status}};
    QCoro::Task<void> shown = showFundPicture(this, _state.picture(deposit.picture), *_saver, std::move(options));
    co_await std::move(shown);
}

QCoro::Task<void> PrivateFundPage::openPayout(workspace::FundPayout payout)
{
    // There is nothing to open without a picture, so the tap ends without a message.
    if (!payout.picture || payout.picture->isEmpty())
        co_return;
    FundPictureViewOptions options;
    // A kind that is neither "withdrawal" nor "return" gets the general title. A report date, if
    // there is one, is added after a dot.
    options.title = payout.kind == u"withdrawal" ? QStringLiteral("Money you took out")
                    : payout.kind == u"return"   ? QStringLiteral("Returned to you")
                                                 : QStringLiteral("Payout");
    if (payout.reportDate)
        options.title += QStringLiteral(" · ") + workspace::fundDay(payout.reportDate);
    options.saveLabel = QStringLiteral("Save or open");
    options.fileName = QStringLiteral("quenzar-fund-payout");
    options.rows = {{QStringLiteral("Paid to you"), fundMoney(payout.amountCents)},
                    {QStringLiteral("Sent by Quenzar"), workspace::fundMoment(payout.paidAt)}};
    // The bank name comes from the contract as it stands now, not from the payout itself, and the
    // row is left out when the name is empty.
    const std::optional<workspace::FundView>& view = _state.view();
    if (view && view->contract && view->contract->bank && !view->contract->bank->name.isEmpty())
        options.rows << std::pair{QStringLiteral("To your bank QR"), view->contract->bank->name};
    QCoro::Task<void> shown = showFundPicture(this, _state.picture(*payout.picture), *_saver, std::move(options));
    co_await std::move(shown);
}

// Like the payment QR, this picture is marked as a code; the views of transfers and payouts leave
// that option at its default.
QCoro::Task<void> PrivateFundPage::openBankQr(workspace::FundBank bank)
{
    FundPictureViewOptions options;
    options.title = QStringLiteral("Your bank QR");
    options.saveLabel = QStringLiteral("Save or open");
    options.fileName = QStringLiteral("my-bank-qr");
    options.code = true;
    options.rows = {{QStringLiteral("Name on the QR"), bank.name}, {QStringLiteral("Used for"), QStringLiteral("Every payout")}};
    QCoro::Task<void> shown = showFundPicture(this, _state.picture(bank.picture), *_saver, std::move(options));
    co_await std::move(shown);
}

QCoro::Task<void> PrivateFundPage::readTerms()
{
    // Everything taken from this reference is read before the wait at the end. A read that
    // finishes while the dialog is open can change the view, so it must not be used after that.
    const std::optional<workspace::FundView>& view = _state.view();
    if (!view || !view->terms)
        co_return;
    const VelkTheme& theme = themeOf(this);
    auto* dialog = new ActionDialog(this, QStringLiteral("Terms you agreed to"), 520);
    dialog->setObjectName(QStringLiteral("fund-agreed-terms"));
    dialog->body()->addWidget(new FundTermsText(*view->terms));
    dialog->body()->addSpacing(12);
    QString version = QStringLiteral("Version ") + QString::number(view->terms->version) + QStringLiteral(" of the terms.");
    // The date of agreement needs a contract that records it; otherwise the line gives the version
    // alone.
    if (view->contract && view->contract->termsAgreedAt)
        version += QStringLiteral(" You agreed on ") + workspace::fundMoment(view->contract->termsAgreedAt) + u'.';
    QLabel* line = plainLabel(version);
    line->setObjectName(QStringLiteral("fund-agreed-version"));
    line->setWordWrap(true);
    line->setFont(fundFont(theme, 12.5, 400));
    setTextColour(line, fundMuted(theme));
    dialog->body()->addWidget(line);
    dialog->addAction(QStringLiteral("Close"), QStringLiteral("fund-agreed-close"), 1, true);
    QCoro::Task<int> shown = awaitActionDialog(dialog);
    co_await std::move(shown);
}

// Asks first, then sends the request. The withdrawal is a copy, so its id is still there if the
// view changes while the question is open.
QCoro::Task<void> PrivateFundPage::cancelTakeOut(workspace::FundWithdrawal withdrawal)
{
    const QPointer<PrivateFundPage> self(this);
    QCoro::Task<bool> asking = _confirm(QStringLiteral("Cancel this request?"),
                                        QStringLiteral("The money stays invested. You can ask again any time."),
                                        QStringLiteral("Cancel request"));
    const bool yes = co_await std::move(asking);
    // The page may be closed while the question is open, and _state belongs to it, so self is
    // tested before the request is made.
    if (!self || !yes)
        co_return;
    try {
        QCoro::Task<std::optional<Json>> acting = _state.act(workspace::fundTakeOutCancelBody(withdrawal.id));
        co_await std::move(acting);
    } catch (...) {
        // A refusal shows as the page's problem; nothing leaves the button's slot.
    }
}

// The request starts at once and the page is not used after the wait, so this method does without
// the weak pointer that cancelTakeOut needs.
QCoro::Task<void> PrivateFundPage::takeOut(bool everything, qint64 amountCents)
{
    try {
        QCoro::Task<std::optional<Json>> acting = _state.act(workspace::fundTakeOutBody(everything, amountCents),
                                                             FundStep::main);
        co_await std::move(acting);
    } catch (...) {
        // A refusal shows as the page's problem over the same sheet.
    }
}

void PrivateFundPage::openApply()
{
    // The form starts empty each time it is opened.
    _applyTexts = {};
    // The step changes last, because the form of the new step is built from the texts that were
    // just emptied.
    _state.go(FundStep::apply);
}

// The view must have a contract, which is read here without a test. Both buttons are returned in
// every case; what varies is their hints and whether they have an action.
QList<FundButton*> PrivateFundPage::moneyButtons(const workspace::FundView& view)
{
    const workspace::FundContract& contract = *view.contract;
    const bool busy = _state.busy();
    FundButtonOptions add;
    add.icon = icons::plus;
    add.small = true;
    // One deposit at a time: while one waits, the button explains why and gets no action below.
    if (view.deposit)
        add.hint = QStringLiteral("one waits for Quenzar");
    FundAction adding;
    if (!busy && !view.deposit)
        adding = [this] {
            // The amount is set to 0 before the step changes, because screen() takes any amount
            // from 1 cent up as one to fill in again.
            _state.setAddCents(0);
            _state.go(FundStep::addMoney);
        };
    auto* addButton = new FundButton(QStringLiteral("Add money"), adding, add);
    addButton->setObjectName(QStringLiteral("fund-add-money"));

    FundButtonOptions take;
    take.kind = FundButtonKind::ghost;
    take.small = true;
    take.icon = contract.canTakeOut ? icons::arrowUpRight : icons::lock;
    take.locked = !contract.canTakeOut;
    // The lock comes before an open withdrawal, so a locked contract shows its date even when a
    // request exists. A missing date is passed on as an empty text.
    if (!contract.canTakeOut)
        take.hint = QStringLiteral("from ") + workspace::fundLongDay(contract.lockUntil.value_or(QString()));
    else if (view.withdrawal)
        take.hint = QStringLiteral("already asked");
    FundAction taking;
    // A locked button keeps its action, so it is drawn at full strength and
    // still does nothing.
    if (!busy && !(contract.canTakeOut && view.withdrawal))
        taking = [this] { _state.go(FundStep::takeOut); };
    auto* takeButton = new FundButton(QStringLiteral("Take money out"), taking, take);
    takeButton->setObjectName(QStringLiteral("fund-take-out"));
    return {addButton, takeButton};
}

void PrivateFundPage::rebuild()
{
    // A page with its own controller never looks at the scope. Without one, each rebuild looks
    // again, as the scope may offer another by now.
    if (!_chat)
        takeScopeChat();
    // The screens are built from the state alone; the old one goes.
    QWidget* content = build();
    // The old screen is taken out before the new one is set, since setWidget() would delete it at
    // once. A rebuild is often started by a button inside that screen, whose click is still being
    // handled, so deletion has to wait for the event loop.
    if (QWidget* old = _scroll->takeWidget())
        old->deleteLater();
    _scroll->setWidget(content);
}

// Chooses what can be shown before any state of the fund matters. The order counts: an unoffered
// fund hides everything else, and screen() is reached only with a view.
QWidget* PrivateFundPage::build()
{
    if (!_state.offered())
        return frame({{_calm(QStringLiteral("The private fund is not open yet."))}, fundTitle});
    if (!_state.view()) {
        // No view and no error means that the first read is not done yet. The range from 0 to 0
        // makes Qt draw a bar that moves without showing a share.
        if (!_state.loadError()) {
            auto* spinner = new QProgressBar;
            spinner->setObjectName(QStringLiteral("fund-loading"));
            spinner->setRange(0, 0);
            spinner->setTextVisible(false);
            spinner->setFixedSize(120, 4);
            auto* holder = new QWidget;
            auto* row = new QHBoxLayout(holder);
            row->setContentsMargins(0, 60, 0, 60);
            row->addWidget(spinner, 0, Qt::AlignCenter);
            return frame({{holder}, fundTitle});
        }
        FundButtonOptions options;
        options.kind = FundButtonKind::ghost;
        options.icon = icons::refreshCw;
        // Only a failed first read shows this button; once there is a view, the refresh icon in
        // the header reads again.
        auto* retry = new FundButton(QStringLiteral("Try again"), [this] { _state.load(); }, options);
        retry->setObjectName(QStringLiteral("fund-retry"));
        auto* holder = new QWidget;
        auto* row = new QHBoxLayout(holder);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(retry, 0, Qt::AlignCenter);
        return frame({{_calm(*_state.loadError()), holder}, fundTitle});
    }
    QList<QWidget*> leading;
    // A failed read over an older view keeps that view on the screen and puts the error above it.
    if (_state.loadError()) {
        auto* unread = new FundAlert(QString(), *_state.loadError());
        unread->setObjectName(QStringLiteral("fund-unread"));
        leading.push_back(unread);
    }
    return screen(leading);
}

// Needs a view, which build() has checked. It first clears the input of sheets that are no longer
// open, then draws the open step, and for the main step the screen of the view's state.
QWidget* PrivateFundPage::screen(const QList<QWidget*>& leading)
{
    // The screens of the states and steps come with their own pieces of
    // work; until then each shows its frame and title.
    const auto toMain = [this] { _state.go(FundStep::main); };
    const workspace::FundView& view = *_state.view();
    // The tick outlasts rebuilds while the terms are on show, but is dropped with any other state,
    // so later terms start without it.
    if (view.state != u"terms")
        _termsTicked = false;
    // Clearing also resets started, so the sheet fills itself in afresh the next time it is
    // opened.
    if (_state.step() != FundStep::bank)
        _bank = {};
    if (_state.step() != FundStep::addMoney)
        _add = {};
    // The bank QR sheet opened from the take-out sheet returns to it.
    if (_state.step() != FundStep::takeOut && _state.step() != FundStep::bank)
        _take = {};
    // The lists' choices last while the running or ended programme shows,
    // also across its sheets.
    if (view.state != u"active" && view.state != u"ended") {
        // Outside the two states the month choice and the opened payout list go back to their
        // defaults.
        _nightsMonth.reset();
        _payoutsExpanded = false;
    }
    // An open step wins over the state of the view. Every step but main returns from inside the
    // switch.
    switch (_state.step()) {
    case FundStep::apply:
        return _apply(view, leading);
    case FundStep::addMoney: {
        if (!view.contract)
            return frame({leading, QStringLiteral("Add money"), toMain});
        // Runs once for each opening. Without the flag, a rebuild during typing would overwrite
        // the member's input.
        if (!_add.started) {
            // Empty from the dashboard; the chosen amount coming back from the payment.
            _add.started = true;
            _add.amount = _state.addCents() >= 1 ? fundTyped(_state.addCents()) : QString();
            _add.understood = false;
        }
        auto* sheet = new FundAddMoney(*this, view, _add);
        return frame({leading + QList<QWidget*>{sheet}, QStringLiteral("Add money"), toMain, {sheet->bottom()}});
    }
    case FundStep::addPayment:
        return _addPayment(view, leading);
    case FundStep::takeOut: {
        if (!view.contract)
            return frame({leading, QStringLiteral("Take money out"), toMain});
        auto* sheet = new FundTakeOut(*this, view, _take);
        return frame({leading + QList<QWidget*>{sheet}, QStringLiteral("Take money out"), toMain, {sheet->bottom()}});
    }
    case FundStep::bank: {
        // Decides both the title and the name filled in first: a saved QR offers its present name,
        // a new one starts empty.
        const bool saved = view.contract && view.contract->bank;
        if (!_bank.started) {
            _bank.started = true;
            _bank.name = saved ? view.contract->bank->name : QString();
        }
        auto* sheet = new FundBankQr(*this, _bank);
        // The way back depends on where the sheet was opened from, so it asks the state for the
        // step to return to; saveBank passes the same step with its request.
        return frame({leading + QList<QWidget*>{sheet},
                      saved ? QStringLiteral("Your bank QR") : QStringLiteral("Add your bank QR"),
                      [this] { _state.go(_state.after()); }, {sheet->bottom()}});
    }
    case FundStep::main:
        break;
    }
    if (view.state == u"off")
        return frame({{_calm(QStringLiteral("The private fund is not open yet."))}, fundTitle});
    if (view.state == u"locked")
        return _locked(view, leading);
    if (view.state == u"applied")
        return _applied(view, leading);
    if (view.state == u"terms")
        return _terms(view, leading);
    if (view.state == u"deposit")
        return _deposit(view, leading);
    // An active view without a contract has nothing to draw a dashboard from, so it falls through
    // to the bare frame at the end.
    if (view.state == u"active" && view.contract) {
        // The dashboard fills the wide slot, for which frame() draws no column or header. It
        // therefore receives the leading alerts itself, or they would not be seen.
        FundFrame dashboard{{}, fundTitle};
        dashboard.wide = new FundDashboard(*this, view, leading);
        return frame(dashboard);
    }
    if (view.state == u"ended" && view.contract)
        return frame({leading + fundEndedViews(*this, view), fundTitle, {}, {}, std::nullopt, true});
    // A state not known here gets the plain page with any alerts, and the refresh icon still
    // works.
    return frame({leading, fundTitle});
}

// The invitation to apply, for new members and for those who were declined. A declined application
// adds an alert with its date and changes the button's text; the rest is the same.
QWidget* PrivateFundPage::_locked(const workspace::FundView& view, const QList<QWidget*>& leading)
{
    const VelkTheme& theme = themeOf(this);
    QList<QWidget*> children = leading;
    const bool declined = view.application && view.application->status == u"declined";
    if (declined) {
        auto* alert = new FundAlert(QString(), QStringLiteral("Your application of ")
                                                   + workspace::fundMomentDay(view.application->createdAt, true)
                                                   + QStringLiteral(" was declined. You can apply again."));
        alert->setObjectName(QStringLiteral("fund-declined"));
        children << alert;
    }

    auto* invitation = new QWidget;
    auto* column = new QVBoxLayout(invitation);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* eyebrowRow = new QHBoxLayout;
    eyebrowRow->setSpacing(10);
    eyebrowRow->addWidget(new FundEyebrow(fundTitle, 11));
    eyebrowRow->addWidget(new FundPill(QStringLiteral("By application"), FundTone::quiet));
    eyebrowRow->addStretch(1);
    column->addLayout(eyebrowRow);
    // The desktop card keeps the headline on one line.
    QLabel* headline = plainLabel(QStringLiteral("Your money, traded\nby Quenzar.").replace(u'\n', u' '));
    headline->setObjectName(QStringLiteral("fund-headline"));
    headline->setWordWrap(true);
    headline->setFont(fundFont(theme, 26, 800));
    setTextColour(headline, theme.scheme.onSurface);
    column->addWidget(headline);
    QLabel* line = plainLabel(QStringLiteral("For approved members. A report every night, profit paid to your bank."));
    line->setWordWrap(true);
    setTextColour(line, fundMuted(theme));
    column->addWidget(line);
    column->addWidget(new FundLine);
    auto* figures = new QHBoxLayout;
    figures->setSpacing(12);
    figures->addWidget(new FlatFigure(QStringLiteral("From"), fundRoundMoney(view.rules.minimumCents)), 1);
    figures->addWidget(new FlatFigure(QStringLiteral("Report"), QStringLiteral("Every night")), 1);
    // A lockMonths of 6 reads "6 months +".
    figures->addWidget(new FlatFigure(QStringLiteral("Stay"), QString::number(view.rules.lockMonths)
                                                                  + QStringLiteral(" months +")),
                       1);
    column->addLayout(figures);
    FundAction apply;
    // While a request runs the button has no action, so the form cannot be opened in the middle of
    // it.
    if (!_state.busy())
        apply = [this] { openApply(); };
    auto* applyButton = new FundButton(declined ? QStringLiteral("Apply again") : QStringLiteral("Apply"), apply);
    applyButton->setObjectName(QStringLiteral("fund-apply"));
    column->addWidget(applyButton, 0, Qt::AlignLeft);
    children << new FundCard(invitation, QMargins(22, 20, 22, 20));

    // The percentage is made from the rules the service sent, so the warning follows a changed
    // loss limit without a change here.
    auto* caution = new FundWarn(icons::triangleExclamationPoint,
                                 {{QStringLiteral("You can lose money. "), true},
                                  {QStringLiteral("If the loss is more than ") + workspace::fundShare(view.rules.lossLimitBps)
                                       + QStringLiteral(" of your invested amount, the contract ends and the remaining "
                                                        "balance is transferred back to you."),
                                   false}});
    caution->setObjectName(QStringLiteral("fund-loss-caution"));
    children << caution;

    auto* steps = new QWidget;
    auto* stepColumn = new QVBoxLayout(steps);
    stepColumn->setContentsMargins(0, 0, 0, 0);
    stepColumn->setSpacing(12);
    QLabel* how = plainLabel(QStringLiteral("How it works"));
    how->setFont(fundFont(theme, 15, 800));
    setTextColour(how, theme.scheme.onSurface);
    stepColumn->addWidget(how);
    const QStringList rows{QStringLiteral("Apply: phone, Telegram, amount"), QStringLiteral("Talk with the Founder in chat"),
                           QStringLiteral("Agree to the terms, then pay"),
                           QStringLiteral("Follow your dashboard every night")};
    // The list counts from 0 and the steps from 1, so the first row is shown as 1.
    for (qsizetype i = 0; i < rows.size(); ++i)
        stepColumn->addWidget(new FundNumbered(int(i) + 1, rows.at(i)));
    children << new FundCard(steps);
    return frame({children, fundTitle});
}

QWidget* PrivateFundPage::_applied(const workspace::FundView& view, const QList<QWidget*>& leading)
{
    const VelkTheme& theme = themeOf(this);
    QList<QWidget*> children = leading;

    auto* waiting = new QWidget;
    auto* column = new QVBoxLayout(waiting);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The circle takes the colours of a waiting pill, so the same state has the same colours
    // across the page.
    const auto [fill, ink] = FundPill::colors(theme.dark, FundTone::wait);
    auto* circle = new QLabel;
    circle->setFixedSize(58, 58);
    circle->setAlignment(Qt::AlignCenter);
    circle->setPixmap(glyphIcon(icons::hourglass, ink).pixmap(28, 28));
    // The radius of 29 is half of the 58 pixel side, which makes the square label round; both must
    // change together. The colour is written with its alpha, so a translucent fill stays
    // translucent.
    circle->setStyleSheet(QStringLiteral("background: %1; border-radius: 29px;").arg(fill.name(QColor::HexArgb)));
    column->addWidget(circle, 0, Qt::AlignHCenter);
    column->addSpacing(14);
    QLabel* title = plainLabel(QStringLiteral("Waiting for approval"));
    title->setAlignment(Qt::AlignHCenter);
    title->setFont(fundFont(theme, 20, 800));
    setTextColour(title, theme.scheme.onSurface);
    column->addWidget(title);
    column->addSpacing(8);
    // The sentence and the button below rest on the same test, so the text never points to a chat
    // that the screen does not offer.
    const bool chatting = canChat();
    QLabel* line = plainLabel(chatting ? QStringLiteral("Quenzar is reading your application. Questions and answers are "
                                                        "in the chat.")
                                       : QStringLiteral("Quenzar is reading your application."));
    line->setObjectName(QStringLiteral("fund-waiting-line"));
    line->setAlignment(Qt::AlignHCenter);
    line->setWordWrap(true);
    setTextColour(line, fundMuted(theme));
    column->addWidget(line);
    if (FundButton* open = chatButton(true)) {
        column->addSpacing(18);
        column->addWidget(open);
    }
    children << new FundCard(waiting, QMargins(22, 22, 22, 22));

    if (view.application) {
        // The withdraw lambda needs its own copy, as the view may be replaced before the click.
        const workspace::FundApplication application = *view.application;
        auto* content = new QWidget;
        auto* rows = new QVBoxLayout(content);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(8);
        rows->addWidget(new FundEyebrow(QStringLiteral("Your application"), 10));
        rows->addWidget(new FundRows({new FundKv(QStringLiteral("Amount"), fundMoney(application.amountCents)),
                                      new FundKv(QStringLiteral("Phone"), application.phone),
                                      new FundKv(QStringLiteral("Telegram"), application.telegram),
                                      new FundKv(QStringLiteral("Sent"), workspace::fundMoment(application.createdAt))}));
        auto* withdraw = new QPushButton(QStringLiteral("Withdraw my application"));
        withdraw->setObjectName(QStringLiteral("fund-withdraw-application"));
        withdraw->setFlat(true);
        withdraw->setCursor(Qt::PointingHandCursor);
        // This is a plain Qt button without the busy option of the fund's own buttons, so it is
        // switched off directly while a request runs.
        withdraw->setEnabled(!_state.busy());
        connect(withdraw, &QPushButton::clicked, this, [this, application] { (void)withdrawApplication(application); });
        rows->addWidget(withdraw, 0, Qt::AlignHCenter);
        children << new FundCard(content);
    }
    // The 2 marks the second step of the path, and true asks for the chat icon in the header.
    return frame({children, fundTitle, {}, {}, 2, true});
}

// The form receives the texts kept in the page, which openApply() empties, so a redraw in between
// does not have to start from an empty form.
QWidget* PrivateFundPage::_apply(const workspace::FundView& view, const QList<QWidget*>& leading)
{
    auto* form = new FundApply(*this, view.rules, _applyTexts);
    return frame({leading + QList<QWidget*>{form}, QStringLiteral("Apply"), [this] { _state.go(FundStep::main); },
                  {form->bottom()}, 1});
}

// Phone and Telegram are read from the form's kept texts when the call is made; only the amount is
// passed in by the form.
QCoro::Task<void> PrivateFundPage::sendApplication(qint64 amountCents)
{
    const QPointer<PrivateFundPage> self(this);
    std::optional<Json> reply;
    try {
        QCoro::Task<std::optional<Json>> acting = _state.act(
            workspace::fundApplyBody(_applyTexts.phone, _applyTexts.telegram, amountCents),
            FundStep::main);
        reply = co_await std::move(acting);
    } catch (...) {
        // A refusal shows as the page's problem; nothing leaves the button's slot.
    }
    // The reply is empty after a refusal and also when act() returns none, so the success message
    // appears for a real reply alone.
    if (!self || !reply)
        co_return;
    // Only a JSON true counts: {"chat": 1} is no chat.
    const auto chat = reply->is_object() ? reply->find("chat") : reply->end();
    // A reply that is no object and one without the key both leave the iterator at the end, so
    // this one comparison guards the reads after it.
    const bool inChat = chat != reply->end() && chat->is_boolean() && chat->get<bool>();
    VelkSnackBar::show(this, inChat ? QStringLiteral("Application sent. It is in your chat with the Founder.")
                                    : QStringLiteral("Application sent. Quenzar has it."));
}

// Shows the terms with their tick, or a notice when there is nothing to agree to.
QWidget* PrivateFundPage::_terms(const workspace::FundView& view, const QList<QWidget*>& leading)
{
    const QString title = QStringLiteral("Terms");
    // Published terms without a single paragraph count as missing, so nobody is asked to agree to
    // an empty text.
    if (!view.terms || view.terms->paragraphs().isEmpty()) {
        const VelkTheme& theme = themeOf(this);
        QLabel* missing = plainLabel(FundTermsSheet::missingSentence);
        missing->setObjectName(QStringLiteral("fund-terms-missing"));
        missing->setWordWrap(true);
        setTextColour(missing, fundMuted(theme));
        QList<QWidget*> children = leading;
        children << new FundCard(missing);
        if (FundButton* open = chatButton())
            children << open;
        return frame({children, title, {}, {}, 3});
    }
    // The tick is handed over by reference and lives in the page, because the sheet itself is
    // replaced at each rebuild.
    auto* sheet = new FundTermsSheet(*this, *view.terms, _termsTicked);
    return frame({leading + QList<QWidget*>{sheet}, title, {}, {sheet->bottom()}, 3});
}

QCoro::Task<void> PrivateFundPage::pickBankPicture()
{
    const QPointer<PrivateFundPage> self(this);
    // The bank sheet that asked: one left (or opened anew) meanwhile takes
    // no picture.
    const quint64 sheet = _state.sheet();
    std::optional<FundPicture> picture;
    try {
        QCoro::Task<std::optional<FundPicture>> picking = _state.pickPrepared(this);
        picture = co_await std::move(picking);
    } catch (...) {
        // The page reports failed picks itself.
    }
    // A cancelled or failed pick leaves the picture empty, so a picture chosen earlier stays in
    // place.
    if (!self || !picture || _state.sheet() != sheet)
        co_return;
    // The picture goes into the page's own bank input, from which the next sheet is built.
    _bank.picture = std::move(picture);
    // That input is not part of the page state, so no changed signal follows and the redraw must
    // be asked for here.
    rebuild();
}

// The name and picture are copies, so they outlast the sheet that passed them in. The step to go
// to is read before the wait, not after it.
QCoro::Task<void> PrivateFundPage::saveBank(QString name, QByteArray picture)
{
    try {
        QCoro::Task<std::optional<Json>> acting = _state.act(workspace::fundBankBody(name, picture), _state.after());
        co_await std::move(acting);
    } catch (...) {
        // A refusal shows as the page's problem over the same sheet.
    }
}

// Sends the version that the member had on the screen, which may be older than the newest one by
// the time they tap.
QCoro::Task<void> PrivateFundPage::agreeToTerms(qint64 version)
{
    try {
        QCoro::Task<std::optional<Json>> acting = _state.act(workspace::fundAgreeBody(version));
        co_await std::move(acting);
    } catch (...) {
        // A refusal shows as the page's problem; nothing leaves the button's slot.
    }
}

// Works like cancelTakeOut: the question comes first, and the request is sent only after a yes and
// with the page still alive.
QCoro::Task<void> PrivateFundPage::withdrawApplication(workspace::FundApplication application)
{
    const QPointer<PrivateFundPage> self(this);
    QCoro::Task<bool> asking = _confirm(QStringLiteral("Withdraw your application?"),
                                        QStringLiteral("Quenzar stops reading it. You can apply again later."),
                                        QStringLiteral("Withdraw"));
    const bool yes = co_await std::move(asking);
    if (!self || !yes)
        co_return;
    try {
        QCoro::Task<std::optional<Json>> acting = _state.act(workspace::fundWithdrawApplicationBody(application.id));
        co_await std::move(acting);
    } catch (...) {
        // The service's refusals show as the page's problem; any other failure
        // ends here, so nothing leaves the button's slot.
    }
}

// Builds the icons at the right of the header. Refresh is always there; the chat icon needs both a
// screen that asks for it and a chat that can be used.
QWidget* PrivateFundPage::flatActions(bool chat)
{
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    const VelkTheme& theme = themeOf(this);
    if (chat && canChat()) {
        QToolButton* open = fundIconButton(QStringLiteral("fund-chat"), chatLabel, icons::messageCircle,
                                           theme.scheme.onSurface);
        connect(open, &QToolButton::clicked, this, &PrivateFundPage::openChat);
        row->addWidget(open);
    }
    QToolButton* refresh = fundIconButton(QStringLiteral("fund-refresh"), QStringLiteral("Read the private fund again"),
                                          icons::refreshCw, theme.scheme.onSurface);
    // Reading again is blocked while a read or a request is already running.
    refresh->setEnabled(!_state.loading() && !_state.busy());
    connect(refresh, &QToolButton::clicked, this, [this] { _state.load(); });
    row->addWidget(refresh);
    return holder;
}

// Puts a screen's pieces into the page's common layout. There are two shapes: a wide piece over
// the full width, or a centred column with header, step line, problem, children and bottom.
QWidget* PrivateFundPage::frame(const FundFrame& frame)
{
    const VelkTheme& theme = themeOf(this);
    auto* page = new QWidget;
    page->setAutoFillBackground(true);
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, theme.scheme.surface);
    page->setPalette(palette);
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(18, 18, 18, 28);
    outer->setSpacing(0);

    // The 2 px slot of the progress line while a read runs over a view.
    auto* progress = new QProgressBar;
    progress->setObjectName(QStringLiteral("fund-progress"));
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedHeight(2);
    // The line needs a view beneath it; during the first read the spinner from build() is shown
    // instead.
    progress->setVisible(_state.loading() && _state.view());
    // The slot has a fixed height, so the content does not jump when the line comes and goes.
    auto* slot = new QWidget;
    slot->setFixedHeight(2);
    auto* slotColumn = new QVBoxLayout(slot);
    slotColumn->setContentsMargins(0, 0, 0, 0);
    slotColumn->addWidget(progress);

    // The wide shape returns early and uses nothing of the frame but this piece: title, back
    // action, path, children and bottom are not drawn. The problem has to be added here too, or a
    // refusal on the dashboard would go unseen.
    if (frame.wide) {
        outer->addWidget(slot);
        if (_state.problem()) {
            auto* problem = new FundAlert(QString(), *_state.problem());
            problem->setObjectName(QStringLiteral("fund-problem"));
            outer->addWidget(problem);
            outer->addSpacing(14);
        }
        outer->addWidget(frame.wide);
        outer->addStretch(1);
        return page;
    }
    auto* column = new QWidget;
    column->setMaximumWidth(columnWidth);
    auto* items = new QVBoxLayout(column);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(0);
    items->addWidget(slot);

    auto* header = new QWidget;
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(8);
    if (frame.back) {
        QToolButton* back = fundIconButton(QStringLiteral("fund-back"), QStringLiteral("Back"), icons::chevronLeft,
                                           theme.scheme.onSurface);
        connect(back, &QToolButton::clicked, this, frame.back);
        headerRow->addWidget(back);
    }
    // The workspace's own header already names the page.
    if (frame.back || frame.title != fundTitle) {
        auto* title = new ElidedText(frame.title);
        title->setObjectName(QStringLiteral("fund-title"));
        title->setFont(fundFont(theme, 18, 700));
        title->setColour(theme.scheme.onSurface);
        headerRow->addWidget(title, 1);
    } else {
        // With no title to fill the row, this stretch keeps the icons at the right edge.
        headerRow->addStretch(1);
    }
    headerRow->addWidget(flatActions(frame.chat));
    items->addWidget(header);
    items->addSpacing(12);
    if (frame.path) {
        items->addWidget(new FundStepLine(*frame.path));
        items->addSpacing(14);
    }
    // The problem stands above the sheet's fields, so it is seen before the member tries again.
    if (_state.problem()) {
        auto* problem = new FundAlert(QString(), *_state.problem());
        problem->setObjectName(QStringLiteral("fund-problem"));
        items->addWidget(problem);
        items->addSpacing(14);
    }
    // The bottom pieces simply follow the children in the same scrolling column; they are not
    // fixed to the window's edge.
    for (QWidget* child : frame.children + frame.bottom) {
        items->addWidget(child);
        items->addSpacing(14);
    }
    // Centred at the top, as wide as the page allows up to the column width.
    auto* band = new QHBoxLayout;
    // The factors 1, 1000 and 1 give the column almost all the width. Once it reaches its maximum,
    // the two stretches share the rest equally and centre it.
    band->addStretch(1);
    band->addWidget(column, 1000);
    band->addStretch(1);
    outer->addLayout(band);
    outer->addStretch(1);
    return page;
}

// Prefers the way back offered by a workspace around the page, and closes the page's route when
// there is none.
void PrivateFundPage::leave()
{
    if (WorkspacePageBack* back = WorkspacePageBack::maybeOf(this)) {
        back->back();
        return;
    }
    popRouteOf(this, QVariant());
}

// The question used before something is withdrawn or cancelled. Callers wait for its answer and
// must check that the page still exists afterwards.
QCoro::Task<bool> PrivateFundPage::_confirm(QString title, QString body, QString action)
{
    return confirmAction(this, std::move(title), std::move(body), std::move(action), QStringLiteral("Keep it"),
                         QStringLiteral("fund-confirm"));
}

// One quiet, centred sentence for a page with nothing else to show: a fund that is not open, or a
// first read that failed.
QWidget* PrivateFundPage::_calm(const QString& text)
{
    const VelkTheme& theme = themeOf(this);
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 56, 0, 0);
    QLabel* line = plainLabel(text);
    line->setObjectName(QStringLiteral("fund-line"));
    line->setAlignment(Qt::AlignHCenter);
    line->setWordWrap(true);
    line->setFont(fundFont(theme, 14.5, 400));
    setTextColour(line, fundMuted(theme));
    column->addWidget(line);
    return holder;
}

} // namespace velk::ui

#include "moc_private_fund_page.cpp"
