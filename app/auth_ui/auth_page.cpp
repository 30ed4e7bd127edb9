/*
 * Builds the sign-in page once, with the widgets of all its modes, and then shows the part that
 * fits the moment. Controller changes and the page's own buttons both end in refresh(), which
 * derives texts, visibility and enabled states from mode(), the controller and a few local flags.
 * A security check delivers a token through receiveToken(), and submit() passes it on and then
 * discards it. The sample workspace is a second page of the same stack, opened from a
 * configuration read on another thread. Work that waits checks afterwards that the page still
 * exists and has not been hidden.
 */
#include "app/auth_ui/auth_page.h"

#include "app/auth/shipped_config.h"

#include "app/auth/session_records.h"
#include "app/auth_ui/security_challenge.h"
#include "app/frame/velk_glass_panel.h"
#include "workspace/ui/chrome/velk_logo.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/change_binding.h"
#include "workspace/ui/view/navigator.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <QCoroFuture>

// The shipped configuration the sample opens from lives with the program's
// sign-in parts, where the hosted stores read it too.
static void initAuthResources()
{
    velk::app::registerShippedConfig();
}

namespace velk::app {

namespace {

// Glyphs of the icon font that only this page uses.
constexpr char32_t networkIcon = 57637;
constexpr char32_t userIcon = 57759;

// Plain text is set explicitly, since QLabel otherwise guesses the format: a message containing
// "<b>" is shown as written and not read as markup. A key becomes the object name.
QLabel* textLabel(const QString& text, QWidget* parent, const QString& key = {})
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (!key.isEmpty()) {
        label->setObjectName(key);
    }
    return label;
}

QPushButton* linkButton(const QString& text, QWidget* parent, const QString& key)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(key);
    button->setFlat(true);
    ui::setButtonKind(button, ui::ButtonKind::text);
    return button;
}

// Raises an alert for assistive technology. Set the widget's text first, as that is what a screen
// reader looks up. The event may live on the stack because Qt does not take ownership of it.
void announce(QWidget* widget)
{
    QAccessibleEvent event(widget, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
}

} // namespace

// The labels are white whatever the theme, which works because paintEvent() puts its own dark
// gradient behind them. Changing one of the two means changing the other.
AuthWelcome::AuthWelcome(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("auth-welcome"));
    setMinimumHeight(460);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 40, 40, 40);
    layout->setSpacing(14);
    auto* icon = new QLabel(this);
    // The icon is rendered once, for the pixel ratio the widget has at construction.
    icon->setPixmap(ui::iconPixmap(networkIcon, 30, Qt::white, devicePixelRatioF()));
    layout->addWidget(icon);
    layout->addSpacing(12);
    const auto white = [](QLabel* label, int pixels, int weight) {
        QFont font = label->font();
        font.setPixelSize(pixels);
        font.setWeight(QFont::Weight(weight));
        label->setFont(font);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, Qt::white);
        label->setPalette(palette);
        return label;
    };
    layout->addWidget(white(textLabel(QStringLiteral("Your trading."), this), 34, 700));
    layout->addWidget(white(textLabel(QStringLiteral("Beautifully connected."), this), 34, 700));
    layout->addWidget(white(
        textLabel(QStringLiteral("One Velk identity. Your existing paid access. A guided account setup."), this), 15,
        400));
    layout->addSpacing(10);
    for (const QString& line : {QStringLiteral("One account connection"),
                                QStringLiteral("One setup for every available bot"),
                                QStringLiteral("You decide when trading starts")}) {
        layout->addWidget(white(textLabel(QStringLiteral("✓  ") + line, this), 14, 500));
    }
    layout->addStretch();
}

// Paints only the rounded rectangle; the corners outside the radius of 20 keep the parent's
// background.
void AuthWelcome::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    gradient.setColorAt(0, QColor(0x28, 0x64, 0xED));
    gradient.setColorAt(1, QColor(0x81, 0x57, 0xC8));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawRoundedRect(QRectF(rect()), 20, 20);
}

