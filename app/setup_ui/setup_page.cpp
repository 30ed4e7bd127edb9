/*
 * Leads one account through a four-step set-up and follows its progress by reading the status
 * again and again. NativeSetupPage stores the last answer, and render() derives the step, the
 * texts and the visible blocks from it, so fields are changed first and render() is called after.
 * load() reads and setup() sends; both take a new generation number and ignore answers that no
 * longer match it, then let scheduleRefresh() decide on the next timed read. SetupScaffold
 * supplies the surrounding frame with back button, account card and theme, and adopts the widgets
 * it is given.
 */
#include "app/setup_ui/setup_page.h"

#include "app/accounts/readiness.h"
#include "app/tessary/control_request_id.h"
#include "app/tessary_ui/tessary_widgets.h"
#include "workspace/core/platform/clock.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/controls/expansion_tile.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/platform_settings.h"
#include "workspace/ui/theme/theme.h"

#include <QAccessible>
#include <QBoxLayout>
#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QToolButton>

#include <algorithm>

namespace velk::app {

namespace {

// The platform test of the set-up pages: this build runs on the desktop, so
// the desktop theme variant and the four steps always apply.
constexpr bool setupDesktop = true;
// Measured on the card area, not the window: a width of 879 stacks the two cards, 880 puts them
// side by side.
constexpr int setupSideBySideWidth = 880;
// At the smallest side-by-side width the main card gets 880 - 320 - 16 of spacing = 544 pixels.
constexpr int setupProgressWidth = 320;

// One step's badge: a check mark for a step done, else the step's number in
// the primary colour (the current step) or a muted one (a later step).
class SetupStepBadge final : public QWidget {
public:
    enum class State { done, current, later };

    explicit SetupStepBadge(int number, QWidget* parent) : QWidget(parent), _number(number)
    {
        setFixedSize(24, 24);
    }

