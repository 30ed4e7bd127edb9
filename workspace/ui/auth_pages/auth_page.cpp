/*
 * Runs sign-in, account creation and password recovery in one form whose mode is held in flags.
 * Buttons and replies change the flags, and refresh() derives the texts and visible rows from
 * them. submit() checks the fields, needs the service's settings to have been read, sends the
 * request and hands a new session to the store. A challenge token serves one submission:
 * afterwards it is cleared and the generation number raised, which gives the challenge slot a new
 * key. Closing goes through closeRequested, which showVelkSignIn() turns into the result its
 * caller waits for.
 */
#include "workspace/ui/auth_pages/auth_page.h"

#include "workspace/core/models/models.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/service/velk_api_error.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/auth_pages/auth_support.h"
#include "workspace/ui/auth_pages/security_challenge.h"
#include "workspace/ui/chrome/velk_logo.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/shell/workspace_navigation.h"
#include "workspace/ui/shell/workspace_routes.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/change_binding.h"
#include "workspace/ui/view/keyed_slot.h"
#include "workspace/ui/view/navigator.h"
#include "workspace/ui/view/post_frame.h"
#include "workspace/ui/welcome_scene/onboarding_scene.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace velk::ui {

namespace {

// What the page says in each state; the first matching row wins.
struct StateTexts {
    QString eyebrow;
    QString headline;
    QString body;
};

// The sent state is tested first because submit() leaves _signUp or _reset set when it sets _sent.
// Recovery comes before account creation in the same way.
StateTexts textsFor(bool sent, bool reset, bool signUp)
{
    if (sent)
        return {QStringLiteral("Check your inbox"), QStringLiteral("One step closer."),
                QStringLiteral("If this address is eligible, you’ll receive an email with the next step. Open the "
                               "secure link, then return to sign in.")};
    if (reset)
        return {QStringLiteral("Your workspace awaits"), QStringLiteral("Let’s get you back in."),
                QStringLiteral("Enter your Velk email. We’ll send a secure reset link if recovery is available.")};
    if (signUp)
        return {QStringLiteral("Get started"), QStringLiteral("Create your Velk account"),
                QStringLiteral("Verify your email. Then follow the guide for referral approval, membership and MT5 "
                               "connection.")};
    return {QStringLiteral("Your workspace awaits"), QStringLiteral("Welcome back."),
            QStringLiteral("Continue your research with your existing Quenzar Velk account.")};
}

// The failure's own sentence (the client's or the store's); any other failure
// still gets one.
QString failureSentence(const std::exception_ptr& failure)
{
    // The pointer must not be empty. Both callers pass the current exception from within a catch
    // block.
    try {
        std::rethrow_exception(failure);
    } catch (const workspace::VelkApiError& error) {
        return error.message();
    } catch (...) {
        return QStringLiteral("Velk could not complete this request. Please try again.");
    }
}

// Fixed texts of the page in a line height of their own (rich text: none of
// them comes from the service or the member).
QLabel* spacedText(const QString& text, qreal lineHeight, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    // The text is escaped before line feeds become break tags, or the tags would be escaped too.
    // The factor is rounded, not cut, because 1.15 times 100 falls just under 115 in floating
    // point and would otherwise give 114.
    label->setText(QStringLiteral("<div style=\"line-height:%1%\">%2</div>")
                       .arg(qRound(lineHeight * 100))
                       .arg(text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br/>"))));
    // Assistive software gets the plain sentence instead of the markup.
    label->setAccessibleName(text);
    return label;
}

// Replaces the text of a label made by spacedText(), repeating the line height because it lives in
// the markup. Line feeds are not turned into breaks here; the headlines passed in have none.
void setSpacedText(QLabel* label, const QString& text, qreal lineHeight)
{
    label->setText(QStringLiteral("<div style=\"line-height:%1%\">%2</div>")
                       .arg(qRound(lineHeight * 100))
                       .arg(text.toHtmlEscaped()));
    label->setAccessibleName(text);
}

void setFontOf(QWidget* widget, const VelkTheme& theme, int pixels, int weight)
{
    widget->setFont(velkFont(theme, pixels, weight));
}

QScrollArea* plainScroll(QWidget* parent, const QString& key)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setObjectName(key);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the view. With the horizontal bar off, anything wider than
    // the view could not be scrolled to, so long texts in it have to wrap.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The page's background shows through.
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    return scroll;
}

QWidget* transparentBox(QWidget* parent)
{
    auto* box = new QWidget(parent);
    box->setAutoFillBackground(false);
    box->setAttribute(Qt::WA_TranslucentBackground);
    return box;
}

} // namespace

bool validSignInEmail(const QString& text)
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[^\\s@]+@[^\\s@]+\\.[^\\s@]+")));
    return pattern.match(text.trimmed()).hasMatch();
}