// The order counts: the view comes first because the top bar is parented to it, and the binding to
// the controller comes after all widgets because refresh() uses nearly every one of them.
// updateLayout() at the end gives the card and its row their first widths.
AuthPage::AuthPage(AuthController& controller, AuthPageServices services, QWidget* parent)
    : QWidget(parent), _controller(&controller), _services(std::move(services))
{
    // Has to run before openSample() reads its file, since a path into the program's resources can
    // be opened only once they are registered.
    initAuthResources();
    setObjectName(QStringLiteral("auth-page"));
    if (!_services.autofill) {
        _services.autofill = std::make_shared<NoCredentialAutofill>();
    }
    _pages = new QStackedLayout(this);
    _signInView = new QWidget(this);
    auto* column = new QVBoxLayout(_signInView);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildTopBar());

    _scroll = new QScrollArea(_signInView);
    _scroll->setObjectName(QStringLiteral("auth-scroll"));
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    auto* content = new QWidget(_scroll);
    auto* outer = new QVBoxLayout(content);
    outer->setContentsMargins(24, 24, 24, 24);
    auto* rowHost = new QWidget(content);
    rowHost->setObjectName(QStringLiteral("auth-body"));
    _row = new QHBoxLayout(rowHost);
    _row->setContentsMargins(0, 0, 0, 0);
    _row->setSpacing(32);
    _welcome = new AuthWelcome(rowHost);
    _row->addWidget(_welcome, 1);
    _row->addWidget(buildCard(), 0, Qt::AlignTop);
    outer->addWidget(rowHost, 0, Qt::AlignHCenter | Qt::AlignTop);
    outer->addStretch();
    _scroll->setWidget(content);
    column->addWidget(_scroll, 1);
    _pages->addWidget(_signInView);

    ui::bindRebuild(this, _controller, [this] { refresh(); });
    updateLayout();
}

// Runs at every destruction, so cancel() also follows a finish() made after a successful sign-in.
AuthPage::~AuthPage()
{
    _services.autofill->cancel();
}

QWidget* AuthPage::buildTopBar()
{
    // The bar's background is the frame's square glass panel filling the bar.
    auto* content = new QWidget;
    auto* bar = new VelkGlassPanel(content, 0, _signInView);
    bar->setObjectName(QStringLiteral("auth-top-bar"));
    bar->setFixedHeight(56);
    auto* layout = new QHBoxLayout(content);
    layout->setContentsMargins(20, 8, 20, 8);
    layout->setSpacing(10);
    auto* logo = new QLabel(content);
    logo->setObjectName(QStringLiteral("auth-logo"));
    logo->setAccessibleName(QStringLiteral("Quenzar Velk"));
    logo->setPixmap(ui::velkLogoPixmap(28, devicePixelRatioF()));
    layout->addWidget(logo);
    auto* title = textLabel(QStringLiteral("Quenzar Velk"), content, QStringLiteral("auth-bar-title"));
    title->setWordWrap(false);
    ui::setTextRole(title, ui::TextRole::titleMedium);
    layout->addWidget(title);
    layout->addStretch();
    return bar;
}

// Wraps a field with its caption and a hidden error label, which is handed back through `error`.
// The field needs its object name beforehand, because the label's name is built from it:
// "auth-email" gives "auth-email-error". The row takes over the field but has no parent itself, so
// the caller must place it.
QWidget* AuthPage::fieldRow(const QString& label, QLineEdit* field, QLabel** error)
{
    auto* row = new QWidget;
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* caption = textLabel(label, row);
    caption->setBuddy(field);
    layout->addWidget(caption);
    field->setParent(row);
    field->setAccessibleName(label);
    layout->addWidget(field);
    *error = textLabel(QString(), row, field->objectName() + QStringLiteral("-error"));
    QPalette palette = (*error)->palette();
    palette.setColor(QPalette::WindowText, QColor(0xC3, 0x46, 0x5B));
    (*error)->setPalette(palette);
    (*error)->hide();
    layout->addWidget(*error);
    return row;
}

