/*
 * Decides which one page a signed-in member sees, from the session, the enrolment store and the
 * member record in it. A change of session leads to open(), which creates a store asynchronously
 * and installs it if the attempt is still the current one. Changes of the store and of the gate's
 * own state go through refresh(), which picks the page, and show() swaps it in and retires the
 * others. Approval is latched in _approved, so later replies are not consulted until another
 * member signs in. The generation counter, raised by each open() and by the destructor, marks
 * older attempts as out of date.
 */
#include "app/enrollment/member_enrollment_gate.h"

#include "app/enrollment/enrollment_record.h"
#include "app/enrollment/registration_onboarding.h"
#include "app/frame/velk_workspace_scaffold.h"
#include "workspace/ui/chrome/startup_splash.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/post_frame.h"
#include "workspace/ui/view/scope.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace velk::app {

namespace {

QVBoxLayout* gateColumn(QWidget* widget)
{
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return column;
}

// The hosted store ends the session (a 401, or a sign-out in the hosted
// shell): the account app signs out, but only for the session the store was
// opened for; a late call of an older store does nothing.
QCoro::Task<void> endEnrollmentSession(QPointer<AuthController> auth, std::shared_ptr<const AuthSession> session,
                                       bool expired)
{
    // Sessions are compared by pointer, so even a renewed session of the same member differs from
    // the one the store was opened for.
    if (!auth || auth->session() != session) {
        co_return;
    }
    try {
        QCoro::Task<void> signingOut = auth->signOut(expired);
        co_await std::move(signingOut);
    } catch (...) {
        // The controller shows its own failure.
    }
}

} // namespace

MemberEnrollmentGate::MemberEnrollmentGate(AuthController& auth, ChildBuilder child, EnrollmentServices services,
                                           QWidget* parent)
    : QWidget(parent), _childBuilder(std::move(child)), _services(std::move(services)), _layout(gateColumn(this))
{
    setObjectName(QStringLiteral("member-enrollment-gate"));
    // Comes last because it looks at the session at once and may open a store and build the first
    // page, which needs the members and the layout in place.
    setAuth(auth);
}

MemberEnrollmentGate::~MemberEnrollmentGate()
{
    // The session test handed to the store reads the generation through a QPointer, which is not
    // yet null at this point. Raising the number first makes that test fail before the store is
    // disposed.
    ++_generation;
    disconnect(_authConnection);
    disposeStore();
}

void MemberEnrollmentGate::setAuth(AuthController& auth)
{
    if (_auth == &auth) {
        return;
    }
    disconnect(_authConnection);
    _auth = &auth;
    _authConnection = connect(&auth, &AuthController::changed, this, &MemberEnrollmentGate::sessionChanged);
    sessionChanged();
}

QString MemberEnrollmentGate::memberId() const
{
    return _session ? _session->identity().id : QString();
}

void MemberEnrollmentGate::sessionChanged()
{
    if (!_auth) {
        return;
    }
    // Acted on at the next notification, once the session is checked.
    if (_auth->revalidating()) {
        // Only the page is refreshed, which disables a visible onboarding. The held session stays
        // as it was until the check is over.
        refresh();
        return;
    }
    const std::shared_ptr<const AuthSession> next = _auth->session();
    if (next == _session) {
        refresh();
        return;
    }
    const QString nextId = next ? next->identity().id : QString();
    // Take a pending member "a" as the example. A renewed session for "a" keeps the old store on
    // screen until the new one is ready, while a session for "b", or none, disposes it first and
    // drops the approval.
    const bool sameMember = _session && next && nextId == memberId();
    // An approved member's workspace is never reopened for a renewed session.
    if (_approved && sameMember) {
        _session = next;
        refresh();
        return;
    }
    if (!sameMember) {
        disposeStore();
        _approved = false;
        _exempt = false;
    }
    _session = next;
    open();
}