AuthPage::AuthPage(workspace::VelkStore& store, AuthPageOptions options, QWidget* parent)
    : QWidget(parent), _store(&store)
{
    setObjectName(QStringLiteral("auth-page"));
    // The page background lies under the transparent title bar as well.
    auto* page = transparentBox(nullptr);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildTitleBar());

    _bodyArea = transparentBox(nullptr);
    _bodyArea->setObjectName(QStringLiteral("auth-body"));
    auto* centring = new QHBoxLayout(_bodyArea);
    centring->setContentsMargins(0, 0, 0, 0);
    centring->setSpacing(0);
    _row = transparentBox(_bodyArea);
    _row->setObjectName(QStringLiteral("auth-row"));
    _row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* row = new QHBoxLayout(_row);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(buildWelcome(options), 1);
    // The one form column: a layout switch resizes it and never rebuilds it,
    // so its fields, token and mode stay.
    row->addWidget(buildFormColumn());
    centring->addWidget(_row);
    _bodyArea->installEventFilter(this);
    layout->addWidget(_bodyArea, 1);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new Aurora(page, this));

    // Bound after the whole tree is built, because followStore() sets fonts and icons on widgets
    // of the title bar, the welcome side and the form.
    bindRebuild(this, _store, [this] { followStore(); });
    // The first layout and refresh come before the page is shown, so that it opens in sign-in
    // mode. The settings are asked for only after the first show.
    updateLayout();
    refresh();
    afterFirstShow(this, [this] { loadSettings(); });
}

AuthPage::~AuthPage() = default;

QWidget* AuthPage::buildTitleBar()
{
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("auth-title-bar"));
    bar->setFixedHeight(52);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(8, 0, 16, 0);
    layout->setSpacing(4);
    _back = new QToolButton(bar);
    _back->setObjectName(QStringLiteral("auth-back"));
    _back->setToolTip(QStringLiteral("Back"));
    _back->setAccessibleName(QStringLiteral("Back"));
    _back->setAutoRaise(true);
    _back->setIconSize(QSize(24, 24));
    layout->addWidget(_back);
    _title = plainLabel(QStringLiteral("Quenzar Velk"), bar);
    _title->setObjectName(QStringLiteral("auth-title"));
    layout->addWidget(_title, 1);
    _appearance = new QToolButton(bar);
    _appearance->setObjectName(QStringLiteral("auth-appearance"));
    _appearance->setAutoRaise(true);
    _appearance->setIconSize(QSize(20, 20));
    layout->addWidget(_appearance);
    // An empty result means that the member left without signing in; showVelkSignIn() returns no
    // value for it.
    connect(_back, &QToolButton::clicked, this, [this] { Q_EMIT closeRequested(QVariant()); });
    connect(_appearance, &QToolButton::clicked, this, [this] {
        if (_store)
            _store->toggleTheme();
    });
    return bar;
}

// Builds the side shown next to the form in the wide layout; updateLayout() hides it in the narrow
// one. The stretches above and below keep its content centred in height.
QWidget* AuthPage::buildWelcome(const AuthPageOptions& options)
{
    _welcome = plainScroll(nullptr, QStringLiteral("auth-welcome"));
    auto* content = transparentBox(_welcome);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(20, 20, 56, 32);
    layout->setSpacing(0);
    layout->addStretch(1);
    layout->addWidget(new Eyebrow(QStringLiteral("YOUR PRIVATE WORKSPACE"), content), 0, Qt::AlignLeft);
    layout->addSpacing(16);
    auto* headline = spacedText(QStringLiteral("A place for your\nnext move."), 1.1, content);
    // followStore() finds this label and the lines below by object name among the direct children
    // of the content widget. Renaming or nesting them would leave their fonts unset.
    headline->setObjectName(QStringLiteral("auth-welcome-headline"));
    layout->addWidget(headline);
    layout->addSpacing(16);
    auto* lines =
        spacedText(QStringLiteral("Your accounts, charts and trading tools.\nConnected wherever you work."), 1.6, content);
    lines->setObjectName(QStringLiteral("auth-welcome-lines"));
    layout->addWidget(lines);
    layout->addSpacing(32);
    _scene = new OnboardingScene(content, options.clock, options.timers);
    layout->addWidget(_scene);
    layout->addStretch(1);
    _welcome->setWidget(content);
    return _welcome;
}