// Creates the widgets of all modes in the order they appear from top to bottom. Texts left empty
// here, such as the title and the main button, are filled in by refresh().
QWidget* AuthPage::buildCard()
{
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    layout->addWidget(new ui::Eyebrow(QStringLiteral("YOUR PRIVATE WORKSPACE"), body));
    _title = textLabel(QString(), body, QStringLiteral("auth-title"));
    ui::setTextRole(_title, ui::TextRole::headlineSmall);
    layout->addWidget(_title);
    _subtitle = textLabel(QString(), body, QStringLiteral("auth-subtitle"));
    layout->addWidget(_subtitle);

    _message = textLabel(QString(), body, QStringLiteral("auth-message"));
    _message->setProperty("liveRegion", true);
    _message->setMargin(10);
    _message->setAutoFillBackground(true);
    _message->hide();
    layout->addWidget(_message);

    // Reconnect: only the two ways on.
    _reconnect = new QWidget(body);
    auto* reconnect = new QVBoxLayout(_reconnect);
    reconnect->setContentsMargins(0, 0, 0, 0);
    _retrySecure = new QPushButton(QStringLiteral("Retry secure connection"), _reconnect);
    _retrySecure->setObjectName(QStringLiteral("auth-retry-secure"));
    ui::setButtonKind(_retrySecure, ui::ButtonKind::filled);
    _signOut = new QPushButton(QStringLiteral("Sign out on this device"), _reconnect);
    _signOut->setObjectName(QStringLiteral("auth-sign-out"));
    ui::setButtonKind(_signOut, ui::ButtonKind::outlined);
    reconnect->addWidget(_retrySecure);
    reconnect->addWidget(_signOut);
    layout->addWidget(_reconnect);
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle. Nothing receives its exceptions, so the coroutines behind these buttons catch their
    // own.
    connect(_retrySecure, &QPushButton::clicked, this, [this] { runInitialize(); });
    connect(_signOut, &QPushButton::clicked, this, [this] { signOutQuietly(_controller); });

    // The fields of the modes.
    _name = new QLineEdit;
    _name->setObjectName(QStringLiteral("auth-name"));
    _name->setMaxLength(80);
    _name->setProperty(autofillHintProperty, QStringLiteral("name"));
    _name->addAction(ui::glyphIcon(userIcon, palette().color(QPalette::PlaceholderText)), QLineEdit::LeadingPosition);
    _nameRow = fieldRow(QStringLiteral("Name"), _name, &_nameError);
    _email = new QLineEdit;
    _email->setObjectName(QStringLiteral("auth-email"));
    _email->setMaxLength(254);
    _email->setProperty(autofillHintProperty, QStringLiteral("email"));
    _email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    _emailRow = fieldRow(QStringLiteral("Email"), _email, &_emailError);
    _password = new QLineEdit;
    _password->setObjectName(QStringLiteral("auth-password"));
    // Typed or pasted text beyond 128 characters is cut off by the field. The lower limit of 12 is
    // checked in validate(), and only for a new account.
    _password->setMaxLength(128);
    _password->setEchoMode(QLineEdit::Password);
    _password->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText
                                   | Qt::ImhNoAutoUppercase);
    _passwordToggle = _password->addAction(QIcon(), QLineEdit::TrailingPosition);
    _passwordToggle->setObjectName(QStringLiteral("auth-password-toggle"));
    _passwordRow = fieldRow(QStringLiteral("Password"), _password, &_passwordError);
    // The rows came without a parent; body takes them here and so becomes responsible for deleting
    // them.
    for (QWidget* row : {_nameRow, _emailRow, _passwordRow}) {
        row->setParent(body);
        layout->addWidget(row);
    }
    connect(_name, &QLineEdit::returnPressed, this, [this] { _email->setFocus(); });
    // isVisibleTo() asks whether the row would show inside this page, even while the page itself
    // is not on screen. In the modes without a password Enter leaves the focus where it is.
    connect(_email, &QLineEdit::returnPressed, this, [this] {
        if (_passwordRow->isVisibleTo(this)) {
            _password->setFocus();
        }
    });
    connect(_password, &QLineEdit::returnPressed, this, [this] { submit(); });
    connect(_passwordToggle, &QAction::triggered, this, [this] {
        _obscurePassword = !_obscurePassword;
        refresh();
    });

    // The security check.
    _securityRow = new QWidget(body);
    auto* security = new QVBoxLayout(_securityRow);
    security->setContentsMargins(0, 0, 0, 0);
    auto* securityHead = new QHBoxLayout;
    securityHead->addWidget(textLabel(QStringLiteral("Security check"), _securityRow));
    securityHead->addStretch();
    _refreshChallenge = new QToolButton(_securityRow);
    _refreshChallenge->setObjectName(QStringLiteral("auth-refresh-challenge"));
    _refreshChallenge->setToolTip(QStringLiteral("Refresh security check"));
    _refreshChallenge->setAccessibleName(QStringLiteral("Refresh security check"));
    _refreshChallenge->setIcon(ui::glyphIcon(ui::icons::refreshCw, palette().color(QPalette::ButtonText)));
    securityHead->addWidget(_refreshChallenge);
    security->addLayout(securityHead);
    _challengeSlot = new QVBoxLayout;
    _challengeSlot->setContentsMargins(0, 0, 0, 0);
    security->addLayout(_challengeSlot);
    layout->addWidget(_securityRow);
    // Both calls are needed: the first drops the token and raises the generation, the second
    // notices the new generation and replaces the challenge widget.
    connect(_refreshChallenge, &QToolButton::clicked, this, [this] {
        resetChallenge();
        refresh();
    });

    // No settings: sign-in cannot be offered.
    _offlineBox = new QWidget(body);
    auto* offline = new QVBoxLayout(_offlineBox);
    offline->setContentsMargins(0, 0, 0, 0);
    _offline = textLabel(offlineMessage, _offlineBox, QStringLiteral("auth-offline"));
    _retryConnection = new QPushButton(QStringLiteral("Retry connection"), _offlineBox);
    _retryConnection->setObjectName(QStringLiteral("auth-retry-connection"));
    ui::setButtonKind(_retryConnection, ui::ButtonKind::outlined);
    offline->addWidget(_offline);
    offline->addWidget(_retryConnection, 0, Qt::AlignLeft);
    layout->addWidget(_offlineBox);
    connect(_retryConnection, &QPushButton::clicked, this, [this] { runInitialize(); });

    _main = new QPushButton(body);
    _main->setObjectName(QStringLiteral("auth-submit"));
    _main->setMinimumHeight(40);
    ui::setButtonKind(_main, ui::ButtonKind::filled);
    // The progress bar lies inside the button, over the place of its text, which refresh() empties
    // while busy.
    auto* mainLayout = new QHBoxLayout(_main);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    auto* progress = new QProgressBar(_main);
    progress->setObjectName(QStringLiteral("auth-submit-progress"));
    // A range from 0 to 0 makes Qt show a moving busy indicator without a percentage.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedSize(18, 18);
    progress->hide();
    _mainProgress = progress;
    mainLayout->addWidget(progress, 0, Qt::AlignCenter);
    layout->addWidget(_main);
    connect(_main, &QPushButton::clicked, this, [this] { submit(); });

    _forgot = linkButton(QStringLiteral("Forgot password?"), body, QStringLiteral("auth-forgot"));
    _switch = linkButton(QString(), body, QStringLiteral("auth-switch"));
    _back = linkButton(QStringLiteral("Back to sign in"), body, QStringLiteral("auth-back"));
    for (QPushButton* link : {_forgot, _switch, _back}) {
        layout->addWidget(link, 0, Qt::AlignLeft);
    }
    connect(_forgot, &QPushButton::clicked, this, [this] { forgotPassword(); });
    connect(_switch, &QPushButton::clicked, this, [this] { switchSignUp(); });
    connect(_back, &QPushButton::clicked, this, [this] { backToSignIn(); });

    _privacy = linkButton(QStringLiteral("Privacy policy"), body, QStringLiteral("auth-privacy"));
    layout->addWidget(_privacy, 0, Qt::AlignLeft);
    connect(_privacy, &QPushButton::clicked, this, [this] { openPrivacyPolicy(); });

    layout->addWidget(ui::makeDivider(body));
    _sample = new QPushButton(QStringLiteral("Explore sample"), body);
    _sample->setObjectName(QStringLiteral("explore-sample"));
    ui::setButtonKind(_sample, ui::ButtonKind::outlined);
    layout->addWidget(_sample);
    auto* caption = textLabel(QStringLiteral("Charts and fictional sample history. No account or broker connection."),
                              body, QStringLiteral("explore-sample-caption"));
    layout->addWidget(caption);
    _sampleMessage = textLabel(sampleFailedMessage, body, QStringLiteral("auth-sample-message"));
    _sampleMessage->setProperty("liveRegion", true);
    _sampleMessage->hide();
    layout->addWidget(_sampleMessage);
    connect(_sample, &QPushButton::clicked, this, [this] { openSample(); });
    // Hiding once is enough, as refresh() changes the text and enabled state of this button but
    // never its visibility.
    if (!_services.sampleWorkspace) {
        _sample->hide();
        caption->hide();
    }

    ui::GlassCardOptions options;
    options.key = QStringLiteral("auth-card");
    options.radius = 18;
    options.padding = QMargins(26, 26, 26, 26);
    _card = new ui::GlassCard(body, options);
    return _card;
}