QCoro::Task<void> MemberEnrollmentGate::open()
{
    // Each call takes its own number, so an earlier call that resumes later finds a different one
    // and gives up.
    const quint64 generation = ++_generation;
    const std::shared_ptr<const AuthSession> session = _session;
    _loading = true;
    _error.reset();
    refresh();
    // Without a session _loading stays true, so refresh() keeps the splash up until a sign-in
    // brings the next call.
    if (!session) {
        co_return;
    }

    const QPointer<MemberEnrollmentGate> self(this);
    const QPointer<AuthController> auth = _auth;
    // True while the gate lives, no newer attempt has begun, and the controller still holds this
    // very session and is not checking it. Everything is captured by value because the store may
    // ask after this coroutine has ended.
    const std::function<bool()> current = [self, generation, auth, session] {
        return self && self->_generation == generation && auth && auth->session() == session && !auth->revalidating();
    };
    FamiliarStoreOptions options;
    options.enrollmentOnly = true;
    options.isSessionCurrent = current;
    options.onEndSession = [auth, session](bool expired) { return endEnrollmentSession(auth, session, expired); };

    std::shared_ptr<FamiliarStore> made;
    bool failed = false;
    try {
        QCoro::Task<std::shared_ptr<FamiliarStore>> making = createFamiliarStore(
            std::nullopt, current, [](const QString&) {}, session, std::move(options), _services.store);
        made = co_await std::move(making);
    } catch (...) {
        failed = true;
    }

    if (failed) {
        // The gate may be gone after the wait, so self is tested before a member is read. A
        // failure of an overtaken attempt must not cover the page of the newer one.
        if (!self || _generation != generation) {
            co_return;
        }
        _loading = false;
        _error = failedSentence;
        refresh();
        co_return;
    }
    if (!current()) {
        // The store was not handed to the gate yet, so disposeStore() would not reach it and it is
        // disposed here.
        made->dispose();
        co_return;
    }

    // The listener moves over with the store, so changes of the replaced store no longer refresh
    // the gate during the time it has left.
    std::shared_ptr<FamiliarStore> replaced = std::exchange(_store, made);
    disconnect(_storeConnection);
    _storeConnection = connect(made.get(), &FamiliarStore::changed, this, &MemberEnrollmentGate::refresh);
    _loading = false;
    refresh();
    Q_EMIT storeInstalled();
    if (replaced) {
        // Disposed once the new store is on screen in its place.
        ui::postFrame(this, [replaced] { replaced->dispose(); });
    }
}

void MemberEnrollmentGate::disposeStore()
{
    // The listener goes first and _store is emptied before dispose(), so nothing the disposal sets
    // off can draw a page from a store on its way out.
    disconnect(_storeConnection);
    if (const std::shared_ptr<FamiliarStore> store = std::exchange(_store, nullptr)) {
        store->dispose();
    }
}

void MemberEnrollmentGate::refresh()
{
    // The order of the tests is the priority. A first load shows the splash, and an error wins
    // over a store that is still held. With a store and no error the page follows the record, so
    // reopening for a pending member shows the disabled onboarding and not the splash.
    if (!_store && !_error && _loading) {
        if (!_splash) {
            _splash = new ui::VelkStartupSplash(ui::VelkStartupSplash::openingMessage, _services.window);
        }
        show(_splash, Showing::splash);
        return;
    }
    if (_error) {
        if (!_failed) {
            _failed = buildFailedPage();
        }
        show(_failed, Showing::failed);
        return;
    }
    if (!_store) {
        show(nullptr, Showing::nothing);
        return;
    }
    if (_approved) {
        showChild();
        return;
    }
    const Json record = enrollmentMember(enrollmentReply(*_store));
    if (recordOfAnotherMember(record, memberId())) {
        if (!_otherMember) {
            _otherMember = buildOtherMemberPage();
        }
        show(_otherMember, Showing::otherMember);
        return;
    }
    // An empty status, as with no record yet, also leads to the onboarding.
    if (enrollmentStatus(record) != QLatin1String("approved")) {
        showOnboarding(_loading || (_auth && _auth->revalidating()));
        return;
    }
    // Must be set before showChild(), since show() spares the child's host only while _approved
    // holds.
    _approved = true;
    _exempt = exemptFromOnboarding(record);
    showChild();
}

void MemberEnrollmentGate::showOnboarding(bool busy)
{
    const QString name = _session ? _session->identity().name : QString();
    const std::function<void()> signOut = [auth = _auth] { signOutQuietly(auth); };
    if (!_onboardingHost) {
        _onboardingHost = new QWidget;
        _onboardingHost->setObjectName(QStringLiteral("registration-onboarding-host"));
        _onboardingHost->setAutoFillBackground(true);
        auto* column = gateColumn(_onboardingHost);
        platform::TimerFactory& timers = _services.pollTimers ? *_services.pollTimers : _services.store.timers;
        _onboarding = new RegistrationOnboarding(_store, name, busy, signOut, timers, _services.lifecycle,
                                                 _onboardingHost);
        column->addWidget(_onboarding);
    } else if (_onboarding) {
        // An existing onboarding is updated in place. Its setters return early on equal values, so
        // calling them on every refresh is cheap.
        _onboarding->setStore(_store);
        _onboarding->setName(name);
        _onboarding->setBusy(busy);
    }
    // Drawn in the workspace theme of the hosted store's appearance.
    const QVariant dark = _onboardingHost->property("velk-dark");
    // The property remembers the appearance last applied. It is invalid on the first pass, so the
    // theme is set once then and afterwards only when dark() flips.
    if (!dark.isValid() || dark.toBool() != _store->dark()) {
        _onboardingHost->setProperty("velk-dark", _store->dark());
        ui::applyVelkTheme(_onboardingHost, ui::velkTheme(_store->dark()));
    }
    // Seen but not touched while the gate opens a store or the session is checked.
    _onboardingHost->setEnabled(!busy);
    show(_onboardingHost, Showing::onboarding);
}

