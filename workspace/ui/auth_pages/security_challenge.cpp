/*
 * Sets up an embedded verification page as a series of numbered attempts and passes its tokens to
 * a callback. initialize() takes the next number, binds the page's events to it and starts open(),
 * which waits for a web view and puts it in the box. A failure or a press on the retry button
 * withdraws the token first, then retires the view. _attempt, _view and _error are the shared
 * state, and rebuild() derives what is visible from the last two, so it has to run after they
 * change.
 */
#include "workspace/ui/auth_pages/security_challenge.h"

#include "workspace/ui/auth_pages/auth_support.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/post_frame.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace velk::ui {

bool isVerificationPage(const QUrl& url, const platform::ServiceOrigin& origin)
{
    // The path is compared in its encoded form, so a percent-encoded slash does not pass for a
    // plain one. Query and fragment are not looked at.
    return url.isValid() && url.scheme().toLower() == origin.scheme() && origin.sameOrigin(url)
        && url.path(QUrl::FullyEncoded) == verificationPath;
}

bool allowedVerificationNavigation(const QUrl& url, bool mainFrame, const platform::ServiceOrigin& origin)
{
    return !mainFrame || isVerificationPage(url, origin);
}

bool acceptedVerificationToken(const QString& message)
{
    if (message.size() > maxVerificationTokenLength)
        return false;
    // An empty message passes too, since none_of is true for an empty range.
    return std::none_of(message.begin(), message.end(),
                        [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
}

ChallengeRules workspaceChallengeRules(const platform::ServiceOrigin& origin)
{
    ChallengeRules rules;
    rules.pageUrl = origin.url(verificationPath);
    // The origin is captured by value, so the rules stay valid after the caller's reference is
    // gone.
    rules.navigation = [origin](const QUrl& url, bool mainFrame) {
        return allowedVerificationNavigation(url, mainFrame, origin);
    };
    rules.verificationPage = [origin](const QUrl& url) { return isVerificationPage(url, origin); };
    rules.token = acceptedVerificationToken;
    return rules;
}

SecurityChallenge::SecurityChallenge(platform::ServiceOrigin origin, TokenCallback onToken, QWidget* parent)
    : QWidget(parent), _origin(std::move(origin)), _onToken(std::move(onToken))
{
    setObjectName(QStringLiteral("security-challenge"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    const ChallengeBox parts = makeChallengeBox(this, boxHeight);
    _box = parts.box;
    _boxLayout = parts.layout;
    _progress = parts.progress;
    layout->addWidget(_box);

    _errorBox = new QWidget(this);
    auto* errorLayout = new QVBoxLayout(_errorBox);
    errorLayout->setContentsMargins(0, 4, 0, 4);
    errorLayout->setSpacing(6);
    _errorText = new TonedText(accent::red, _errorBox);
    _errorText->setObjectName(QStringLiteral("security-challenge-error"));
    errorLayout->addWidget(_errorText);
    _retry = new QPushButton(QStringLiteral("Retry verification"), _errorBox);
    _retry->setObjectName(QStringLiteral("security-challenge-retry"));
    setButtonKind(_retry, ButtonKind::text);
    _retry->setIconSize(QSize(16, 16));
    _retry->setIcon(glyphIcon(icons::refreshCw, themeOf(this).scheme.primary));
    errorLayout->addWidget(_retry, 0, Qt::AlignLeft);
    layout->addWidget(_errorBox);
    connect(_retry, &QPushButton::clicked, this, &SecurityChallenge::retry);
    _errorBox->hide();

    afterFirstShow(this, [this] { initialize(); });
}

SecurityChallenge::~SecurityChallenge()
{
    // Late events and a late page of the last attempt go nowhere.
    ++_attempt;
}

void SecurityChallenge::initialize()
{
    // Taking a new number first silences the attempt before it: after a retry moves from 1 to 2, a
    // token bound to 1 fails current() and is dropped.
    const quint64 attempt = ++_attempt;
    QPointer<SecurityChallenge> self(this);
    ChallengeEvents events;
    events.onToken = [self, attempt](const QString& token) {
        if (self && self->current(attempt))
            self->_onToken(token);
    };
    events.onFailure = [self, attempt](const ChallengeFailure&) {
        if (self && self->current(attempt))
            self->fail(couldNotLoad);
    };
    rebuild();
    // Without a scope above this widget the engine is empty, and open() then ends with
    // couldNotStart.
    const ChallengeEngineScope* scope = ChallengeEngineScope::of(this);
    open(attempt, scope ? scope->engine() : ChallengeEngine(), std::move(events));
}

QCoro::Task<void> SecurityChallenge::open(quint64 attempt, ChallengeEngine engine, ChallengeEvents events)
{
    QPointer<SecurityChallenge> self(this);
    std::unique_ptr<ChallengeWebView> view;
    try {
        if (engine) {
            auto opening = engine(workspaceChallengeRules(_origin), std::move(events));
            view = co_await std::move(opening);
        }
    } catch (...) {
        // An exception from the engine is handled like a null view, by the branch below.
        view.reset();
    }
    if (!self || !self->current(attempt))
        co_return; // the unwanted view goes with `view`
    if (!view) {
        _error = couldNotStart;
        rebuild();
        co_return;
    }
    placeChallengeView(_view, std::move(view), _box, _boxLayout);
    rebuild();
}

void SecurityChallenge::fail(const QString& sentence)
{
    // The callback may delete this widget, so no member is touched after it until self has been
    // checked.
    QPointer<SecurityChallenge> self(this);
    _onToken(QString());
    if (!self)
        return;
    // Whatever the failed page still sends is no longer heard.
    ++_attempt;
    retireChallengeView(_view, _boxLayout);
    _error = sentence;
    rebuild();
}

void SecurityChallenge::retry()
{
    QPointer<SecurityChallenge> self(this);
    _onToken(QString());
    if (!self)
        return;
    // Cleared before initialize(), whose rebuild() would otherwise keep the error box up.
    _error.reset();
    retireChallengeView(_view, _boxLayout);
    initialize();
}

void SecurityChallenge::rebuild()
{
    const bool failed = _error.has_value();
    _box->setVisible(!failed);
    _errorBox->setVisible(failed);
    _progress->setVisible(!failed && !_view);
    // Announced only when the sentence changes, so repeated rebuilds stay silent. Leaving the
    // failed state empties the text, which lets the same sentence be announced again after a
    // retry.
    if (failed && _errorText->text() != *_error) {
        _errorText->setText(*_error);
        announce(_errorText->label());
    } else if (!failed) {
        _errorText->setText(QString());
    }
}

} // namespace velk::ui

#include "moc_security_challenge.cpp"