// The controller's stage outranks the local flags, and recovery outranks sign-up. With _signUp and
// _recovery both set, the page is in recovery; once the stage is verifyEmail it is in verification
// whatever the flags say. A controller that is gone counts as signed out.
AuthPage::Mode AuthPage::mode() const
{
    const AuthStage stage = _controller ? _controller->stage() : AuthStage::signedOut;
    if (stage == AuthStage::unavailable) {
        return Mode::reconnect;
    }
    if (stage == AuthStage::verifyEmail) {
        return Mode::verification;
    }
    if (_recovery) {
        return Mode::recovery;
    }
    return _signUp ? Mode::createAccount : Mode::signIn;
}

// Anything other than the name or email field is taken to be the password field.
QLabel* AuthPage::errorLabel(const QLineEdit* field) const
{
    return field == _name ? _nameError : field == _email ? _emailError : _passwordError;
}

// Asks isHidden(), not isVisible(), so an error counts even while a parent of the label is off
// screen.
QString AuthPage::fieldError(const QLineEdit* field) const
{
    const QLabel* label = errorLabel(field);
    return label->isHidden() ? QString() : label->text();
}

// Can be called at any time and as often as needed: it recomputes the page from the current state.
// What it changes beyond the widgets' looks is the last announced message and, through
// updateChallenge(), the challenge widget.
void AuthPage::refresh()
{
    if (!_controller) {
        return;
    }
    AuthController& controller = *_controller;
    const Mode current = mode();
    const bool busy = controller.busy();
    const std::optional<AuthSettings>& settings = controller.settings();

    static const QMap<Mode, QString> titles{
        {Mode::reconnect, QStringLiteral("Reconnect securely")},
        {Mode::verification, QStringLiteral("Check your email")},
        {Mode::recovery, QStringLiteral("Recover your account")},
        {Mode::createAccount, QStringLiteral("Create your Velk account")},
        {Mode::signIn, QStringLiteral("Welcome back.")},
    };
    _title->setText(titles.value(current));
    if (controller.stage() == AuthStage::verifyEmail) {
        _subtitle->setText(QStringLiteral("Open the verification link in your inbox, then return here to sign in."));
    } else if (_recovery) {
        _subtitle->setText(QStringLiteral("We’ll email a secure link if your account is eligible."));
    } else if (controller.stage() == AuthStage::unavailable) {
        _subtitle->setText(QStringLiteral("Your workspace stays locked until the session can be checked."));
    } else {
        _subtitle->setText(QStringLiteral("Use your existing Velk login. Your membership and paid slots stay linked."));
    }

    // The controller's sentence: an error wins over a notice.
    const bool isError = !controller.error().isEmpty();
    const QString message = isError ? controller.error() : controller.notice();
    _message->setVisible(!message.isEmpty());
    if (!message.isEmpty()) {
        const ui::VelkTheme& theme = ui::themeOf(this);
        QPalette palette = _message->palette();
        palette.setColor(QPalette::Window, isError ? theme.scheme.errorContainer : theme.scheme.primaryContainer);
        palette.setColor(QPalette::WindowText,
                         isError ? theme.scheme.onErrorContainer : theme.scheme.onPrimaryContainer);
        _message->setPalette(palette);
        _message->setProperty("messageKind", isError ? QStringLiteral("error") : QStringLiteral("notice"));
        _message->setText(message);
        _message->setAccessibleName(message);
    }
    // Announces a message when it changes, not at each refresh, or toggling the password would
    // read it out again. An empty message is remembered too, so the same error is announced anew
    // if it returns after being cleared.
    if (message != _shownMessage) {
        _shownMessage = message;
        if (!message.isEmpty()) {
            announce(_message);
        }
    }

    const bool reconnect = current == Mode::reconnect;
    _reconnect->setVisible(reconnect);
    _retrySecure->setEnabled(!busy);
    _signOut->setEnabled(!busy);

    _nameRow->setVisible(current == Mode::createAccount);
    _emailRow->setVisible(!reconnect);
    _passwordRow->setVisible(current == Mode::createAccount || current == Mode::signIn);
    for (QLineEdit* field : {_name, _email, _password}) {
        field->setEnabled(!busy);
    }
    // The hint follows the mode because one field serves both purposes: a new password when
    // creating an account, the existing one when signing in.
    _password->setProperty(autofillHintProperty, current == Mode::createAccount ? QStringLiteral("newPassword")
                                                                                 : QStringLiteral("password"));
    _password->setEchoMode(_obscurePassword ? QLineEdit::Password : QLineEdit::Normal);
    const QColor iconColour = palette().color(QPalette::PlaceholderText);
    _passwordToggle->setIcon(ui::glyphIcon(_obscurePassword ? ui::icons::eye : ui::icons::eyeOff, iconColour));
    _passwordToggle->setToolTip(_obscurePassword ? QStringLiteral("Show password") : QStringLiteral("Hide password"));
    _passwordToggle->setText(_passwordToggle->toolTip());

    // Without settings it is unknown whether a check is needed, so none is shown; the offline box
    // below takes its place.
    const bool verification = !reconnect && settings && settings->verificationRequired;
    _securityRow->setVisible(verification);
    _refreshChallenge->setEnabled(!busy);
    updateChallenge(verification);

    _offlineBox->setVisible(!reconnect && !settings);
    _retryConnection->setEnabled(!busy);

    static const QMap<Mode, QString> actions{
        {Mode::verification, QStringLiteral("Resend verification email")},
        {Mode::recovery, QStringLiteral("Send recovery email")},
        {Mode::createAccount, QStringLiteral("Create account")},
        {Mode::signIn, QStringLiteral("Sign in")},
    };
    _main->setVisible(!reconnect);
    _main->setText(busy ? QString() : actions.value(current));
    _main->setAccessibleName(actions.value(current));
    _mainProgress->setVisible(busy);
    // Settings are required in every mode. If they ask for verification, the button stays disabled
    // until receiveToken() has stored a token, and is disabled again when resetChallenge() clears
    // it.
    _main->setEnabled(!busy && settings && (!settings->verificationRequired || !_token.isEmpty()));

    const bool recoveryOffered = settings && settings->recoveryAvailable;
    // The links disappear while a request runs, so the mode cannot be switched with them halfway
    // through.
    const bool links = !busy && !reconnect;
    _back->setVisible(links && (current == Mode::verification || current == Mode::recovery));
    _forgot->setVisible(links && recoveryOffered && (current == Mode::signIn || current == Mode::createAccount));
    _switch->setVisible(links && (current == Mode::signIn || current == Mode::createAccount));
    _switch->setText(current == Mode::createAccount ? QStringLiteral("Already have an account? Sign in")
                                                    : QStringLiteral("New to Velk? Create an account"));

    _sample->setText(_openingSample ? QStringLiteral("Opening sample…") : QStringLiteral("Explore sample"));
    _sample->setEnabled(!busy && !_openingSample);
}

