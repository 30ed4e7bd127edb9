/*
 * Runs the security check as a loop of loads: initialize() starts one, open() awaits its page, and
 * the page's events come back through closures tied to that load's number. A failure ends either
 * in a new load, in a wait for the app to return, or in an error view whose button starts over.
 * _view and _error hold the outcome and rebuild() draws from them, so state is changed first and
 * rebuild() called after it. The token callback may delete the widget, so a QPointer guards the
 * code that goes on after it.
 */
#include "app/auth_ui/security_challenge.h"

#include "workspace/ui/theme/icons.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace velk::app {

using State = platform::AppLifecycle::State;

namespace {

// A detached state does not count, so in lifecycleChanged() it neither sets nor clears
// _inBackground.
bool background(State state)
{
    return state == State::paused || state == State::hidden;
}

QLabel* wrappedLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // The detail can carry a failure type handed over by the web view; as plain text, any markup
    // in it shows literally.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

ChallengeErrorView::ChallengeErrorView(const QString& message, const std::optional<QString>& detail,
                                       std::function<void()> onRetry, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("challenge-error"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(6);
    _message = wrappedLabel(message, this);
    _message->setObjectName(QStringLiteral("challenge-error-message"));
    layout->addWidget(_message);
    if (detail) {
        _detail = wrappedLabel(*detail, this);
        _detail->setObjectName(QStringLiteral("challenge-error-detail"));
        QFont small = _detail->font();
        small.setPixelSize(11);
        _detail->setFont(small);
        _detail->setForegroundRole(QPalette::PlaceholderText);
        layout->addWidget(_detail);
    }
    _retry = new QPushButton(QStringLiteral("Retry verification"), this);
    _retry->setObjectName(QStringLiteral("challenge-retry"));
    _retry->setIcon(ui::glyphIcon(ui::icons::refreshCw, palette().color(QPalette::ButtonText)));
    // The click runs retry(), which replaces this very view while the button's signal is still
    // being delivered; rebuild() therefore deletes it later, not at once.
    connect(_retry, &QPushButton::clicked, this, [onRetry = std::move(onRetry)] { onRetry(); });
    layout->addWidget(_retry, 0, Qt::AlignLeft);
}

SecurityChallenge::SecurityChallenge(ChallengeOpener opener, platform::AppLifecycle* lifecycle, TokenCallback onToken,
                                     QWidget* parent)
    : QWidget(parent), _opener(std::move(opener)), _lifecycle(lifecycle), _onToken(std::move(onToken))
{
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    const ui::ChallengeBox parts = ui::makeChallengeBox(this, pageHeight);
    _box = parts.box;
    _boxLayout = parts.layout;
    _progress = parts.progress;
    _layout->addWidget(_box);

    if (_lifecycle) {
        // The signal reports changes only, so a check created while the app is already in the
        // background has to read the state here.
        _inBackground = background(_lifecycle->state());
        connect(_lifecycle, &platform::AppLifecycle::stateChanged, this, &SecurityChallenge::lifecycleChanged);
    }
    // Comes last because it draws through _box and _progress and may call the opener straight
    // away.
    initialize();
}

SecurityChallenge::~SecurityChallenge()
{
    // Late callbacks and a late page of the last attempt go nowhere.
    ++_attempt;
}

void SecurityChallenge::initialize()
{
    // The first load is number 1. If it fails with an error view, failed() moves the count to 2
    // and a retry loads as 3, so closures holding 1 no longer match.
    const quint64 attempt = ++_attempt;
    QPointer<SecurityChallenge> self(this);
    ChallengeEvents events;
    events.onToken = [self, attempt](const QString& token) {
        if (!self || !self->current(attempt)) {
            return;
        }
        // A real token proves the page worked, so crashes count from zero again. An empty one is
        // passed on but leaves the count alone.
        if (!token.isEmpty()) {
            self->_autoReloads = 0;
        }
        self->_onToken(token);
    };
    events.onFailure = [self, attempt](const ChallengeFailure& failure) {
        if (self && self->current(attempt)) {
            self->failed(failure);
        }
    };
    rebuild();
    open(attempt, std::move(events));
}

QCoro::Task<void> SecurityChallenge::open(quint64 attempt, ChallengeEvents events)
{
    QPointer<SecurityChallenge> self(this);
    std::unique_ptr<ChallengeWebView> view;
    bool started = true;
    try {
        // The opener may throw on the call itself or while awaited; both stay inside the try so
        // that they end in the same error view.
        auto opening = _opener(std::move(events));
        view = co_await std::move(opening);
    } catch (...) {
        started = false;
    }
    // Checked before the outcome is looked at, since an old load's failure must not put its error
    // over a newer load. It also drops a page that arrives after its own onFailure has already
    // ended the attempt.
    if (!self || !self->current(attempt)) {
        co_return; // the unwanted view goes with `view`
    }
    if (!started || !view) {
        _error = couldNotStart;
        _detail.reset();
        rebuild();
        co_return;
    }
    ui::placeChallengeView(_view, std::move(view), _box, _boxLayout);
    rebuild();
}

void SecurityChallenge::failed(const ChallengeFailure& failure)
{
    // Withdrawing the token runs the owner's code, which may delete this widget; no member may be
    // touched until the check below.
    QPointer<SecurityChallenge> self(this);
    _onToken(QString());
    if (!self) {
        return;
    }
    // With a limit of 2, the first and second crash in a row reload silently and the third falls
    // through to the error view.
    if (failure.processTerminated && _autoReloads < maxAutoReloads) {
        ++_autoReloads;
        if (!_inBackground) {
            reload();
            return;
        }
        // In the background the load is ended without starting another. With neither view nor
        // error, rebuild() shows the progress indicator until lifecycleChanged() acts on
        // _reloadOnResume.
        ++_attempt;
        ui::retireChallengeView(_view, _boxLayout);
        _error.reset();
        _detail.reset();
        _reloadOnResume = true;
        rebuild();
        return;
    }
    ++_attempt;
    ui::retireChallengeView(_view, _boxLayout);
    _error = failure.processTerminated ? stoppedUnexpectedly : couldNotLoad;
    QString detail = QStringLiteral("Code: ") + QString::number(failure.code);
    // Code 7 with type "dns" reads "Code: 7 (dns)"; with a missing or empty type it is just "Code:
    // 7".
    if (failure.type && !failure.type->isEmpty()) {
        detail += QStringLiteral(" (") + *failure.type + QLatin1Char(')');
    }
    _detail = detail;
    rebuild();
}

void SecurityChallenge::reload()
{
    QPointer<SecurityChallenge> self(this);
    // After a crash failed() has already sent an empty token, so the callback gets two in a row
    // and must tolerate that.
    _onToken(QString());
    if (!self) {
        return;
    }
    _reloadOnResume = false;
    _detail.reset();
    _error.reset();
    // Must precede initialize(): rebuild() hides the progress indicator as long as _view is set.
    ui::retireChallengeView(_view, _boxLayout);
    initialize();
}

void SecurityChallenge::retry()
{
    // Asking by hand grants two fresh silent reloads. The reload on resume skips this, so it keeps
    // the crash count.
    _autoReloads = 0;
    reload();
}

void SecurityChallenge::lifecycleChanged(State state)
{
    if (background(state)) {
        _inBackground = true;
        return;
    }
    // A resume without an earlier pause or hide changes nothing, so a repeated one cannot restart
    // a running check.
    if (state != State::resumed || !_inBackground) {
        return;
    }
    _inBackground = false;
    // A page that survived the background is kept; a reload follows only a postponed crash or an
    // error on display.
    if (_reloadOnResume || _error) {
        reload();
    }
}

void SecurityChallenge::rebuild()
{
    if (_errorView) {
        _errorView->hide();
        _errorView->deleteLater();
        // Cleared by hand because the QPointer would keep pointing at the old view until the
        // deferred deletion happens.
        _errorView = nullptr;
    }
    if (_error) {
        _box->hide();
        _errorView = new ChallengeErrorView(*_error, _detail, [this] { retry(); }, this);
        _layout->addWidget(_errorView);
        return;
    }
    _progress->setVisible(_view == nullptr);
    _box->show();
}

} // namespace velk::app

#include "moc_security_challenge.cpp"