// Stacks logo, steps, heading, text, return button and form card. The heading and text start empty
// and get their words from refresh(), as does the choice between the return button and the card.
QWidget* AuthPage::buildFormColumn()
{
    _formColumn = plainScroll(nullptr, QStringLiteral("auth-form-column"));
    auto* list = transparentBox(_formColumn);
    auto* layout = new QVBoxLayout(list);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(0);
    layout->addSpacing(4);
    _logo = new QLabel(list);
    _logo->setObjectName(QStringLiteral("auth-logo"));
    _logo->setFixedSize(40, 40);
    _logo->setPixmap(velkLogoPixmap(40, devicePixelRatioF()));
    _logo->setAccessibleName(QStringLiteral("Quenzar Velk"));
    layout->addWidget(_logo, 0, Qt::AlignLeft);
    layout->addSpacing(16);

    // The space below the steps belongs to this box, so hiding the box takes the gap away too.
    _pills = transparentBox(list);
    _pills->setObjectName(QStringLiteral("auth-steps"));
    auto* pillsColumn = new QVBoxLayout(_pills);
    pillsColumn->setContentsMargins(0, 0, 0, 20);
    auto* wrap = new WrapLayout(nullptr, 8);
    pillsColumn->addLayout(wrap);
    wrap->addWidget(new Pill(QStringLiteral("1 · Create"), accent::blue, std::nullopt, _pills));
    wrap->addWidget(new Pill(QStringLiteral("2 · Verify"), accent::purple, std::nullopt, _pills));
    wrap->addWidget(new Pill(QStringLiteral("3 · Set up"), accent::green, std::nullopt, _pills));
    layout->addWidget(_pills);

    _eyebrow = new Eyebrow(QString(), list);
    _eyebrow->setObjectName(QStringLiteral("auth-eyebrow"));
    layout->addWidget(_eyebrow, 0, Qt::AlignLeft);
    layout->addSpacing(10);
    _headline = spacedText(QString(), 1.15, list);
    _headline->setObjectName(QStringLiteral("auth-headline"));
    layout->addWidget(_headline);
    layout->addSpacing(12);
    _body = plainLabel(QString(), list);
    _body->setObjectName(QStringLiteral("auth-body-text"));
    _body->setWordWrap(true);
    layout->addWidget(_body);
    layout->addSpacing(20);

    _return = new QPushButton(QStringLiteral("Return to sign in"), list);
    _return->setObjectName(QStringLiteral("auth-return"));
    setButtonKind(_return, ButtonKind::filled);
    layout->addWidget(_return);
    connect(_return, &QPushButton::clicked, this, [this] { returnToSignIn(); });
    layout->addWidget(buildFormCard());
    layout->addSpacing(24);
    layout->addStretch(1);
    _formColumn->setWidget(list);
    return _formColumn;
}