// Keeps at most one challenge, named after its generation. With "challenge-3" in place and the
// generation raised to 4, the old widget goes and "challenge-4" is created; with the generation
// unchanged the widget stays, so a refresh does not interrupt a check in progress.
void AuthPage::updateChallenge(bool wanted)
{
    const QString key = QStringLiteral("challenge-") + QString::number(_challengeGeneration);
    if (_challenge && (!wanted || _challenge->objectName() != key)) {
        SecurityChallenge* old = _challenge;
        _challenge = nullptr;
        _challengeSlot->removeWidget(old);
        old->hide();
        // Deletion waits for the event loop, so a challenge whose own code is still on the call
        // stack can return first.
        old->deleteLater();
    }
    if (!wanted || _challenge) {
        return;
    }
    // The callback holds the page weakly, because a token may be delivered after the page has been
    // destroyed.
    QPointer<AuthPage> self(this);
    _challenge = new SecurityChallenge(_services.challengeOpener, _services.lifecycle, [self](const QString& token) {
        if (self) {
            self->receiveToken(token);
        }
    });
    _challenge->setObjectName(key);
    _challenge->setParent(_securityRow);
    _challengeSlot->addWidget(_challenge);
    _challenge->show();
}

// Stores an empty token as well, which disables the main button again when verification is
// required. A page that was explicitly hidden ignores the result.
void AuthPage::receiveToken(const QString& token)
{
    if (!shown()) {
        return;
    }
    _token = token;
    refresh();
}

