/*
 * Shows one of three views, splash, signed-in content or sign-in page, chosen afresh from the
 * controller's stage and session on every change it reports. The show functions retire the other
 * views and keep their own if it exists, so repeated notifications do not rebuild what is on
 * screen. Lifecycle changes feed an absence timer that can start a revalidation, during which an
 * overlay replaces the signed-in content. When a change leaves no session, the surrounding
 * navigator is also taken back to its first page.
 */
#include "app/auth_ui/session_gate.h"

#include "workspace/ui/chrome/startup_splash.h"
#include "workspace/ui/components/resource_view.h"
#include "workspace/ui/view/change_binding.h"
#include "workspace/ui/view/keyed_slot.h"
#include "workspace/ui/view/navigator.h"
#include "workspace/ui/view/post_frame.h"

#include <QLabel>
#include <QVBoxLayout>

namespace velk::app {

using State = platform::AppLifecycle::State;

namespace {

// Runs a controller operation to its end from a slot; its outcome shows
// through the controller.
QCoro::Task<void> runDetached(QCoro::Task<void> task)
{
    // Nobody awaits this coroutine, so an exception has no receiver and ends here. The task is
    // taken by value to keep it alive across the suspension.
    try {
        co_await std::move(task);
    } catch (...) {
    }
}

} // namespace

bool SessionAbsence::observe(State state, qint64 nowMs)
{
    // Only the first departure sets the time: hidden at 1000 and paused at 5000 still measures
    // from 1000.
    if ((state == State::hidden || state == State::paused || state == State::detached) && !_since) {
        _since = nowMs;
    }
    if (state != State::resumed) {
        return false;
    }
    // The start is cleared on every resume, so a second resume in a row returns false. An absence
    // of exactly revalidateAfterMs does not count as long enough.
    const std::optional<qint64> since = _since;
    _since.reset();
    return since && nowMs - *since > revalidateAfterMs;
}

SessionGate::SessionGate(AuthController& controller, SignedInBuilder signedIn, SessionGateServices services,
                         QWidget* parent)
    : QWidget(parent), _controller(&controller), _signedIn(std::move(signedIn)), _services(std::move(services))
{
    setObjectName(QStringLiteral("session-gate"));
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(0);
    // Built before the first rebuild(), which uses it without a null check. It stays out of
    // _layout so that it can cover the content instead of sharing space with it.
    _overlay = buildOverlay();

    if (_services.lifecycle) {
        connect(_services.lifecycle, &platform::AppLifecycle::stateChanged, this, &SessionGate::lifecycleChanged);
    }
    // The view is switched first; checkSessionEnd() then only schedules its work for later.
    _binding = new ui::ChangeBinding(this, [this] {
        rebuild();
        checkSessionEnd();
    });
    _binding->setSource(_controller);
    // Draws the initial view without waiting for a change. checkSessionEnd() is left out, so
    // starting signed out does not touch the navigator.
    rebuild();
}

void SessionGate::setController(AuthController& controller)
{
    // Without this, setting the same controller again would tear down the current views and lose
    // their state.
    if (_controller == &controller) {
        return;
    }
    _controller = &controller;
    _binding->setSource(_controller);
    // Views built over the old controller go.
    retire(_splash);
    retire(_slot);
    retire(_page);
    // Needs the old views gone, because the show functions reuse one that still exists.
    rebuild();
    // The new controller may have no session, in which case pages opened over the old one must be
    // popped too.
    checkSessionEnd();
}

QWidget* SessionGate::signedInView() const
{
    return _slot ? _slot->child() : nullptr;
}

QWidget* SessionGate::buildOverlay()
{
    auto* overlay = new QWidget(this);
    overlay->setObjectName(QStringLiteral("session-checking"));
    overlay->setAutoFillBackground(true);
    auto* outer = new QVBoxLayout(overlay);
    outer->addStretch();
    auto* column = new QWidget(overlay);
    column->setMaximumWidth(overlayMaxWidth);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(24, 0, 24, 0);
    layout->setSpacing(14);
    layout->addWidget(new ui::ReadViewSkeleton(true, {}, column));
    auto* label = new QLabel(checkingMessage, column);
    label->setObjectName(QStringLiteral("session-checking-message"));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    outer->addWidget(column);
    outer->setAlignment(column, Qt::AlignHCenter);
    outer->addStretch();
    overlay->hide();
    return overlay;
}

void SessionGate::rebuild()
{
    // If the controller is gone, the last view stays as it is.
    if (!_controller) {
        return;
    }
    const AuthStage stage = _controller->stage();
    // Holding the shared pointer keeps the session alive while its identity is read. A verified
    // stage without a session falls through to the sign-in page.
    const std::shared_ptr<const AuthSession> session = _controller->session();
    if (stage == AuthStage::restoring) {
        showSplash();
    } else if (stage == AuthStage::verified && session) {
        showSignedIn(session->identity().id);
    } else {
        showSignIn();
    }
    const bool checking = _showing == Showing::signedIn && _controller->revalidating();
    if (_slot) {
        // Kept alive, but neither painted nor reachable while the check runs.
        _slot->setVisible(!checking);
    }
    _overlay->setVisible(checking);
    if (checking) {
        _overlay->setGeometry(rect());
        // The slot may have been created after the overlay and would then lie above it.
        _overlay->raise();
    }
}

void SessionGate::showSplash()
{
    if (_splash) {
        return;
    }
    retire(_slot);
    retire(_page);
    _splash = new ui::VelkStartupSplash(ui::VelkStartupSplash::openingMessage, _services.window, this);
    _layout->addWidget(_splash);
    _showing = Showing::splash;
}

void SessionGate::showSignedIn(const QString& memberId)
{
    retire(_splash);
    retire(_page);
    if (!_slot) {
        QPointer<SessionGate> self(this);
        // The builder reads the controller when it runs, not when the slot is made, and yields no
        // widget if the gate, controller or builder is missing.
        _slot = new ui::KeyedSlot(
            [self](QWidget* parent) -> QWidget* {
                if (!self || !self->_controller || !self->_signedIn) {
                    return nullptr;
                }
                return self->_signedIn(parent, *self->_controller);
            },
            this);
        _layout->addWidget(_slot);
    }
    // Passed on every rebuild, so a change straight from one member to another reaches the slot as
    // a new key even though the slot itself is kept.
    _slot->setKey(memberId);
    _showing = Showing::signedIn;
}

void SessionGate::showSignIn()
{
    retire(_splash);
    retire(_slot);
    if (!_page) {
        // The page gets a copy of the services, so the gate can build another one after a later
        // sign-out. While signed out the same page is kept, and with it what has been typed.
        _page = new AuthPage(*_controller, _services.page, this);
        _layout->addWidget(_page);
    }
    _showing = Showing::signIn;
}

void SessionGate::retireWidget(QWidget* widget)
{
    if (!widget) {
        return;
    }
    // Out of view now; deleted once the events already addressed to it are
    // done (a page may be handling its own click).
    _layout->removeWidget(widget);
    // Hidden before it loses its parent, since a widget without one is a window of its own.
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

void SessionGate::lifecycleChanged(State state)
{
    if (!_services.clock) {
        return;
    }
    // Observed before the session is looked at, so that the timer starts and clears even while
    // nobody is signed in.
    const bool returning = _absence.observe(state, _services.clock->nowMillis());
    if (returning && _controller && _controller->session()) {
        // Not awaited: the overlay follows the controller's revalidating() through the change
        // binding.
        runDetached(_controller->revalidate());
    }
}

void SessionGate::checkSessionEnd()
{
    if (!_controller || _controller->session()) {
        return;
    }
    QPointer<AuthController> controller = _controller;
    ui::postFrame(this, [this, controller] {
        // Asked again because, by the time this runs, a new sign-in may have succeeded or
        // setController() may have swapped the controller; popping would then close pages of a
        // live session.
        if (!controller || controller != _controller || controller->session()) {
            return;
        }
        // The gate may stand outside a navigator, and then there is nothing to pop.
        if (ui::Navigator* navigator = ui::Navigator::of(this)) {
            navigator->popToFirst();
        }
    });
}

void SessionGate::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // No layout manages the overlay, so its size is set here by hand, even while it is hidden.
    _overlay->setGeometry(rect());
}

} // namespace velk::app

#include "moc_session_gate.cpp"