// Puts caption, input and a hidden error line in one box and hands the error line back through
// `error`. The input needs its object name beforehand, since the error's name is made from it:
// "auth-email" gives "auth-email-error". The box becomes the input's parent and so its owner.
QWidget* AuthPage::fieldRow(const QString& caption, QLineEdit* field, TonedText** error, QWidget* parent)
{
    auto* box = transparentBox(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* label = plainLabel(caption, box);
    label->setBuddy(field);
    layout->addWidget(label);
    field->setParent(box);
    field->setAccessibleName(caption);
    field->setPlaceholderText(caption);
    field->setMinimumHeight(40);
    layout->addWidget(field);
    *error = new TonedText(accent::red, box);
    (*error)->setObjectName(field->objectName() + QStringLiteral("-error"));
    (*error)->hide();
    layout->addWidget(*error);
    return box;
}

// Builds the fields, the challenge slot, the message and the buttons for all modes at once, and
// wires them. Nothing is chosen here by mode: refresh() hides what does not apply, which keeps
// typed text when the member changes mode.
QWidget* AuthPage::buildFormCard()
{
    auto* form = transparentBox(nullptr);
    auto* layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const QColor fieldIcon = palette().color(QPalette::PlaceholderText);

    _name = new QLineEdit;
    _name->setObjectName(QStringLiteral("auth-name"));
    _name->setMaxLength(80);
    _name->setProperty("autofillHint", QStringLiteral("name"));
    _name->addAction(glyphIcon(icons::user2, fieldIcon), QLineEdit::LeadingPosition);
    // An outer box carries the 16 pixels below the name field, so that hiding the row in sign-in
    // and recovery leaves no gap.
    _nameRow = transparentBox(form);
    auto* nameColumn = new QVBoxLayout(_nameRow);
    nameColumn->setContentsMargins(0, 0, 0, 16);
    nameColumn->addWidget(fieldRow(QStringLiteral("Full name"), _name, &_nameError, _nameRow));
    layout->addWidget(_nameRow);

    _email = new QLineEdit;
    _email->setObjectName(QStringLiteral("auth-email"));
    _email->setProperty("autofillHint", QStringLiteral("email"));
    _email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    _email->addAction(glyphIcon(icons::mail, fieldIcon), QLineEdit::LeadingPosition);
    auto* emailRow = transparentBox(form);
    auto* emailColumn = new QVBoxLayout(emailRow);
    emailColumn->setContentsMargins(0, 0, 0, 16);
    emailColumn->addWidget(fieldRow(QStringLiteral("Email address"), _email, &_emailError, emailRow));
    layout->addWidget(emailRow);

    _password = new QLineEdit;
    _password->setObjectName(QStringLiteral("auth-password"));
    _password->setMaxLength(128);
    _password->setEchoMode(QLineEdit::Password);
    _password->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText
                                   | Qt::ImhNoAutoUppercase);
    _password->addAction(glyphIcon(icons::lockKeyhole, fieldIcon), QLineEdit::LeadingPosition);
    // The toggle has no icon or text yet; refresh() sets both from _passwordHidden.
    _passwordToggle = _password->addAction(QIcon(), QLineEdit::TrailingPosition);
    _passwordToggle->setObjectName(QStringLiteral("auth-password-toggle"));
    _passwordRow = fieldRow(QStringLiteral("Password"), _password, &_passwordError, form);
    _passwordHint = plainLabel(QStringLiteral("At least 12 characters"), _passwordRow);
    _passwordHint->setObjectName(QStringLiteral("auth-password-hint"));
    _passwordHint->setForegroundRole(QPalette::PlaceholderText);
    // Added to the password row's own layout, so the hint disappears with the row in recovery,
    // whatever its own visibility.
    _passwordRow->layout()->addWidget(_passwordHint);
    layout->addWidget(_passwordRow);

    _forgot = new QPushButton(QStringLiteral("Forgot password?"), form);
    _forgot->setObjectName(QStringLiteral("auth-forgot"));
    setButtonKind(_forgot, ButtonKind::text);
    layout->addWidget(_forgot, 0, Qt::AlignRight);

    QPointer<AuthPage> self(this);
    // The slot makes its challenge through this function, so it holds a guarded pointer and
    // returns nothing once the page or the store has gone. The token arrives by callback and waits
    // in _token for submit().
    _challengeSlot = new KeyedSlot(
        [self](QWidget* parent) -> QWidget* {
            if (!self || !self->_store)
                return nullptr;
            return new SecurityChallenge(self->_store->api().origin(), [self](const QString& token) {
                // Kept while the page is shown; a late message finds no page.
                if (self)
                    self->_token = token;
            }, parent);
        },
        form);
    _challengeSlot->setObjectName(QStringLiteral("auth-challenge-slot"));
    layout->addWidget(_challengeSlot);

    _messageRow = transparentBox(form);
    auto* messageColumn = new QVBoxLayout(_messageRow);
    messageColumn->setContentsMargins(0, 12, 0, 12);
    _messageText = new TonedText(accent::red, _messageRow);
    _messageText->setObjectName(QStringLiteral("auth-message"));
    messageColumn->addWidget(_messageText);
    layout->addWidget(_messageRow);

    layout->addSpacing(16);
    _primary = new QPushButton(form);
    _primary->setObjectName(QStringLiteral("auth-submit"));
    _primary->setMinimumHeight(44);
    _primary->setIconSize(QSize(18, 18));
    setButtonKind(_primary, ButtonKind::filled);
    // The button gets a layout of its own so that the spinner can sit at its left edge while a
    // request runs. refresh() removes the arrow icon for that time.
    auto* primaryLayout = new QHBoxLayout(_primary);
    primaryLayout->setContentsMargins(16, 0, 16, 0);
    _spinner = new Spinner(18, _primary);
    _spinner->setObjectName(QStringLiteral("auth-submit-spinner"));
    primaryLayout->addWidget(_spinner, 0, Qt::AlignVCenter);
    primaryLayout->addStretch(1);
    _spinner->hide();
    layout->addWidget(_primary);

    layout->addSpacing(12);
    _modeButton = new QPushButton(form);
    _modeButton->setObjectName(QStringLiteral("auth-mode"));
    setButtonKind(_modeButton, ButtonKind::text);
    layout->addWidget(_modeButton);

    layout->addSpacing(12);
    auto* assurance = transparentBox(form);
    auto* assuranceRow = new QHBoxLayout(assurance);
    assuranceRow->setContentsMargins(0, 0, 0, 0);
    assuranceRow->setSpacing(6);
    assuranceRow->addStretch(1);
    _assuranceIcon = new IconGlyph(icons::shieldCheck, 14, accent::blue, assurance);
    assuranceRow->addWidget(_assuranceIcon);
    auto* assuranceText = plainLabel(QStringLiteral("Encrypted session • Private by default"), assurance);
    assuranceText->setObjectName(QStringLiteral("auth-assurance"));
    setFontOf(assuranceText, themeOf(this), 11, 400);
    assuranceRow->addWidget(assuranceText);
    assuranceRow->addStretch(1);
    layout->addWidget(assurance);

    connect(_name, &QLineEdit::returnPressed, this, [this] { _email->setFocus(); });
    // In recovery the password field is hidden and could not take the focus, so Enter sends the
    // form at once.
    connect(_email, &QLineEdit::returnPressed, this, [this] {
        if (_reset)
            submit();
        else
            _password->setFocus();
    });
    connect(_password, &QLineEdit::returnPressed, this, [this] { submit(); });
    connect(_passwordToggle, &QAction::triggered, this, [this] {
        _passwordHidden = !_passwordHidden;
        refresh();
    });
    connect(_forgot, &QPushButton::clicked, this, [this] { forgotPassword(); });
    connect(_primary, &QPushButton::clicked, this, [this] { submit(); });
    connect(_modeButton, &QPushButton::clicked, this, [this] { switchMode(); });

    GlassCardOptions options;
    options.key = QStringLiteral("auth-form-card");
    auto* card = new GlassCard(form, options);
    _card = card;
    return card;
}