// Changes only the state. The caller has to call refresh() afterwards, or the old challenge stays
// on screen without a token to match.
void AuthPage::resetChallenge()
{
    _token.clear();
    ++_challengeGeneration;
}

// True unless hide() was called on the page itself. Qt also marks a widget that has never been
// shown as hidden, but without the explicit flag, so both are tested; isVisible() would be false
// for a new page or one inside a hidden parent.
bool AuthPage::shown() const
{
    // The gate hides a page it is about to drop.
    return !(testAttribute(Qt::WA_WState_ExplicitShowHide) && testAttribute(Qt::WA_WState_Hidden));
}

void AuthPage::dropFocus()
{
    // Focus held by a widget outside this page is left alone.
    if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused)) {
        focused->clearFocus();
    }
}

void AuthPage::clearFieldErrors()
{
    for (QLabel* label : {_nameError, _emailError, _passwordError}) {
        label->clear();
        label->hide();
    }
}

// Reports and clears alike: an empty text hides the label and removes the accessible description.
void AuthPage::setFieldError(QLineEdit* field, const QString& text)
{
    QLabel* label = errorLabel(field);
    label->setText(text);
    label->setVisible(!text.isEmpty());
    field->setAccessibleDescription(text);
}

// Checks all fields of the current mode without stopping at the first failure, so every error
// shows at once. Verification and recovery check the email alone, and reconnect checks nothing.
bool AuthPage::validate()
{
    clearFieldErrors();
    const Mode current = mode();
    bool passed = true;
    const auto check = [&](QLineEdit* field, const QString& sentence) {
        setFieldError(field, sentence);
        if (!sentence.isEmpty()) {
            passed = false;
        }
    };
    if (current == Mode::createAccount) {
        check(_name, _name->text().trimmed().isEmpty() ? QStringLiteral("Enter your name.") : QString());
    }
    if (current != Mode::reconnect) {
        check(_email, validEmail(_email->text().trimmed()) ? QString() : QStringLiteral("Enter a valid email address."));
    }
    if (current == Mode::createAccount || current == Mode::signIn) {
        QString sentence;
        if (_password->text().isEmpty()) {
            sentence = QStringLiteral("Enter your password.");
        } else if (current == Mode::createAccount && _password->text().size() < 12) {
            sentence = QStringLiteral("Use at least 12 characters.");
        }
        check(_password, sentence);
    }
    return passed;
}