void MemberEnrollmentGate::showChild()
{
    if (!_childHost) {
        _childHost = new QWidget;
        _childHost->setObjectName(QStringLiteral("enrollment-approved"));
        // Created before the builder runs, so the flag is already under the host while the child
        // is being built.
        _exemptFlag = new ui::OnboardingExempt(_childHost, _exempt);
        auto* column = gateColumn(_childHost);
        _child = _childBuilder ? _childBuilder(_childHost) : nullptr;
        if (_child) {
            column->addWidget(_child);
        }
    }
    _exemptFlag->setExempt(_exempt);
    show(_childHost, Showing::child);
}

void MemberEnrollmentGate::show(QWidget* widget, Showing showing)
{
    _showing = showing;
    // Everything else leaves; the child only when the member changed.
    for (QPointer<QWidget>* held : {&_failed, &_otherMember, &_onboardingHost, &_childHost}) {
        // An approved member's child host is left alone even when another page is asked for,
        // because the builder runs only when there is no host.
        if (*held && held->data() != widget && (held != &_childHost || !_approved)) {
            QWidget* gone = *held;
            *held = nullptr;
            retire(gone);
        }
    }
    if (_splash && _splash != widget) {
        QWidget* gone = _splash;
        _splash = nullptr;
        retire(gone);
    }
    // Adding to the layout also makes the gate the parent, so a page already shown here is not
    // added a second time.
    if (widget && widget->parentWidget() != this) {
        _layout->addWidget(widget);
    }
    if (widget) {
        widget->show();
    }
}

void MemberEnrollmentGate::retire(QWidget* widget)
{
    // Out of view now; deleted once the events already addressed to it are
    // done (a page may be handling its own click, the onboarding its own
    // store notification).
    _layout->removeWidget(widget);
    // Hidden before it loses its parent, because a QWidget without a parent is a window of its
    // own.
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

QWidget* MemberEnrollmentGate::buildFailedPage()
{
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(14);
    auto* sentence = new QLabel(failedSentence, body);
    sentence->setObjectName(QStringLiteral("enrollment-failed-sentence"));
    sentence->setTextFormat(Qt::PlainText);
    sentence->setWordWrap(true);
    ui::setTextRole(sentence, ui::TextRole::bodyLarge);
    column->addWidget(sentence);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    auto* retry = new QPushButton(QStringLiteral("Try again"), body);
    retry->setObjectName(QStringLiteral("enrollment-try-again"));
    ui::setButtonKind(retry, ui::ButtonKind::filled);
    auto* signOut = new QPushButton(QStringLiteral("Sign out"), body);
    signOut->setObjectName(QStringLiteral("enrollment-sign-out"));
    ui::setButtonKind(signOut, ui::ButtonKind::text);
    buttons->addWidget(retry);
    buttons->addWidget(signOut);
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addStretch(1);

    VelkWorkspaceScaffoldOptions options;
    options.title = failedTitle;
    options.section = VelkSection::home;
    options.body = body;
    auto* page = new VelkWorkspaceScaffold(std::move(options));
    page->setObjectName(QStringLiteral("enrollment-failed"));
    // open() clears the error and refreshes at once, so this page is retired while its own button
    // is still in the click.
    connect(retry, &QPushButton::clicked, this, [this] { open(); });
    connect(signOut, &QPushButton::clicked, this, [this] { signOutQuietly(_auth); });
    return page;
}

QWidget* MemberEnrollmentGate::buildOtherMemberPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("enrollment-other-member"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(28, 28, 28, 28);
    auto* line = new QLabel(otherMemberLine, page);
    line->setObjectName(QStringLiteral("enrollment-other-member-line"));
    line->setTextFormat(Qt::PlainText);
    line->setAlignment(Qt::AlignCenter);
    line->setWordWrap(true);
    ui::setTextRole(line, ui::TextRole::bodyLarge);
    // The stretch gives the label the whole height, so its centred text sits in the middle of the
    // page.
    column->addWidget(line, 1);
    return page;
}

} // namespace velk::app

#include "moc_member_enrollment_gate.cpp"