// Also false while the settings are unread. That alone does not mean that no check is needed,
// which is why submit() tests _settings before it asks this.
bool AuthPage::verificationRequired() const
{
    return _settings && models::isTrue(*_settings, "verificationRequired");
}

// Read from the label, so it comes back in the capitals that refresh() gave it.
QString AuthPage::eyebrowText() const
{
    return _eyebrow->label()->text();
}

// A hidden slot counts as no challenge, even if it still holds a child.
SecurityChallenge* AuthPage::challenge() const
{
    if (_challengeSlot->isHidden())
        return nullptr;
    return qobject_cast<SecurityChallenge*>(_challengeSlot->child());
}

// Any field other than the name or the email is taken to be the password, as in setFieldError(). A
// hidden error reads as empty text.
QString AuthPage::fieldError(const QLineEdit* field) const
{
    const TonedText* error = field == _name ? _nameError : field == _email ? _emailError : _passwordError;
    return error->isHidden() ? QString() : error->text();
}

// Watches the body area and not the page, because the width and height available to the row are
// those below the title bar. The event is passed on, not consumed.
bool AuthPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _bodyArea && event->type() == QEvent::Resize)
        updateLayout();
    return QWidget::eventFilter(watched, event);
}

void AuthPage::updateLayout()
{
    // No on-screen keyboard takes height on the desktop.
    const int width = _bodyArea->width();
    // Both dimensions have to reach their minimum; a wide but low window gets the narrow layout.
    const bool wide = width >= wideMinWidth && _bodyArea->height() >= wideMinHeight;
    // The row is centred at its widest.
    const int side = std::max(0, width - (wide ? wideRowMaxWidth : narrowMaxWidth)) / 2;
    // The margins are set at each resize, before the early return, since they depend on the exact
    // width. A body 200 pixels wider than its limit gets 100 on each side, and one narrower than
    // the limit gets none.
    _bodyArea->layout()->setContentsMargins(side, 0, side, 0);
    // The rest is needed only when the layout changes. _laidOut lets the first call through even
    // if _wide already has the right value.
    if (wide == _wide && _laidOut)
        return;
    _wide = wide;
    _laidOut = true;
    _welcome->setVisible(wide);
    if (wide) {
        _formColumn->setFixedWidth(formColumnWidth);
    } else {
        // A fixed width sets the minimum and the maximum, so both have to be replaced for the
        // column to shrink with a narrow window.
        _formColumn->setMinimumWidth(0);
        _formColumn->setMaximumWidth(narrowMaxWidth);
    }
    Q_EMIT stateChanged();
}