    State state() const { return _state; }
    // Repaints on a real change only, as render() calls this for the four badges each time. The
    // stepState property mirrors the state as 0 for done, 1 for current and 2 for later; a badge
    // that has stayed in its initial later state does not carry the property yet.
    void setState(State state)
    {
        if (_state != state) {
            _state = state;
            setProperty("stepState", int(state));
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const ui::VelkTheme& theme = ui::themeOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Drawn one pixel inside the 24 pixel widget: the 1.5 wide pen reaches 0.75 beyond the
        // circle's edge and would be cut off without this margin.
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        // A finished step returns from this branch, so its number is not drawn under the check
        // mark.
        if (_state == State::done) {
            const QColor green = ui::velkTone(theme, ui::accent::green);
            painter.setPen(Qt::NoPen);
            painter.setBrush(ui::withAlpha(green, 0.14));
            painter.drawEllipse(box);
            ui::paintIcon(painter, box, ui::icons::check, green, 14);
            return;
        }
        const QColor colour = _state == State::current ? theme.scheme.primary : theme.muted();
        painter.setPen(QPen(colour, 1.5));
        painter.setBrush(_state == State::current ? ui::withAlpha(colour, 0.10) : QColor(Qt::transparent));
        painter.drawEllipse(box);
        painter.setFont(ui::velkFont(theme, 12, 700));
        painter.drawText(box, Qt::AlignCenter, QString::number(_number));
    }

private:
    int _number;
    State _state = State::later;
};

QLabel* setupText(const QString& text, ui::TextRole role, QWidget* parent, const char* key = nullptr)
{
    return tessaryLabel(text, role, parent, key);
}

ui::GlassCard* setupCard(QWidget* child, const QString& key, QWidget* parent)
{
    ui::GlassCardOptions options;
    options.key = key;
    options.radius = 16;
    auto* card = new ui::GlassCard(child, options, parent);
    card->setObjectName(key);
    return card;
}

struct SetupStepText {
    QString title;
    QString description;
};

// The index counts from 0, so the default branch is the fourth step. It alone depends on running:
// an account that is ready but paused keeps the "Verify · keep trading paused" wording, with a
// done badge beside it.
SetupStepText setupStep(int index, bool running)
{
    switch (index) {
    case 0:
        return {QStringLiteral("Check account & broker server"),
                QStringLiteral("Confirm this MT5 login and the broker server it trades on.")};
    case 1:
        return {QStringLiteral("Secure MT5 connection"), QStringLiteral("Connect the selected account securely.")};
    case 2:
        return {QStringLiteral("Prepare all Bots"), QStringLiteral("One shared connector prepares all four modules.")};
    default:
        return running ? SetupStepText{QStringLiteral("Installed Bots verified"),
                                       QStringLiteral("Current trading mode stays unchanged.")}
                       : SetupStepText{QStringLiteral("Verify · keep trading paused"),
                                       QStringLiteral("Wait for the installed Bots to confirm.")};
    }
}

} // namespace

namespace setup_page {

// Turns a service code into a sentence for the user. The comparison is exact, including upper
// case; a code not listed here falls through to the last text, which shows the code itself in
// brackets so that it can be passed on.
QString setupReason(const QString& code)
{
    if (code == u"AUTOMATION_MUST_BE_PAUSED") {
        return QStringLiteral("Pause automatic entries in the current Bot before verifying this paused setup. Setup will "
                              "not stop or close trades for you.");
    }
    if (code == u"MULTIPLE_INSTALLATIONS_REVIEW") {
        return QStringLiteral("More than one installation record needs review. Velk will not install another connector.");
    }
    if (code == u"SETUP_CHECK_WINDOW_ENDED") {
        return QStringLiteral("The bounded progress check ended. Recheck this same operation; existing installations will "
                              "be reused.");
    }
    return QStringLiteral("This setup needs review (") + code
           + QStringLiteral("). Refresh its saved progress before continuing.");
}

} // namespace setup_page

// ---------------------------------------------------------------------------
// SetupScaffold

SetupScaffold::SetupScaffold(bool bare, const QString& title, const VelkAccount& account, std::function<void()> onBack,
                             QList<QWidget*> children, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("setup-scaffold"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    auto* content = new QWidget;
    auto* contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(0, 0, 0, 0);
    contentColumn->setSpacing(0);
    outer->addWidget(new ui::Aurora(content, this));

    auto* bar = new QWidget(content);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(12, 8, 16, 8);
    barRow->setSpacing(8);
    _back = new QToolButton(bar);
    _back->setObjectName(QString::fromLatin1(setup_page_keys::back));
    _back->setToolTip(QStringLiteral("Back to account"));
    _back->setAccessibleName(QStringLiteral("Back to account"));
    _back->setAutoRaise(true);
    _back->setFocusPolicy(Qt::StrongFocus);
    _back->setIconSize(QSize(22, 22));
    // The callback moves into the lambda, so the scaffold keeps its own copy for as long as the
    // button lives. Calling an empty std::function would throw, hence the test.
    connect(_back, &QToolButton::clicked, this, [onBack = std::move(onBack)] {
        if (onBack) {
            onBack();
        }
    });
    barRow->addWidget(_back);
    _title = ui::plainLabel(title, bar);
    _title->setObjectName(QStringLiteral("setup-title"));
    ui::setTextRole(_title, ui::TextRole::titleLarge);
    barRow->addWidget(_title, 1);
    contentColumn->addWidget(bar);

    auto* scroll = new QScrollArea(content);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Leaves the viewport unpainted so that the background behind the scroll area shows through;
    // the centre widget below does the same.
    scroll->viewport()->setAutoFillBackground(false);
    contentColumn->addWidget(scroll, 1);
    auto* centre = new QWidget(scroll);
    centre->setAutoFillBackground(false);
    scroll->setWidget(centre);
    auto* centreRow = new QHBoxLayout(centre);
    centreRow->setContentsMargins(20, 4, 20, 24);
    // The column takes the width first because it has the only stretch above zero. Once it reaches
    // its maximum, the two zero stretches share what is left, which keeps the column in the
    // middle.
    centreRow->addStretch(0);
    _column = new QWidget(centre);
    _column->setObjectName(QStringLiteral("setup-column"));
    _column->setMaximumWidth(maximumColumnWidth);
    centreRow->addWidget(_column, 1);
    centreRow->addStretch(0);
    auto* column = new QVBoxLayout(_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    // The account card: the broker and login, the server below.
    auto* accountInner = new QWidget;
    // Kept as a member because setAccount() inserts a new broker mark into this row later.
    _accountRow = new QHBoxLayout(accountInner);
    _accountRow->setContentsMargins(0, 0, 0, 0);
    _accountRow->setSpacing(12);
    auto* accountLines = new QVBoxLayout;
    accountLines->setSpacing(2);
    _accountTitle = setupText(QString(), ui::TextRole::titleMedium, accountInner, "setup-account-title");
    accountLines->addWidget(_accountTitle);
    _accountServer = setupText(QString(), ui::TextRole::bodySmall, accountInner, "setup-account-server");
    ui::setTextColour(_accountServer, ui::themeOf(this).muted());
    accountLines->addWidget(_accountServer);
    _accountRow->addLayout(accountLines, 1);
    // Must come after the row and both labels exist, as setAccount() writes to them and takes the
    // mark's parent from the title label.
    setAccount(account);
    column->addWidget(setupCard(accountInner, QStringLiteral("setup-account-card"), _column));

    // A bare scaffold puts the children straight into the column, for a page that brings its own
    // cards; otherwise they share one content card.
    if (bare) {
        for (QWidget* child : children) {
            column->addWidget(child);
        }
    } else {
        auto* inner = new QWidget;
        auto* innerColumn = new QVBoxLayout(inner);
        innerColumn->setContentsMargins(0, 0, 0, 0);
        innerColumn->setSpacing(12);
        for (QWidget* child : children) {
            innerColumn->addWidget(child);
        }
        column->addWidget(setupCard(inner, QStringLiteral("setup-content-card"), _column));
    }
    // Takes up the spare height, so short content stays at the top instead of being spread out.
    column->addStretch(1);
    followBrightness();
}

void SetupScaffold::setAccount(const VelkAccount& account)
{
    // Deleting the old mark also takes it out of the row's layout, so the new one can go to index
    // 0, in front of the texts.
    delete _accountMark;
    _accountMark = new ui::BrokerMark(account.broker(), _accountTitle->parentWidget());
    _accountRow->insertWidget(0, _accountMark, 0, Qt::AlignVCenter);
    _accountTitle->setText(account.broker() + QStringLiteral(" · ") + account.login());
    _accountServer->setText(account.server());
}

void SetupScaffold::showEvent(QShowEvent* event)
{
    // Looks at the brightness again at each show, since the settings are found through this widget
    // and may differ from what the constructor saw.
    followBrightness();
    QWidget::showEvent(event);
}

// Applies the light or dark theme when it differs from the one in place; when no settings are
// found, the light one is used. The early return spares a new style for the whole page on repeated
// calls.
void SetupScaffold::followBrightness()
{
    const ui::PlatformSettings* settings = ui::PlatformSettings::of(this);
    const bool dark = settings && settings->darkAppearance();
    if (_dark == dark) {
        return;
    }
    _dark = dark;
    const ui::VelkTheme& theme = ui::velkTheme(dark, setupDesktop);
    ui::applyVelkTheme(this, theme);
    // The icon is drawn in the theme's ink colour, so it has to be made again with each theme.
    _back->setIcon(ui::glyphIcon(theme.appBar.backIcon, theme.ink()));
}

// ---------------------------------------------------------------------------
// NativeSetupPage

NativeSetupPage::NativeSetupPage(const VelkNativeSetupApi& api, AuthSession session, AccountCatalog catalog,
                                 VelkAccount account, std::function<void()> onBack,
                                 std::function<void()> onOpenConnection, platform::TimerFactory& timers,
                                 platform::AppLifecycle& lifecycle, QWidget* parent)
    : QWidget(parent), _api(&api), _session(std::move(session)), _catalog(std::move(catalog)),
      _account(std::move(account)), _onBack(std::move(onBack)), _onOpenConnection(std::move(onOpenConnection)),
      _lifecycle(&lifecycle)
{
    setObjectName(QStringLiteral("native-setup-page"));
    _timer = timers.createTimer(this);
    // Fires once per arm: the next read is planned after the last one has settled, so slow answers
    // cannot pile up behind a steady tick.
    _timer->setSingleShot(true);
    connect(_timer.get(), &platform::Timer::timeout, this, [this] { (void)load(); });
    // Has to be known before load() below, which returns at once in the background. A page created
    // there reads for the first time when lifecycleChanged() reports the return.
    _foreground = lifecycle.state() == platform::AppLifecycle::State::resumed;
    connect(&lifecycle, &platform::AppLifecycle::stateChanged, this,
            [this](platform::AppLifecycle::State state) { lifecycleChanged(state); });
    // render() and load() use the widgets made here, so the order build, render, load matters.
    build();
    render();
    (void)load();
}

NativeSetupPage::~NativeSetupPage()
{
    // Outdates a request still under way before the members go, and the timer is stopped so that
    // it starts no new one.
    ++_generation;
    cancelTimer();
}

void NativeSetupPage::build()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    _cards = new QWidget;
    _cards->setObjectName(QStringLiteral("setup-cards"));
    _cardsLayout = new QBoxLayout(QBoxLayout::TopToBottom, _cards);
    _cardsLayout->setContentsMargins(0, 0, 0, 0);
    _cardsLayout->setSpacing(16);
    // The cast holds because buildProgressCard() returns what setupCard() made, which is a
    // GlassCard. The pointer is kept so that arrange() can change its width.
    _progressCard = static_cast<ui::GlassCard*>(buildProgressCard());
    // Aligned to the top, so the progress card keeps its own height beside a taller main card; the
    // main card's stretch of 1 takes the remaining room.
    _cardsLayout->addWidget(_progressCard, 0, Qt::AlignTop);
    _cardsLayout->addWidget(buildMainCard(), 1);
    // Watches the card area instead of the page, because the scaffold's margins and maximum column
    // width make that area narrower than the page.
    _cards->installEventFilter(this);

    // The back button reaches the page through a QPointer, so a press that comes when the page is
    // already gone does nothing.
    const QPointer<NativeSetupPage> self(this);
    // Asks for the bare form, since _cards already holds two finished cards.
    _scaffold = new SetupScaffold(true, QStringLiteral("Set up all Bots"), _account,
                                  [self] {
                                      if (self && self->_onBack) {
                                          self->_onBack();
                                      }
                                  },
                                  {_cards}, this);
    outer->addWidget(_scaffold);
}

QWidget* NativeSetupPage::buildProgressCard()
{
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(new ui::Eyebrow(QStringLiteral("Setup progress"), inner));
    _progressTitle = setupText(QString(), ui::TextRole::titleMedium, inner, setup_page_keys::progressTitle);
    column->addWidget(_progressTitle);
    _progressBar = new QProgressBar(inner);
    _progressBar->setObjectName(QStringLiteral("setup-progress-bar"));
    _progressBar->setTextVisible(false);
    _progressBar->setMaximumHeight(4);
    column->addWidget(_progressBar);
    // Fills the three lists in the same order, so one index finds the badge, title and description
    // of one step in renderSteps(). Object names and badge numbers count from 1, the index from 0.
    for (int index = 0; index < 4; ++index) {
        auto* row = new QWidget(inner);
        row->setObjectName(QStringLiteral("setup-step-") + QString::number(index + 1));
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 4, 0, 4);
        rowLayout->setSpacing(10);
        auto* badge = new SetupStepBadge(index + 1, row);
        badge->setObjectName(QStringLiteral("setup-step-badge-") + QString::number(index + 1));
        rowLayout->addWidget(badge, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        QLabel* title = setupText(QString(), ui::TextRole::titleSmall, row);
        QLabel* description = setupText(QString(), ui::TextRole::bodySmall, row);
        ui::setTextColour(description, ui::themeOf(this).muted());
        texts->addWidget(title);
        texts->addWidget(description);
        rowLayout->addLayout(texts, 1);
        column->addWidget(row);
        _stepBadges << badge;
        _stepTitles << title;
        _stepDescriptions << description;
    }
    column->addStretch(1);
    return setupCard(inner, QString::fromLatin1(setup_page_keys::progressCard), nullptr);
}

QWidget* NativeSetupPage::buildMainCard()
{
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    // 1. The pill, made again when its kind changes.
    _pillHolder = new QWidget(inner);
    _pillLayout = new QVBoxLayout(_pillHolder);
    _pillLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_pillHolder, 0, Qt::AlignLeft);
    // 2.-4.
    _heading = setupText(QString(), ui::TextRole::headlineSmall, inner, setup_page_keys::heading);
    column->addWidget(_heading);
    _lead = setupText(QString(), ui::TextRole::bodyMedium, inner, "setup-lead");
    column->addWidget(_lead);
    QLabel* small = setupText(QStringLiteral("Velk reuses this account’s terminal and connector whenever they already "
                                             "exist. Setup never starts trading or closes positions."),
                              ui::TextRole::bodySmall, inner, "setup-small-print");
    ui::setTextColour(small, ui::themeOf(this).muted());
    column->addWidget(small);
    // 5.-7.
    _noticeLabel = setupText(QString(), ui::TextRole::bodyMedium, inner, setup_page_keys::notice);
    ui::setTextColour(_noticeLabel, ui::velkTone(this, ui::accent::green));
    column->addWidget(_noticeLabel);
    _followingNote = setupText(QStringLiteral("Your setup is saved on Velk. You can close this app and return to this "
                                              "same operation."),
                               ui::TextRole::bodyMedium, inner, setup_page_keys::following);
    column->addWidget(_followingNote);
    _attention = setupText(QString(), ui::TextRole::bodyMedium, inner, setup_page_keys::attention);
    ui::setTextColour(_attention, ui::velkTone(this, ui::accent::red));
    column->addWidget(_attention);

    // 8. The installed modules.
    _modules = new QWidget(inner);
    _modules->setObjectName(QString::fromLatin1(setup_page_keys::modules));
    auto* modulesColumn = new QVBoxLayout(_modules);
    modulesColumn->setContentsMargins(0, 0, 0, 0);
    modulesColumn->setSpacing(8);
    // These rows are built once from the fixed bot list and hold no status of their own. render()
    // shows or hides the block as a whole through ready(), so the "Installed" line appears for the
    // four modules together.
    for (const SuiteBot& bot : suiteBotNames) {
        auto* row = new QWidget(_modules);
        row->setObjectName(QStringLiteral("setup-module-") + QString::fromLatin1(bot.id));
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(10);
        rowLayout->addWidget(new ui::IconGlyph(ui::icons::checkCircle2, 20, ui::velkTone(this, ui::accent::green), row),
                             0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        texts->addWidget(setupText(QString::fromUtf8(bot.name), ui::TextRole::titleSmall, row));
        QLabel* line = setupText(QStringLiteral("Installed · settings checked before use"), ui::TextRole::bodySmall, row);
        ui::setTextColour(line, ui::themeOf(this).muted());
        texts->addWidget(line);
        rowLayout->addLayout(texts, 1);
        modulesColumn->addWidget(row);
    }
    _backToAccount = tessaryButton(QStringLiteral("Back to my account"), setup_page_keys::backToAccount,
                                   ui::ButtonKind::filled, _modules);
    connect(_backToAccount, &QPushButton::clicked, this, [this] {
        if (_onBack) {
            _onBack();
        }
    });
    modulesColumn->addWidget(_backToAccount, 0, Qt::AlignLeft);
    column->addWidget(_modules);

    // 9. A host that cannot take a set-up now.
    _unavailable = new QWidget(inner);
    _unavailable->setObjectName(QString::fromLatin1(setup_page_keys::unavailable));
    auto* unavailableColumn = new QVBoxLayout(_unavailable);
    unavailableColumn->setContentsMargins(0, 0, 0, 0);
    unavailableColumn->setSpacing(8);
    _availabilityMessage = setupText(QString(), ui::TextRole::bodyMedium, _unavailable, "setup-availability-message");
    unavailableColumn->addWidget(_availabilityMessage);
    // The wording is chosen once, here: with a callback it points to the button made below,
    // without one it explains that the page checks by itself.
    _availabilityNote = setupText(_onOpenConnection
                                      ? QStringLiteral("Open MT5 Connection to check for a secure sign-in or follow an "
                                                       "existing setup.")
                                      : QStringLiteral("This page checks availability automatically. Enter your MT5 "
                                                       "password here when setup is available."),
                                  ui::TextRole::bodySmall, _unavailable, setup_page_keys::availabilityNote);
    unavailableColumn->addWidget(_availabilityNote);
    // The button exists only when the host gave a callback, which is why render() tests
    // _openConnection before using it.
    if (_onOpenConnection) {
        _openConnection = tessaryButton(QStringLiteral("Open MT5 Connection"), setup_page_keys::openConnection,
                                        ui::ButtonKind::outlined, _unavailable);
        connect(_openConnection, &QPushButton::clicked, this, [this] {
            if (_onOpenConnection && !_busy) {
                _onOpenConnection();
            }
        });
        unavailableColumn->addWidget(_openConnection, 0, Qt::AlignLeft);
    }
    column->addWidget(_unavailable);

    // 10. The set-up form.
    _form = new QWidget(inner);
    _form->setObjectName(QStringLiteral("setup-form"));
    auto* formColumn = new QVBoxLayout(_form);
    formColumn->setContentsMargins(0, 4, 0, 0);
    formColumn->setSpacing(8);
    _passwordBox = new QWidget(_form);
    auto* passwordColumn = new QVBoxLayout(_passwordBox);
    passwordColumn->setContentsMargins(0, 0, 0, 0);
    passwordColumn->setSpacing(4);
    QLabel* passwordLabel = setupText(QStringLiteral("MT5 trading password"), ui::TextRole::labelLarge, _passwordBox);
    passwordColumn->addWidget(passwordLabel);
    _password = new QLineEdit(_passwordBox);
    _password->setObjectName(QString::fromLatin1(setup_page_keys::password));
    _password->setEchoMode(QLineEdit::Password);
    // A longer text is cut by the line edit at 128 characters, also when it is pasted.
    _password->setMaxLength(128);
    // Asks an on-screen keyboard to hide the text, not to keep or predict it and not to start it
    // with a capital letter.
    _password->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText
                                   | Qt::ImhNoAutoUppercase);
    _password->setContextMenuPolicy(Qt::NoContextMenu);
    _password->setAccessibleName(QStringLiteral("MT5 trading password"));
    _password->setFocusPolicy(Qt::StrongFocus);
    passwordLabel->setBuddy(_password);
    // The page's own style sheet hides the text behind "•" on every platform style.
    _password->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
    // Lets the submit button follow the field as it is filled or emptied. Clearing the field from
    // code also lands here, so render() may run in the middle of setup() or setConfiguration();
    // render() must not change the password text itself, or it would call itself again.
    connect(_password, &QLineEdit::textChanged, this, [this] { render(); });
    passwordColumn->addWidget(_password);
    QLabel* passwordHelp = setupText(QStringLiteral("Encrypted for this account’s assigned Velk host."),
                                     ui::TextRole::bodySmall, _passwordBox);
    ui::setTextColour(passwordHelp, ui::themeOf(this).muted());
    passwordColumn->addWidget(passwordHelp);
    formColumn->addWidget(_passwordBox);

    // The login is part of the label, so setConfiguration() has to write this text again for
    // another account.
    _consentBox = new QCheckBox(QStringLiteral("Set up ") + _account.login() + QStringLiteral(" · keep all Bots paused"),
                                _form);
    _consentBox->setObjectName(QString::fromLatin1(setup_page_keys::consent));
    _consentBox->setFocusPolicy(Qt::StrongFocus);
    // Runs for the user's own clicks, because render() blocks the signal when it sets the box. A
    // toggle during a request is ignored and the next render() puts the box back to _consent.
    connect(_consentBox, &QCheckBox::toggled, this, [this](bool checked) {
        if (_busy) {
            return;
        }
        _consent = checked;
        render();
    });
    formColumn->addWidget(_consentBox);
    QLabel* consentLine = setupText(QStringLiteral("Keep existing settings and follow any installation already in "
                                                   "progress."),
                                    ui::TextRole::bodySmall, _form, "setup-consent-line");
    ui::setTextColour(consentLine, ui::themeOf(this).muted());
    formColumn->addWidget(consentLine);
    _submit = tessaryButton(QString(), setup_page_keys::submit, ui::ButtonKind::filled, _form);
    connect(_submit, &QPushButton::clicked, this, [this] { (void)setup(); });
    formColumn->addWidget(_submit, 0, Qt::AlignLeft);
    column->addWidget(_form);

    // 11.-13.
    _errorLabel = setupText(QString(), ui::TextRole::bodyMedium, inner, setup_page_keys::error);
    ui::setTextColour(_errorLabel, ui::velkTone(this, ui::accent::red));
    column->addWidget(_errorLabel);
    _refresh = tessaryButton(QStringLiteral("Refresh saved setup"), setup_page_keys::refresh, ui::ButtonKind::text,
                             inner);
    // A press by the user starts a new budget of timed reads, also after the former one has run
    // out.
    connect(_refresh, &QPushButton::clicked, this, [this] {
        _polls = 0;
        (void)load();
    });
    column->addWidget(_refresh, 0, Qt::AlignLeft);
    // Made without a parent because the expansion tile below receives it as its content.
    _detailsLine = setupText(QString(), ui::TextRole::bodySmall, nullptr, "setup-details-line");
    // Makes the set-up ID selectable by mouse and keyboard, so that it can be copied.
    _detailsLine->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    ui::VelkExpansionTileOptions options;
    options.key = QString::fromLatin1(setup_page_keys::details);
    options.dense = true;
    _details = new ui::VelkExpansionTile(setupText(QStringLiteral("Setup details"), ui::TextRole::titleSmall, nullptr),
                                         {_detailsLine}, options, inner);
    _details->setObjectName(QString::fromLatin1(setup_page_keys::details));
    column->addWidget(_details);
    column->addStretch(1);
    return setupCard(inner, QString::fromLatin1(setup_page_keys::mainCard), nullptr);
}

// Needs an answer that says ready and is still fresh by the API's clock. The clock is asked at
// each call, so one stored answer can stop counting as ready as time passes, without a new read.
bool NativeSetupPage::ready() const
{
    return _progress && _progress->ready() && _progress->fresh(_api->clock());
}

// Built on ready(), so an answer that is no longer fresh cannot show automation as on.
bool NativeSetupPage::running() const
{
    return ready() && _progress->active();
}

// Gives the number of finished steps, which is also the index of the current one. The result 4
// means that nothing is left, as the steps run from 0 to 3.
int NativeSetupPage::currentStep() const
{
    if (ready()) {
        return 4;
    }
    // Tested before the phase: while a password is missing, the second step is current, even if
    // the phase already says "bots".
    if (_progress && _progress->needsPassword()) {
        return 1;
    }
    const QString phase = _progress ? _progress->phase() : QString();
    if (phase == u"credentials" || phase == u"terminal") {
        return 1;
    }
    if (phase == u"bots") {
        return 2;
    }
    if (phase == u"verifying") {
        return 3;
    }
    // No answer yet, the phase "attention" and a phase not named above end here, which shows as
    // "Step 1 of 4".
    return 0;
}

// Shows or hides a message and tells a screen reader about new words. An empty optional hides the
// label but leaves its old text, and an unchanged text sends no second alert, so frequent calls
// from render() stay quiet.
void NativeSetupPage::announce(QLabel* label, const std::optional<QString>& text)
{
    label->setVisible(text.has_value());
    if (text && label->text() != *text) {
        label->setText(*text);
        label->setAccessibleName(*text);
        QAccessibleEvent alert(label, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
    }
}

// Derives the whole page from the stored fields and asks the service for nothing, so it may run as
// often as needed. It also runs at each key press in the password field.
void NativeSetupPage::render()
{
    const bool isReady = ready();
    const bool isRunning = running();
    const bool following = _progress && _progress->following();
    const bool attention = _progress && _progress->phase() == u"attention";

    // Progress card.
    const int step = currentStep();
    // The "Step" wording is reached only when the page is not ready, so with steps 0 to 3 it
    // counts from 1 to 4.
    _progressTitle->setText(isRunning ? QStringLiteral("Ready · automation on")
                            : isReady ? QStringLiteral("Ready · trading paused")
                                      : QStringLiteral("Step ") + QString::number(step + 1) + QStringLiteral(" of 4"));
    // A range from 0 to 0 shows a moving bar. Afterwards the real range has to be restored before
    // the value is set; the bar then shows finished steps, so "Step 2 of 4" stands at 1.
    if (_busy) {
        _progressBar->setRange(0, 0);
    } else {
        _progressBar->setRange(0, 4);
        _progressBar->setValue(step);
    }
    renderSteps();

    // 1. The pill.
    const int pillKind = isRunning ? 2 : isReady ? 1 : 0;
    // Text, colour and icon go into the pill's constructor, so another kind needs a new pill.
    // Comparing the kinds keeps the present widget through the many renders that change nothing
    // here.
    if (pillKind != _pillKind) {
        _pillKind = pillKind;
        // Deleting a layout item does not delete its widget, so both go, until takeAt() returns
        // null for an empty layout.
        while (QLayoutItem* item = _pillLayout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        const QString text = pillKind == 2   ? QStringLiteral("Engine online · automation on")
                             : pillKind == 1 ? QStringLiteral("Engine online · automation paused")
                                             : QStringLiteral("One setup prepares all four Bots");
        auto* pill = new ui::Pill(text, pillKind == 0 ? ui::accent::blue : ui::accent::green,
                                  pillKind == 0 ? ui::icons::bot : ui::icons::checkCircle2, _pillHolder);
        pill->setObjectName(QString::fromLatin1(setup_page_keys::pill));
        // One line: the pill is as wide as its words.
        pill->label()->setWordWrap(false);
        _pillLayout->addWidget(pill);
    }

    // 2.-3.
    _heading->setText(isReady ? QStringLiteral("All Bots installed. You choose what runs.")
                              : QStringLiteral("One connection. All your Bots."));
    _lead->setText(isRunning ? QStringLiteral("Your selected Bot is running. Opening setup does not pause it, change its "
                                              "settings or reinstall anything.")
                   : isReady ? QStringLiteral("Each Bot keeps its own settings. Choose a Bot and review its risk before "
                                              "starting.")
                             : QStringLiteral("Connect this account once to prepare Manual Trading, Quick Scalp, Semi Auto "
                                              "and Tessary For Life."));

    // 5.-7.
    announce(_noticeLabel, _notice);
    _followingNote->setVisible(following);
    // The code is read only when attention is true, and that already implies that there is an
    // answer to read it from.
    announce(_attention, attention ? std::optional<QString>(setup_page::setupReason(_progress->code())) : std::nullopt);

    // 8.
    _modules->setVisible(isReady);

    // 9.
    const bool unavailable = _progress && !isReady && !following && !_progress->admitted();
    // The notice and the form below exclude each other: for an answer that is neither ready nor
    // followed, admitted() picks the form, otherwise the notice. Without an answer both stay
    // hidden.
    _unavailable->setVisible(unavailable);
    announce(_availabilityMessage,
             unavailable && !_progress->message().isEmpty() ? std::optional<QString>(_progress->message()) : std::nullopt);
    if (_openConnection) {
        _openConnection->setEnabled(!_busy);
    }

    // 10.
    const bool form = _progress && !isReady && !following && _progress->admitted();
    _form->setVisible(form);
    const bool needsPassword = _progress && _progress->needsPassword();
    // The field appears only when the service asks for a password; a set-up that can go on without
    // one shows just the consent box and the button.
    _passwordBox->setVisible(form && needsPassword);
    {
        // Without the blocker, setChecked() would emit toggled, and its handler would call
        // render() again from inside this one.
        const QSignalBlocker blocker(_consentBox);
        _consentBox->setChecked(_consent);
    }
    _consentBox->setEnabled(!_busy);
    _submit->setText(attention ? QStringLiteral("Recheck this setup · keep paused")
                               : QStringLiteral("Set up all Bots · keep paused"));
    // Requires consent and, where a password is needed, a field that is not empty. The empty field
    // is stopped here: setup() repeats the tests for busy and consent but takes the password text
    // as it finds it.
    _submit->setEnabled(!_busy && _consent && (!needsPassword || !_password->text().isEmpty()));

    // 11.-13.
    announce(_errorLabel, _error);
    _refresh->setEnabled(!_busy);
    const bool details = _progress && _progress->operationId();
    _details->setVisible(details);
    // The ID is optional, so it may be read only after this test.
    if (details) {
        _detailsLine->setText(QStringLiteral("Setup ID · ") + *_progress->operationId());
    }
}

void NativeSetupPage::renderSteps()
{
    const bool isReady = ready();
    const bool isRunning = running();
    const int step = currentStep();
    for (int index = 0; index < 4; ++index) {
        // The cast relies on buildProgressCard() having put nothing but SetupStepBadge objects
        // into this list.
        auto* badge = static_cast<SetupStepBadge*>(_stepBadges.at(index));
        // With step 2, indexes 0 and 1 are done, 2 is current and 3 is later. With step 4, the
        // ready state, the four badges are done and none is current.
        badge->setState(index < step    ? SetupStepBadge::State::done
                        : index == step ? SetupStepBadge::State::current
                                        : SetupStepBadge::State::later);
        const SetupStepText text = setupStep(index, isRunning);
        _stepTitles.at(index)->setText(text.title);
        _stepDescriptions.at(index)->setText(text.description);
        // Without the desktop layout only the current step is described.
        _stepBadges.at(index)->parentWidget()->setVisible(setupDesktop || (!isReady && index == step));
    }
}

void NativeSetupPage::arrange(int width)
{
    const bool side = width >= setupSideBySideWidth;
    // Returns when both the flag and the layout already agree with the width, since this runs at
    // each resize. Checking the direction too covers a flag that matches by its initial value
    // alone.
    if (side == _sideBySide && _cardsLayout->direction() == (side ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom)) {
        return;
    }
    _sideBySide = side;
    _cardsLayout->setDirection(side ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    if (side) {
        _progressCard->setFixedWidth(setupProgressWidth);
    } else {
        // setFixedWidth() had set the minimum and the maximum alike, so both must be released
        // before the stacked card can use the full width.
        _progressCard->setMinimumWidth(0);
        _progressCard->setMaximumWidth(QWIDGETSIZE_MAX);
    }
}

bool NativeSetupPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _cards && event->type() == QEvent::Resize) {
        // Uses the new size from the event, which is the width that the two cards have to share.
        arrange(static_cast<QResizeEvent*>(event)->size().width());
    }
    // Passes the event on, so that _cards still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

// Stops a planned read only. One already under way goes on and is held off by its generation
// number instead.
void NativeSetupPage::cancelTimer()
{
    if (_timer) {
        _timer->stop();
    }
}

void NativeSetupPage::arm(qint64 delayMs)
{
    _timer->start(delayMs);
}

// Plans at most one next read from the stored answer. With no answer, or with one that is admitted
// but neither followed nor ready, nothing is armed: the page then waits for the user.
void NativeSetupPage::scheduleRefresh()
{
    cancelTimer();
    // In the background nothing is planned; lifecycleChanged() reads again on return.
    if (!_foreground) {
        return;
    }
    if (_progress && !_progress->admitted()) {
        // The counter allows 119 timed reads before it stops. At 10 seconds each that is 1190
        // seconds, nearly 20 minutes, plus the time of the requests. The following branch below
        // uses the same counter, so changing from one to the other brings no new budget.
        if (++_polls < 120) {
            arm(10'000);
            return;
        }
    }
    if (_progress && _progress->following()) {
        // A set-up under way is read twice as often: 119 waits of 5 seconds make 595 seconds, just
        // under 10 minutes.
        if (++_polls < 120) {
            arm(5'000);
            return;
        }
    }
    if (_progress && _progress->ready()) {
        // Reads again when the answer runs out, but after 1 second at the earliest and 25 at the
        // latest. With 8 seconds left it waits 8, with 40 left it waits 25, and an answer already
        // past its time waits 1. This branch has no counter, so a ready page keeps refreshing.
        arm(std::clamp<qint64>(_progress->validUntil() - _api->clock().nowMillis(), 1'000, 25'000));
    }
}

QCoro::Task<void> NativeSetupPage::load()
{
    // One request at a time, and none in the background. The timer, the refresh button and a
    // return to the foreground may all call this without checking first.
    if (_busy || !_foreground) {
        co_return;
    }
    // Outdates the answers of earlier requests; the copy is compared again after the wait.
    const quint64 generation = ++_generation;
    _busy = true;
    _error.reset();
    _notice.reset();
    render();

    // What the request needs is copied into the coroutine, because the page may be destroyed or
    // configured anew while it waits.
    const QPointer<NativeSetupPage> self(this);
    const VelkNativeSetupApi* api = _api;
    const AuthSession session = _session;
    const AccountCatalog catalog = _catalog;
    const VelkAccount account = _account;
    const auto settle = [&] {
        // self comes first, since the members may be read only while the page lives. An outdated
        // run changes nothing, as busy and the timer then belong to a newer request or
        // configuration.
        if (self && current(generation)) {
            _busy = false;
            scheduleRefresh();
            render();
        }
    };
    try {
        auto task = api->status(session, catalog, account);
        NativeSetupProgress progress = co_await std::move(task);
        if (self && current(generation)) {
            _progress = std::move(progress);
        }
    } catch (const AuthFailure& failure) {
        if (self && current(generation)) {
            _error = failure.error();
            // A failed read also drops the former answer, so neither the form nor the ready view
            // stays up on old data. It also leaves scheduleRefresh() nothing to plan with, so the
            // next read comes from the refresh button, a return to the foreground or a new
            // configuration.
            _progress.reset();
        }
    } catch (...) {
        // Clears busy before the exception leaves; otherwise the page would refuse further
        // requests.
        settle();
        throw;
    }
    settle();
}

QCoro::Task<void> NativeSetupPage::setup()
{
    // Tests the state itself instead of relying on the button, because consent or the foreground
    // may have been lost since it was last drawn.
    if (_busy || !_foreground || !_consent || !_progress || !_progress->admitted()) {
        co_return;
    }
    // Drops the planned read; settle() plans the next one when the request is over.
    cancelTimer();
    const quint64 generation = ++_generation;
    std::optional<QString> password;
    if (_progress->needsPassword()) {
        // Has to be read before the field is cleared two steps below. The copy lives in this
        // coroutine and is moved into the request.
        password = _password->text();
    }
    // Empties the field whether or not a password was needed, so it does not stay on the page
    // during the request. When there was text, this runs render() at once, still with the old busy
    // and consent values; the render() below puts that right.
    _password->clear();
    _busy = true;
    _error.reset();
    _notice.reset();
    // One tick covers one request: a further attempt, also after a failure, needs a new one.
    _consent = false;
    // A new password gets a new ID, while a recheck without one goes out under the ID of the
    // request before it. For example, a first request with a password uses A, a recheck without
    // one uses A again, and a later one with a password uses B.
    if (password || !_requestId) {
        _requestId = controlRequestId();
    }
    // A copy, since setConfiguration() may reset the member during the wait.
    const QString requestId = *_requestId;
    render();

    const QPointer<NativeSetupPage> self(this);
    const VelkNativeSetupApi* api = _api;
    const AuthSession session = _session;
    const AccountCatalog catalog = _catalog;
    const VelkAccount account = _account;
    const auto settle = [&] {
        if (self && current(generation)) {
            _busy = false;
            // A set-up that is now being followed starts with a full budget of timed reads,
            // whatever was used up while waiting for admission.
            if (_foreground && _progress && _progress->following()) {
                _polls = 0;
            }
            scheduleRefresh();
            render();
        }
    };
    // Carries the failure out of the handler, because C++ does not allow co_await inside a catch
    // block and the read below has to wait.
    std::optional<AuthFailure> failed;
    try {
        auto task = api->setup(session, catalog, account, requestId, true, std::move(password));
        NativeSetupProgress progress = co_await std::move(task);
        if (self && current(generation)) {
            _progress = std::move(progress);
        }
    } catch (const AuthFailure& failure) {
        failed = failure;
    } catch (...) {
        // Any other exception goes to the caller without the recovery read, but busy is cleared
        // first.
        settle();
        throw;
    }

    if (failed) {
        // The service may have taken the request: one read tells a followed
        // set-up from a refused one. It is never sent again by itself.
        std::optional<NativeSetupProgress> recovered;
        // The page stays busy during this read, so no second request can start in between. It is
        // skipped in the background, and if it fails with an AuthFailure itself, recovered just
        // stays empty.
        if (self && current(generation) && _foreground) {
            try {
                auto task = api->status(session, catalog, account);
                recovered = co_await std::move(task);
            } catch (const AuthFailure&) {
            } catch (...) {
                settle();
                throw;
            }
        }
        if (self && current(generation)) {
            // Replaces the former answer even when recovered is empty, so the page does not go on
            // showing what was true before the request.
            _progress = recovered;
            // The request did arrive if the service now reports a set-up that is followed or
            // ready. The failure is then replaced by a notice.
            if (recovered && (recovered->following() || recovered->ready())) {
                _error.reset();
                _notice = setupRecovered;
            } else {
                // Shows the failure's own text with a hint after it: to enter the password again
                // if the service still wants one, otherwise, also when nothing could be read, to
                // refresh.
                _error = failed->error()
                         + (recovered && recovered->needsPassword() ? setupPasswordAgain : setupRefreshExisting);
            }
        }
    }
    settle();
}

void NativeSetupPage::lifecycleChanged(platform::AppLifecycle::State state)
{
    const bool foreground = state == platform::AppLifecycle::State::resumed;
    // The states other than resumed count alike as background, so a move between two of them does
    // nothing.
    if (foreground == _foreground) {
        return;
    }
    _foreground = foreground;
    if (!foreground) {
        cancelTimer();
        // Consent does not outlast a trip to the background. A request already sent runs on and
        // still settles.
        _consent = false;
        render();
        return;
    }
    // While a request is running no second one is started. Its settle step finds _foreground true
    // again and plans the next read itself.
    if (!_busy) {
        _polls = 0;
        (void)load();
    }
}

void NativeSetupPage::setConfiguration(AuthSession session, AccountCatalog catalog, VelkAccount account)
{
    // Compared before the moves below, which would otherwise leave nothing old to compare with.
    const bool same = session == _session && account.sameAccount(_account);
    _session = std::move(session);
    _catalog = std::move(catalog);
    _account = std::move(account);
    // For the same session and account only the catalog may have changed: the progress, the
    // consent and a running request stay, and the next request uses the new values.
    if (same) {
        return;
    }
    // From here on the old account's state must go completely. The higher number outdates its
    // request, which will then not clear busy, so that is done by hand; otherwise load() at the
    // end would return at once.
    ++_generation;
    _busy = false;
    _consent = false;
    // The ID belongs to requests of the former session or account and must not be used again for
    // this one.
    _requestId.reset();
    _progress.reset();
    _notice.reset();
    _error.reset();
    // Comes after the fields above are reset, because clearing a filled field runs render() at
    // once and that should already see the empty state.
    _password->clear();
    cancelTimer();
    _consentBox->setText(QStringLiteral("Set up ") + _account.login() + QStringLiteral(" · keep all Bots paused"));
    _scaffold->setAccount(_account);
    // Draws the empty state even if load() returns at once because the page is in the background.
    render();
    (void)load();
}

} // namespace velk::app

#include "moc_setup_page.cpp"