// Runs the action of the current mode: resending the verification email, sending the recovery
// email, or signing in or up. It copies the inputs before waiting and reads no field afterwards,
// since the page may be gone or changed by then. A busy controller or the reconnect mode makes it
// return without effect.
QCoro::Task<void> AuthPage::submit()
{
    QPointer<AuthPage> self(this);
    QPointer<AuthController> controller = _controller;
    if (!controller || controller->busy() || mode() == Mode::reconnect) {
        co_return;
    }
    // Must come before the password field is cleared below, as it reads the field's text.
    if (!validate()) {
        co_return;
    }
    dropFocus();
    // The password moves from the field to a local copy, so it is off the form during the request
    // and has to be typed again after a failure.
    const QString password = _password->text();
    _password->clear();
    const QString email = _email->text();
    const QString token = _token;
    try {
        // Follows the precedence of mode(): the verification stage first, then recovery, then the
        // form. The last argument of emailAction() tells recovery from resending.
        if (controller->stage() == AuthStage::verifyEmail) {
            auto action = controller->emailAction(email.trimmed(), token, false);
            co_await std::move(action);
        } else if (_recovery) {
            auto action = controller->emailAction(email.trimmed(), token, true);
            co_await std::move(action);
        } else {
            // Stays unset when signing in, so the controller receives a name only for a new
            // account.
            std::optional<QString> name;
            if (_signUp) {
                name = _name->text();
            }
            auto action = controller->submit(token, email, name, password);
            co_await std::move(action);
        }
    } catch (...) {
        // The controller shows its own sentences; nothing may escape the click.
    }
    // The pointer is tested first because shown() is a call on the page itself. Controller and
    // page can vanish independently, hence the separate test further down.
    if (!self || !shown()) {
        co_return;
    }
    // A token serves one attempt. Whether that succeeded or failed, the next one starts with a
    // fresh challenge.
    resetChallenge();
    refresh();
    if (controller && controller->stage() == AuthStage::verified) {
        _services.autofill->finish(false);
    }
}

// Serves both retry buttons. It touches nothing of the page after the wait and so needs no check
// that the page survived; the result arrives through the controller binding. Exceptions end here
// because the click handlers do not receive them.
QCoro::Task<void> AuthPage::runInitialize()
{
    QPointer<AuthController> controller = _controller;
    if (!controller) {
        co_return;
    }
    try {
        auto task = controller->initialize();
        co_await std::move(task);
    } catch (...) {
    }
}

// Clearing the flags would not be enough: in the verification stage mode() ignores them, so the
// controller has to leave that stage as well.
void AuthPage::backToSignIn()
{
    if (_controller) {
        _controller->showSignIn();
    }
    _signUp = false;
    _recovery = false;
    restartForm();
}

// Leaves _signUp as it is, because recovery outranks it in mode(); backToSignIn() clears both.
void AuthPage::forgotPassword()
{
    _recovery = true;
    restartForm();
}

void AuthPage::switchSignUp()
{
    if (_controller) {
        _controller->showSignIn();
    }
    _signUp = !_signUp;
    restartForm();
}