void AuthPage::followStore()
{
    if (!_store)
        return;
    const bool dark = _store->dark();
    // The store reports changes of many kinds perhaps, but fonts and icons are set again only when
    // the appearance differs from the one last shown.
    if (_shownDark == dark)
        return;
    _shownDark = dark;
    // The page follows the store's appearance wherever it was pushed.
    const VelkTheme& theme = velkTheme(dark, nativeDesktop());
    // Themes are compared by address, so a page that already has the right one is not given it
    // again.
    if (&themeOf(this) != &theme)
        applyVelkTheme(this, theme);
    setFontOf(_title, theme, 16, 600);
    _back->setIcon(glyphIcon(theme.appBar.backIcon, theme.ink()));
    _appearance->setIcon(glyphIcon(dark ? icons::sun : icons::moon, theme.ink()));
    const QString tip = dark ? QStringLiteral("Light appearance") : QStringLiteral("Dark appearance");
    _appearance->setToolTip(tip);
    _appearance->setAccessibleName(tip);
    _headline->setFont(velkFont(theme, 28, theme.text.headlineLarge.weight));
    _body->setFont(velkFont(theme, qRound(theme.text.bodyLarge.size), theme.text.bodyLarge.weight));
    setTextColour(_body, theme.muted());
    // Only direct children are searched, which keeps labels inside the eyebrow and the scene out
    // of the loop.
    for (auto* label : _welcome->widget()->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (label->objectName() == QLatin1String("auth-welcome-headline"))
            label->setFont(velkFont(theme, 42, theme.text.headlineLarge.weight));
        else if (label->objectName() == QLatin1String("auth-welcome-lines"))
            label->setFont(velkFont(theme, 16, 400));
    }
    // While a request runs the arrow stays away, or a change of appearance would bring it back
    // beside the spinner.
    _primary->setIcon(_busy ? QIcon() : glyphIcon(icons::arrowRight, theme.filledButton.foreground));
    _assuranceIcon->setColour(velkTone(theme, accent::blue));
    refresh();
}

// Derives the form from the mode flags, _sent, _busy, _message and the settings. It may be called
// at any time after construction and keeps what was typed. Code that changes one of these has to
// call it, or the page goes on showing the old state.
void AuthPage::refresh()
{
    const bool signInMode = !_signUp && !_reset;
    const StateTexts texts = textsFor(_sent, _reset, _signUp);
    _pills->setVisible(_signUp && !_reset && !_sent);
    _eyebrow->label()->setText(texts.eyebrow.toUpper());
    setSpacedText(_headline, texts.headline, 1.15);
    _body->setText(texts.body);
    // Once the email is sent the card gives way to the return button, so the two are never visible
    // together.
    _return->setVisible(_sent);
    _card->setVisible(!_sent);

    _nameRow->setVisible(_signUp && !_reset);
    _passwordRow->setVisible(!_reset);
    _passwordHint->setVisible(_signUp && !_reset);
    // Tells a creation form from a sign-in form by the hint, and follows _signUp at each change of
    // mode.
    _password->setProperty("autofillHint", _signUp ? QStringLiteral("newPassword") : QStringLiteral("password"));
    _password->setEchoMode(_passwordHidden ? QLineEdit::Password : QLineEdit::Normal);
    const QColor iconColour = palette().color(QPalette::PlaceholderText);
    _passwordToggle->setIcon(glyphIcon(_passwordHidden ? icons::eye : icons::eyeOff, iconColour));
    _passwordToggle->setToolTip(_passwordHidden ? QStringLiteral("Show password") : QStringLiteral("Hide password"));
    _passwordToggle->setText(_passwordToggle->toolTip());
    _forgot->setVisible(signInMode);
    for (QLineEdit* field : {_name, _email, _password})
        field->setEnabled(!_busy);

    const bool verification = verificationRequired();
    _challengeSlot->setVisible(verification);
    // The key is the generation number, so refreshes within one generation pass the same key.
    // After a sent email no key is set: the raised number reaches the slot when the member returns
    // to sign in.
    if (verification && !_sent)
        _challengeSlot->setKey(QVariant::fromValue(_generation));

    const QString shownMessage = _message.value_or(QString());
    _messageRow->setVisible(_message.has_value());
    // The text is compared first so that a refresh for another reason does not announce the same
    // message again. submit() clears the message before it sends, so a failure that happens twice
    // is announced twice.
    if (_messageText->text() != shownMessage) {
        _messageText->setText(shownMessage);
        if (_message)
            announce(_messageText->label());
    }

    const QString action = _reset ? QStringLiteral("Send reset link")
        : _signUp                 ? QStringLiteral("Create account")
                                  : QStringLiteral("Sign in");
    _primary->setText(action);
    _primary->setAccessibleName(action);
    _primary->setEnabled(!_busy);
    _spinner->setVisible(_busy);
    // Busy drops the icon to make room for the spinner. Afterwards the arrow is made only if it is
    // missing, so an icon just set by followStore() stays.
    if (_busy)
        _primary->setIcon(QIcon());
    else if (_primary->icon().isNull())
        _primary->setIcon(glyphIcon(icons::arrowRight, themeOf(this).filledButton.foreground));
    _modeButton->setText(_signUp ? QStringLiteral("Already a member? Sign in")
                                 : QStringLiteral("New to Velk? Create account"));
    _modeButton->setEnabled(!_busy);
    Q_EMIT stateChanged();
}

// Reads what the service asks of this form, such as whether a challenge is needed. It runs after
// the first show and again when submit() finds no settings.
QCoro::Task<void> AuthPage::loadSettings()
{
    // The page and the store are guarded apart from each other, as either may be gone when the
    // reply comes.
    QPointer<AuthPage> self(this);
    QPointer<workspace::VelkStore> store = _store;
    if (!store)
        co_return;
    std::optional<Json> settings;
    std::optional<QString> failure;
    try {
        auto reading = store->api().get(settingsPath);
        settings = co_await std::move(reading);
    } catch (...) {
        failure = failureSentence(std::current_exception());
    }
    if (!self)
        co_return;
    // A failed read leaves _settings as it was and shows the reason; submit() refuses to send
    // until a read has succeeded.
    if (settings)
        _settings = models::object(*settings);
    else
        _message = failure;
    refresh();
}

// An empty sentence clears and hides the error. The sentence is also set as the field's
// description, so that assistive software reads it with the field.
void AuthPage::setFieldError(QLineEdit* field, const QString& sentence)
{
    TonedText* error = field == _name ? _nameError : field == _email ? _emailError : _passwordError;
    error->setText(sentence);
    error->setVisible(!sentence.isEmpty());
    field->setAccessibleDescription(sentence);
}

bool AuthPage::validate()
{
    bool passed = true;
    // Each call sets or clears its field's error, even after an earlier field failed, so the
    // member sees all the errors together. A field that does not apply in this mode passes and
    // loses any old error.
    const auto check = [&](QLineEdit* field, bool applies, bool valid, const QString& sentence) {
        const bool fails = applies && !valid;
        setFieldError(field, fails ? sentence : QString());
        passed = passed && !fails;
    };
    check(_name, _signUp && !_reset, !_name->text().trimmed().isEmpty(), QStringLiteral("Enter your name"));
    check(_email, true, validSignInEmail(_email->text()), QStringLiteral("Enter a valid email address"));
    // A new password of 11 characters fails and one of 12 passes. Sign-in asks only that something
    // is entered, and recovery does not check the password.
    if (_signUp && !_reset)
        check(_password, true, _password->text().size() >= 12, QStringLiteral("Use at least 12 characters"));
    else
        check(_password, !_reset, !_password->text().isEmpty(), QStringLiteral("Enter your password"));
    return passed;
}