// Name and email stay filled in across a change of mode; the password, the field errors and the
// token do not. The reset has to precede refresh(), which puts the new challenge in place.
void AuthPage::restartForm()
{
    _password->clear();
    clearFieldErrors();
    resetChallenge();
    refresh();
}

// Does nothing without a surrounding navigator or a privacy page to push.
void AuthPage::openPrivacyPolicy()
{
    ui::Navigator* navigator = ui::Navigator::of(this);
    if (!navigator || !_services.privacyPolicy) {
        return;
    }
    navigator->push(_services.privacyPolicy);
}

// Reads the configuration away from the interface thread, then opens the sample or shows the
// failure message. A missing file, unusable content and an exception all count as the same
// failure: no configuration.
QCoro::Task<void> AuthPage::openSample()
{
    if (_openingSample || !_controller || _controller->busy() || !_services.sampleWorkspace) {
        co_return;
    }
    QPointer<AuthPage> self(this);
    dropFocus();
    _password->clear();
    // Set before the first wait, so a second click during the read returns at the top.
    _openingSample = true;
    refresh();
    std::optional<Json> config;
    try {
        QFuture<std::optional<Json>> reading = QtConcurrent::run(models::readJsonObjectFile, _services.sampleConfigPath);
        config = co_await reading;
    } catch (...) {
        config.reset();
    }
    if (!self) {
        co_return;
    }
    if (shown()) {
        if (config) {
            showSample(*config);
        } else {
            showSampleMessage();
        }
        _openingSample = false;
        refresh();
    }
}

// Keeps a copy of the configuration, since the argument belongs to the coroutine that called. If
// no view is created the copy is dropped again and the sign-in view stays in front.
void AuthPage::showSample(const Json& config)
{
    _sampleConfig = config;
    QPointer<AuthPage> self(this);
    // The view may call back after the page is gone, so the close callback holds the page weakly.
    _sampleView = _services.sampleWorkspace(config, [self] {
        if (self) {
            self->closeSample();
        }
    }, this);
    if (!_sampleView) {
        _sampleConfig.reset();
        return;
    }
    _pages->addWidget(_sampleView);
    _pages->setCurrentWidget(_sampleView);
}

// A repeated call finds no view and changes nothing more. The pointer is cleared before the view
// is taken out, and deletion is deferred because the request to close can come from the view
// itself.
void AuthPage::closeSample()
{
    _sampleConfig.reset();
    if (_sampleView) {
        QWidget* view = _sampleView;
        _sampleView = nullptr;
        _pages->setCurrentWidget(_signInView);
        _pages->removeWidget(view);
        view->hide();
        view->deleteLater();
    }
}

void AuthPage::showSampleMessage()
{
    _sampleMessage->show();
    announce(_sampleMessage);
    // Without a timer service the message simply stays visible.
    if (!_services.timers) {
        return;
    }
    // One timer is created at the first failure and started again for later ones, so the
    // connection to hide() is made once.
    if (!_sampleMessageTimer) {
        _sampleMessageTimer = _services.timers->createTimer(this);
        _sampleMessageTimer->setSingleShot(true);
        connect(_sampleMessageTimer.get(), &platform::Timer::timeout, _sampleMessage, &QWidget::hide);
    }
    _sampleMessageTimer->start(sampleMessageMs);
}

void AuthPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateLayout();
}

// Chooses between the wide arrangement with the welcome panel and a single column; wide needs both
// enough width and enough height, so a broad but low window gets the column. Widths are set
// explicitly because the row is centred and would not stretch by itself.
void AuthPage::updateLayout()
{
    // No on-screen keyboard takes height on the desktop.
    _wide = width() >= wideMinWidth && height() >= wideMinHeight;
    _welcome->setVisible(_wide);
    // The 48 are the left and right margins of 24 around the row: a page 400 wide leaves 352. The
    // lower bound of 0 keeps a very narrow page from asking for a negative width.
    const int available = std::max(0, width() - 48);
    // The welcome panel's parent is the row host that also holds the card, so setting its width
    // limits both.
    QWidget* body = _welcome->parentWidget();
    if (_wide) {
        _card->setFixedWidth(wideCardWidth);
        body->setFixedWidth(std::min(available, bodyMaxWidth));
    } else {
        const int width = std::min(available, narrowCardMaxWidth);
        _card->setFixedWidth(width);
        body->setFixedWidth(width);
    }
}

} // namespace velk::app

#include "moc_auth_page.cpp"