// Carries out the present mode. The checks run in order, from the fields to the settings to the
// challenge, and each leaves without sending. Past them, success and failure share one ending that
// clears _busy and uses up the token.
QCoro::Task<void> AuthPage::submit()
{
    if (_busy)
        co_return;
    if (!validate()) {
        // validate() changes the error lines without a refresh, so the change is reported here.
        Q_EMIT stateChanged();
        co_return;
    }
    // Without settings it is unknown which checks the service wants. They are read again here, but
    // this submission is not resumed; the member has to press the button once more.
    if (!_settings) {
        _message = offlineMessage;
        refresh();
        loadSettings();
        co_return;
    }
    if (verificationRequired() && _token.isEmpty()) {
        _message = verifyFirstMessage;
        refresh();
        co_return;
    }
    QPointer<AuthPage> self(this);
    QPointer<workspace::VelkStore> store = _store;
    if (!store)
        co_return;
    _busy = true;
    _message.reset();
    refresh();

    // Mode, settings, address and token are copied because the page may be gone after a wait, and
    // the code below still has to know which request it sent.
    const bool resetMode = _reset;
    const bool signUpMode = _signUp;
    const bool emailVerification = models::isTrue(*_settings, "emailVerificationRequired");
    const QString typedEmail = _email->text();
    const QString token = _token;
    Json body = Json::object();
    body["email"] = typedEmail.trimmed().toStdString();
    bool signedIn = false;
    std::optional<QString> failure;
    try {
        if (resetMode) {
            // Tells the service which page the link in the email should lead to, at the same
            // origin as the request.
            body["redirectTo"] = store->api().origin().url(resetPagePath).toString().toStdString();
            auto sending = store->api().authenticate(resetPath, std::move(body), token);
            co_await std::move(sending);
            if (self)
                _sent = true;
        } else {
            body["password"] = _password->text().toStdString();
            body["rememberMe"] = true;
            if (signUpMode)
                body["name"] = _name->text().trimmed().toStdString();
            auto sending = store->api().authenticate(signUpMode ? signUpPath : signInPath, std::move(body), token);
            co_await std::move(sending);
            // The password is cleared once the service has accepted the request. A failure skips
            // this, so the member can correct and resend without typing it all again.
            if (self)
                _password->clear();
            // A new account whose email must be verified has no session to take over yet, so the
            // page shows the inbox text instead of signing in.
            if (signUpMode && emailVerification) {
                if (self)
                    _sent = true;
            } else {
                if (!store)
                    throw workspace::VelkApiError(noSessionMessage, 401);
                // A reply without error does not prove that there is a session, so it is looked
                // up. The store accepts it even if the page was closed meanwhile, as this part
                // depends on the store and local copies only.
                const std::optional<workspace::VelkSession> session = store->api().session();
                if (!session)
                    throw workspace::VelkApiError(noSessionMessage, 401);
                auto accepting = store->acceptSession(*session, typedEmail);
                co_await std::move(accepting);
                signedIn = true;
            }
        }
    } catch (...) {
        failure = failureSentence(std::current_exception());
    }
    if (!self)
        co_return;
    if (failure)
        _message = failure;
    // Done after success and failure alike: the token was sent with this request, so it is dropped
    // and the raised generation asks for a new challenge.
    _busy = false;
    _token.clear();
    ++_generation;
    refresh();
    // Comes last because the receiver may take the page away. The true value becomes the result of
    // showVelkSignIn().
    if (signedIn)
        Q_EMIT closeRequested(QVariant(true));
}

// Switches between sign-in and account creation. Recovery is left as well, and as it is entered
// from sign-in, the button leads from there to account creation. The token belongs to the earlier
// form, so it is dropped with its challenge.
void AuthPage::switchMode()
{
    if (_busy)
        return;
    _signUp = !_signUp;
    _reset = false;
    _message.reset();
    _token.clear();
    ++_generation;
    refresh();
}

// Changes the mode alone, so an address already typed is ready for the reset link.
void AuthPage::forgotPassword()
{
    _reset = true;
    refresh();
}

// Clears all three flags, since _sent may have been reached from recovery or from account
// creation. The refresh also gives the slot the generation raised by the last submit().
void AuthPage::returnToSignIn()
{
    _sent = false;
    _signUp = false;
    _reset = false;
    refresh();
}

// Opens the page above `context` and waits until its route closes. The result is true after a
// sign-in, and none when there is no navigator or the page closed without a yes-or-no value.
QCoro::Task<std::optional<bool>> showVelkSignIn(const QWidget* context, workspace::VelkStore& store,
                                                AuthPageOptions options)
{
    Navigator* navigator = Navigator::of(context);
    if (!navigator)
        co_return std::nullopt;
    QPointer<workspace::VelkStore> guard(&store);
    // The page is made by this function, which guards the store because it may have gone by the
    // time it is called.
    Route* route = workspacePageRoute(context, [guard, options](QWidget* parent) -> QWidget* {
        if (!guard)
            return nullptr;
        return new AuthPage(*guard, options, parent);
    });
    navigator->push(route);
    // The page is asked for after the push. If there is none, or it is of another type, nothing is
    // connected and the wait below still ends with the route.
    if (auto* page = qobject_cast<AuthPage*>(route->page())) {
        QPointer<Route> pushed(route);
        // The route is the receiver, so the connection ends with it. The navigator is looked up on
        // closing, so a route that no longer has one is left alone.
        QObject::connect(page, &AuthPage::closeRequested, route, [pushed](const QVariant& result) {
            if (pushed && pushed->navigator())
                pushed->navigator()->popRoute(pushed, result);
        });
    }
    auto closing = routeResult(route);
    const QVariant result = co_await std::move(closing);
    // The back button sends an empty value, which is not a bool and so gives no result rather than
    // false.
    if (result.typeId() == QMetaType::Bool)
        co_return result.toBool();
    co_return std::nullopt;
}

} // namespace velk::ui

#include "moc_auth_page.cpp"
